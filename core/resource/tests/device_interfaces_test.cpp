#include <crvbase/result_code.h>
#include <crvresource/camera.h>
#include <crvresource/device_interfaces.h>
#include <crvresource/odometry.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vudaviz;

TEST(DeviceInterfaces, IdentifiersNameTheirInterfaces) {
    const struct {
        const char* id;
        const char* expected;
    } cases[] = {
        {IAnalogPort::INTERFACE_ID, "Vudaviz.IAnalogPort"},
        {IAudioChannel::INTERFACE_ID, "Vudaviz.IAudioChannel"},
        {IAudioChannelFactory::INTERFACE_ID, "Vudaviz.IAudioChannelFactory"},
        {IAudioLevel::INTERFACE_ID, "Vudaviz.IAudioLevel"},
        {IAudioMixer::INTERFACE_ID, "Vudaviz.IAudioMixer"},
        {IAudioPlay::INTERFACE_ID, "Vudaviz.IAudioPlay"},
        {IAudioRecord::INTERFACE_ID, "Vudaviz.IAudioRecord"},
        {IAuthenticator::INTERFACE_ID, "Vudaviz.IAuthenticator"},
        {IAvoidance::INTERFACE_ID, "Vudaviz.IAvoidance"},
        {IBattery::INTERFACE_ID, "Vudaviz.IBattery"},
        {IBinaryStream::INTERFACE_ID, "Vudaviz.IBinaryStream"},
        {IBumpSensor::INTERFACE_ID, "Vudaviz.IBumpSensor"},
        {IBus::INTERFACE_ID, "Vudaviz.IBus"},
        {IButton::INTERFACE_ID, "Vudaviz.IButton"},
        {ICamera::INTERFACE_ID, "Vudaviz.ICamera"},
        {IDigitalPort::INTERFACE_ID, "Vudaviz.IDigitalPort"},
        {IDock::INTERFACE_ID, "Vudaviz.IDock"},
        {IDriveSystem::INTERFACE_ID, "Vudaviz.IDriveSystem"},
        {IERRangeSensor::INTERFACE_ID, "Vudaviz.IERRangeSensor"},
        {IFace::INTERFACE_ID, "Vudaviz.IFace"},
        {IGripper::INTERFACE_ID, "Vudaviz.IGripper"},
        {IJoystick::INTERFACE_ID, "Vudaviz.IJoystick"},
        {ILaserSensor::INTERFACE_ID, "Vudaviz.ILaserSensor"},
        {IMotorCommand::INTERFACE_ID, "Vudaviz.IMotorCommand"},
        {IMotorQuery::INTERFACE_ID, "Vudaviz.IMotorQuery"},
        {IOdometry::INTERFACE_ID, "Vudaviz.IOdometry"},
        {IPIRSensor::INTERFACE_ID, "Vudaviz.IPIRSensor"},
        {IPollable::INTERFACE_ID, "Vudaviz.IPollable"},
        {IRangeSensor::INTERFACE_ID, "Vudaviz.IRangeSensor"},
        {ISerialBus::INTERFACE_ID, "Vudaviz.ISerialBus"},
        {ISpatialSensor::INTERFACE_ID, "Vudaviz.ISpatialSensor"},
        {ISpeechRecognizer::INTERFACE_ID, "Vudaviz.ISpeechRecognizer"},
        {ISpeechTTS::INTERFACE_ID, "Vudaviz.ISpeechTTS"},
        {ISwitchDevice::INTERFACE_ID, "Vudaviz.ISwitchDevice"},
        {ITextWindow::INTERFACE_ID, "Vudaviz.ITextWindow"},
        {ITransactable::INTERFACE_ID, "Vudaviz.ITransactable"},
        {IVideoStream::INTERFACE_ID, "Vudaviz.IVideoStream"},
        {IWireless::INTERFACE_ID, "Vudaviz.IWireless"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.id, c.expected);
    }
}

TEST(DeviceInterfaces, GripperStatusAndJoystickAxesReadAsText) {
    const struct {
        int status;
        const char* text;
    } statuses[] = {{0, "OPENED"},          {1, "OPENING"},          {2, "CLOSED"},
                    {3, "CLOSING"},         {4, "UNKNOWN"},          {5, "REALLY UNKNOWN"},
                    {-1, "REALLY UNKNOWN"}, {1000, "REALLY UNKNOWN"}};
    for (const auto& s : statuses) {
        EXPECT_STREQ(IGripper::status_string(IGripper::GripperStatus(s.status)), s.text)
            << s.status;
    }
    const char* axes[] = {"X axis", "Y axis", "Z axis", "X rotation", "Y rotation", "Z rotation"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(IJoystick::AXIS_NAMES[i], axes[i]);
    }
}

namespace {

// Drivers that supply only what the interfaces leave abstract.
class PlainRangeSensor : public IRangeSensor {
public:
    unsigned long get_distance_reading(unsigned long, double* d) override {
        *d = 1.5;
        return RESULT_SUCCESS;
    }
};

class PlainSerialBus : public ISerialBus {
public:
    unsigned long open_bus(unsigned long) override { return RESULT_SUCCESS; }
    unsigned long close_bus(unsigned long) override { return RESULT_SUCCESS; }
    unsigned long read(unsigned long, unsigned char*, unsigned long, unsigned long*) override {
        return RESULT_SUCCESS;
    }
    unsigned long write(unsigned long, const unsigned char*, unsigned long) override {
        return RESULT_SUCCESS;
    }
    unsigned long set_timeout(unsigned long, unsigned long) override { return RESULT_SUCCESS; }
    unsigned long set_flow_control(unsigned long, int) override { return RESULT_SUCCESS; }
};

} // namespace

TEST(DeviceInterfaces, DefaultOperationsAnswerForDriversThatLeaveThemOut) {
    PlainRangeSensor sensor;
    IRangeSensor& range = sensor;
    double first = -7.0, second = -7.0;
    EXPECT_EQ(range.get_raw_reading(0, &first, &second), RESULT_FAILURE);
    EXPECT_EQ(first, -7.0);
    EXPECT_EQ(second, -7.0);
    EXPECT_EQ(range.get_polar_gaussian_parameters(0, &first, &second), RESULT_SUCCESS);
    EXPECT_EQ(first, 0.017453292519943295);
    EXPECT_EQ(second, 0.2);

    PlainSerialBus serial;
    ISerialBus& bus = serial;
    unsigned char packet[4] = {};
    EXPECT_EQ(bus.read_packet(packet), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(bus.write_packet(packet), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(bus.flush(), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(bus.iflush(), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(bus.oflush(), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(bus.set_parity(0, 1), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(bus.set_speed(0, 9600), RESULT_NOT_IMPLEMENTED);
    bus.set_byte_size(0, 8);
    bus.set_port_name(0, "ttyS0");
    bus.set_stop_bits(0, 1);

    // Value types start cleared and copy member by member.
    RangeData reading;
    EXPECT_EQ(reading.range + reading.bearing + reading.elevation + reading.intensity +
                  reading.timestamp,
              0.0);
    RecognizerResult result;
    EXPECT_TRUE(result.text.empty() && result.grammar.empty() && result.rule.empty());
    result.text = "page two";
    result.confidence = 0.75;
    RecognizerResult copy(result);
    EXPECT_EQ(copy.text, "page two");
    EXPECT_EQ(copy.confidence, 0.75);
}
