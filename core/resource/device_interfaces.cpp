// Identifiers and default operations of the device interfaces.

#include <crvbase/result_code.h>
#include <crvresource/device_interfaces.h>

namespace Vudaviz {

const char* const IAnalogPort::INTERFACE_ID = "Vudaviz.IAnalogPort";
const char* const IAudioChannel::INTERFACE_ID = "Vudaviz.IAudioChannel";
const char* const IAudioChannelFactory::INTERFACE_ID = "Vudaviz.IAudioChannelFactory";
const char* const IAudioLevel::INTERFACE_ID = "Vudaviz.IAudioLevel";
const char* const IAudioMixer::INTERFACE_ID = "Vudaviz.IAudioMixer";
const char* const IAudioPlay::INTERFACE_ID = "Vudaviz.IAudioPlay";
const char* const IAudioRecord::INTERFACE_ID = "Vudaviz.IAudioRecord";
const char* const IAuthenticator::INTERFACE_ID = "Vudaviz.IAuthenticator";
const char* const IAvoidance::INTERFACE_ID = "Vudaviz.IAvoidance";
const char* const IBattery::INTERFACE_ID = "Vudaviz.IBattery";
const char* const IBinaryStream::INTERFACE_ID = "Vudaviz.IBinaryStream";
const char* const IBumpSensor::INTERFACE_ID = "Vudaviz.IBumpSensor";
const char* const IBus::INTERFACE_ID = "Vudaviz.IBus";
const char* const IButton::INTERFACE_ID = "Vudaviz.IButton";
const char* const IDigitalPort::INTERFACE_ID = "Vudaviz.IDigitalPort";
const char* const IDock::INTERFACE_ID = "Vudaviz.IDock";
const char* const IDriveSystem::INTERFACE_ID = "Vudaviz.IDriveSystem";
const char* const IRangeSensor::INTERFACE_ID = "Vudaviz.IRangeSensor";
const char* const IERRangeSensor::INTERFACE_ID = "Vudaviz.IERRangeSensor";
const char* const IFace::INTERFACE_ID = "Vudaviz.IFace";
const char* const IGripper::INTERFACE_ID = "Vudaviz.IGripper";
const char* const IJoystick::INTERFACE_ID = "Vudaviz.IJoystick";
const char* const ISpatialSensor::INTERFACE_ID = "Vudaviz.ISpatialSensor";
const char* const ILaserSensor::INTERFACE_ID = "Vudaviz.ILaserSensor";
const char* const IMotorCommand::INTERFACE_ID = "Vudaviz.IMotorCommand";
const char* const IMotorQuery::INTERFACE_ID = "Vudaviz.IMotorQuery";
const char* const IPIRSensor::INTERFACE_ID = "Vudaviz.IPIRSensor";
const char* const ISerialBus::INTERFACE_ID = "Vudaviz.ISerialBus";
const char* const ISpeechRecognizer::INTERFACE_ID = "Vudaviz.ISpeechRecognizer";
const char* const ISpeechTTS::INTERFACE_ID = "Vudaviz.ISpeechTTS";
const char* const ISwitchDevice::INTERFACE_ID = "Vudaviz.ISwitchDevice";
const char* const ITextWindow::INTERFACE_ID = "Vudaviz.ITextWindow";
const char* const ITransactable::INTERFACE_ID = "Vudaviz.ITransactable";
const char* const IVideoStream::INTERFACE_ID = "Vudaviz.IVideoStream";
const char* const IWireless::INTERFACE_ID = "Vudaviz.IWireless";

unsigned long IRangeSensor::get_raw_reading(unsigned long, double*, double*) {
    return RESULT_FAILURE;
}

unsigned long IRangeSensor::get_polar_gaussian_parameters(unsigned long, double* angular,
                                                          double* range) {
    if (angular != nullptr)
        *angular = 0.017453292519943295;
    if (range != nullptr)
        *range = 0.2;
    return RESULT_SUCCESS;
}

unsigned long ISerialBus::read_packet(unsigned char*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long ISerialBus::write_packet(unsigned char*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long ISerialBus::flush() {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long ISerialBus::iflush() {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long ISerialBus::oflush() {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long ISerialBus::set_parity(unsigned long, int) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long ISerialBus::set_speed(unsigned long, int) {
    return RESULT_NOT_IMPLEMENTED;
}

void ISerialBus::set_byte_size(unsigned long, int) {}

void ISerialBus::set_port_name(unsigned long, const char*) {}

void ISerialBus::set_stop_bits(unsigned long, int) {}

const char* IGripper::status_string(GripperStatus status) {
    switch (status) {
    case OPENED:
        return "OPENED";
    case OPENING:
        return "OPENING";
    case CLOSED:
        return "CLOSED";
    case CLOSING:
        return "CLOSING";
    case UNKNOWN:
        return "UNKNOWN";
    }
    return "REALLY UNKNOWN";
}

const char* const IJoystick::AXIS_NAMES[6] = {"X axis",     "Y axis",     "Z axis",
                                              "X rotation", "Y rotation", "Z rotation"};

} // namespace Vudaviz
