#pragma once

// The interfaces through which programs reach the devices and services of a robot platform.
// A driver implements one or more of them and hands them out by INTERFACE_ID through its
// resource container. IPollable and IResourceCallback live in pollable.h, the camera in
// camera.h and odometry in odometry.h. Every operation takes the caller's ticket first and
// returns a result code unless it says otherwise.

#include <crvmath/vector3.h>
#include <crvresource/pollable.h>

#include <string>
#include <vector>

namespace Vudaviz {

class Image;

// Declares what every interface of the catalogue shares: a virtual destructor and the special
// members that do nothing but keep the interface's own table.
#define VIZI_DEVICE_INTERFACE(Name)                                                                \
public:                                                                                            \
    virtual ~Name() = default;                                                                     \
                                                                                                   \
protected:                                                                                         \
    Name() = default;                                                                              \
    Name(const Name&) = default;                                                                   \
    Name& operator=(const Name&) = default; /* NOLINT(bugprone-macro-parentheses): a type name */  \
                                                                                                   \
public:

// One reading of a range sensor.
struct CRVRESOURCE_API RangeData {
    double range = 0.0;
    double bearing = 0.0;
    double elevation = 0.0;
    double intensity = 0.0;
    double timestamp = 0.0;
};

// One result of speech recognition.
struct CRVRESOURCE_API RecognizerResult {
    std::string text;
    std::string grammar;
    std::string rule;
    double confidence = 0.0;
};

class CRVRESOURCE_API IAnalogPort {
    VIZI_DEVICE_INTERFACE(IAnalogPort)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_channel_count(unsigned long ticket, unsigned int* count) = 0;
    virtual unsigned long get_value(unsigned long ticket, unsigned int channel, double* value) = 0;
    virtual unsigned long set_value(unsigned long ticket, unsigned int channel, double value) = 0;
    virtual unsigned long get_range(unsigned long ticket, unsigned int channel, double* low,
                                    double* high) = 0;
};

// What playing and recording share: the device and its sample format.
class CRVRESOURCE_API IAudioBase {
    VIZI_DEVICE_INTERFACE(IAudioBase)
    virtual unsigned long open(unsigned long ticket) = 0;
    virtual unsigned long close(unsigned long ticket) = 0;
    virtual unsigned long is_open(unsigned long ticket, bool* open) = 0;
    virtual unsigned long get_device_name(unsigned long ticket, std::string* name) = 0;
    virtual unsigned long set_device_name(unsigned long ticket, const char* name) = 0;
    virtual unsigned long get_sample_rate(unsigned long ticket, unsigned int* rate) = 0;
    virtual unsigned long set_sample_rate(unsigned long ticket, unsigned int rate) = 0;
    virtual unsigned long get_channels(unsigned long ticket, unsigned int* channels) = 0;
    virtual unsigned long set_channels(unsigned long ticket, unsigned int channels) = 0;
    virtual unsigned long get_bits_per_sample(unsigned long ticket, unsigned int* bits) = 0;
    virtual unsigned long set_bits_per_sample(unsigned long ticket, unsigned int bits) = 0;
    virtual unsigned long get_volume(unsigned long ticket, double* volume) = 0;
    virtual unsigned long set_volume(unsigned long ticket, double volume) = 0;
};

class CRVRESOURCE_API IAudioCallback {
    VIZI_DEVICE_INTERFACE(IAudioCallback)
    virtual void handle_finished_playing() {}
    virtual void handle_shutdown() {}
    virtual void handle_audio_level(double) {}
};

class CRVRESOURCE_API IAudioChannel {
    VIZI_DEVICE_INTERFACE(IAudioChannel)
    static const char* const INTERFACE_ID;
    virtual unsigned long open(unsigned long ticket) = 0;
    virtual unsigned long close(unsigned long ticket) = 0;
    virtual unsigned long start(unsigned long ticket) = 0;
    virtual unsigned long stop(unsigned long ticket) = 0;
    virtual unsigned long pause(unsigned long ticket) = 0;
    virtual unsigned long resume(unsigned long ticket) = 0;
    virtual unsigned long is_playing(unsigned long ticket, bool* playing) = 0;
    virtual unsigned long get_position(unsigned long ticket, double* seconds) = 0;
    virtual unsigned long set_position(unsigned long ticket, double seconds) = 0;
    virtual unsigned long get_volume(unsigned long ticket, double* volume) = 0;
    virtual unsigned long set_volume(unsigned long ticket, double volume) = 0;
    virtual unsigned long get_name(unsigned long ticket, std::string* name) = 0;
    virtual unsigned long write(unsigned long ticket, const unsigned char* data,
                                unsigned long size) = 0;
    virtual unsigned long read(unsigned long ticket, unsigned char* data, unsigned long size,
                               unsigned long* read) = 0;
};

class CRVRESOURCE_API IAudioChannelFactory {
    VIZI_DEVICE_INTERFACE(IAudioChannelFactory)
    static const char* const INTERFACE_ID;
    virtual unsigned long create_channel(unsigned long ticket, const char* name,
                                         IAudioChannel** channel) = 0;
    virtual unsigned long destroy_channel(unsigned long ticket, IAudioChannel* channel) = 0;
    virtual unsigned long get_channel_count(unsigned long ticket, unsigned int* count) = 0;
};

class CRVRESOURCE_API IAudioLevel {
    VIZI_DEVICE_INTERFACE(IAudioLevel)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_level(unsigned long ticket, double* level) = 0;
    virtual unsigned long get_peak(unsigned long ticket, double* peak) = 0;
    virtual unsigned long register_callback(unsigned long ticket, IAudioCallback* callback) = 0;
    virtual unsigned long unregister_callback(unsigned long ticket, IAudioCallback* callback) = 0;
};

class CRVRESOURCE_API IAudioMixer {
    VIZI_DEVICE_INTERFACE(IAudioMixer)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_master_volume(unsigned long ticket, double* volume) = 0;
    virtual unsigned long set_master_volume(unsigned long ticket, double volume) = 0;
    virtual unsigned long get_channel_volume(unsigned long ticket, unsigned int channel,
                                             double* volume) = 0;
    virtual unsigned long set_channel_volume(unsigned long ticket, unsigned int channel,
                                             double volume) = 0;
    virtual unsigned long get_mute(unsigned long ticket, bool* mute) = 0;
    virtual unsigned long set_mute(unsigned long ticket, bool mute) = 0;
    virtual unsigned long get_balance(unsigned long ticket, double* balance) = 0;
    virtual unsigned long set_balance(unsigned long ticket, double balance) = 0;
};

class CRVRESOURCE_API IAudioPlay : public IAudioBase {
    VIZI_DEVICE_INTERFACE(IAudioPlay)
    static const char* const INTERFACE_ID;
    virtual unsigned long play_file(unsigned long ticket, const char* path) = 0;
    virtual unsigned long play_buffer(unsigned long ticket, const unsigned char* data,
                                      unsigned long size) = 0;
    virtual unsigned long stop_playing(unsigned long ticket) = 0;
    virtual unsigned long pause_playing(unsigned long ticket) = 0;
    virtual unsigned long resume_playing(unsigned long ticket) = 0;
    virtual unsigned long is_playing(unsigned long ticket, bool* playing) = 0;
    virtual unsigned long register_callback(unsigned long ticket, IAudioCallback* callback) = 0;
};

class CRVRESOURCE_API IAudioRecord : public IAudioBase {
    VIZI_DEVICE_INTERFACE(IAudioRecord)
    static const char* const INTERFACE_ID;
    virtual unsigned long start_recording(unsigned long ticket, const char* path) = 0;
    virtual unsigned long stop_recording(unsigned long ticket) = 0;
    virtual unsigned long is_recording(unsigned long ticket, bool* recording) = 0;
    virtual unsigned long read_buffer(unsigned long ticket, unsigned char* data, unsigned long size,
                                      unsigned long* read) = 0;
    virtual unsigned long register_callback(unsigned long ticket, IAudioCallback* callback) = 0;
};

class CRVRESOURCE_API IAuthenticator {
    VIZI_DEVICE_INTERFACE(IAuthenticator)
    static const char* const INTERFACE_ID;
    virtual unsigned long login(unsigned long ticket, const char* user, const char* password) = 0;
    virtual unsigned long logout(unsigned long ticket) = 0;
    virtual unsigned long is_authenticated(unsigned long ticket, bool* authenticated) = 0;
    virtual unsigned long get_user(unsigned long ticket, std::string* user) = 0;
};

class CRVRESOURCE_API IAvoidance {
    VIZI_DEVICE_INTERFACE(IAvoidance)
    static const char* const INTERFACE_ID;
    virtual unsigned long enable(unsigned long ticket) = 0;
    virtual unsigned long disable(unsigned long ticket) = 0;
    virtual unsigned long is_enabled(unsigned long ticket, bool* enabled) = 0;
    virtual unsigned long set_safety_distance(unsigned long ticket, double distance) = 0;
    virtual unsigned long get_safety_distance(unsigned long ticket, double* distance) = 0;
};

class CRVRESOURCE_API IBattery {
    VIZI_DEVICE_INTERFACE(IBattery)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_voltage(unsigned long ticket, double* volts) = 0;
    virtual unsigned long get_charge(unsigned long ticket, double* fraction) = 0;
};

class CRVRESOURCE_API IBinaryStream {
    VIZI_DEVICE_INTERFACE(IBinaryStream)
    static const char* const INTERFACE_ID;
    virtual unsigned long open_stream(unsigned long ticket, const char* name) = 0;
    virtual unsigned long close_stream(unsigned long ticket, const char* name) = 0;
};

class CRVRESOURCE_API IBumpSensor {
    VIZI_DEVICE_INTERFACE(IBumpSensor)
    static const char* const INTERFACE_ID;
    // One bit per bumper, set while it is pressed.
    virtual unsigned long get_bumps(unsigned long ticket, unsigned long* pressed) = 0;
};

class CRVRESOURCE_API IBus {
    VIZI_DEVICE_INTERFACE(IBus)
    static const char* const INTERFACE_ID;
    virtual unsigned long open_bus(unsigned long ticket) = 0;
    virtual unsigned long close_bus(unsigned long ticket) = 0;
    virtual unsigned long read(unsigned long ticket, unsigned char* data, unsigned long size,
                               unsigned long* read) = 0;
    virtual unsigned long write(unsigned long ticket, const unsigned char* data,
                                unsigned long size) = 0;
};

class CRVRESOURCE_API IButtonCallback {
    VIZI_DEVICE_INTERFACE(IButtonCallback)
    virtual void handle_pressed(unsigned int button) = 0;
    virtual void handle_released(unsigned int button) = 0;
    virtual void handle_held(unsigned int button, double seconds) = 0;
};

class CRVRESOURCE_API IButton {
    VIZI_DEVICE_INTERFACE(IButton)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_button_count(unsigned long ticket, unsigned int* count) = 0;
    virtual unsigned long is_pressed(unsigned long ticket, unsigned int button, bool* pressed) = 0;
    virtual unsigned long register_callback(unsigned long ticket, IButtonCallback* callback) = 0;
};

class CRVRESOURCE_API IDigitalPort {
    VIZI_DEVICE_INTERFACE(IDigitalPort)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_bits(unsigned long ticket, unsigned long* bits) = 0;
    // Sets the bits of mask to those of value.
    virtual unsigned long set_bits(unsigned long ticket, unsigned long mask,
                                   unsigned long value) = 0;
};

class CRVRESOURCE_API IDock {
    VIZI_DEVICE_INTERFACE(IDock)
    static const char* const INTERFACE_ID;
    virtual unsigned long dock(unsigned long ticket) = 0;
    virtual unsigned long undock(unsigned long ticket) = 0;
    virtual unsigned long is_docked(unsigned long ticket, bool* docked) = 0;
};

class CRVRESOURCE_API IDriveSystem {
    VIZI_DEVICE_INTERFACE(IDriveSystem)
    static const char* const INTERFACE_ID;
    virtual unsigned long move(unsigned long ticket, double distance, double velocity) = 0;
    virtual unsigned long turn(unsigned long ticket, double angle, double velocity) = 0;
    virtual unsigned long set_velocities(unsigned long ticket, double linear, double angular) = 0;
    virtual unsigned long stop(unsigned long ticket) = 0;
    virtual unsigned long is_moving(unsigned long ticket, bool* moving) = 0;
    virtual unsigned long get_max_velocities(unsigned long ticket, double* linear,
                                             double* angular) = 0;
    virtual unsigned long enable(unsigned long ticket, bool enable) = 0;
};

class CRVRESOURCE_API IRangeSensor {
    VIZI_DEVICE_INTERFACE(IRangeSensor)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_distance_reading(unsigned long ticket, double* distance) = 0;
    // Not offered by default: RESULT_FAILURE, nothing written.
    virtual unsigned long get_raw_reading(unsigned long ticket, double* first, double* second);
    // The standard deviations of a reading's angle (one degree, in radians) and of its range.
    virtual unsigned long get_polar_gaussian_parameters(unsigned long ticket, double* angular,
                                                        double* range);
};

class CRVRESOURCE_API IERRangeSensor : public IRangeSensor {
    VIZI_DEVICE_INTERFACE(IERRangeSensor)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_reading_count(unsigned long ticket, unsigned int* count) = 0;
    virtual unsigned long get_reading(unsigned long ticket, unsigned int index,
                                      RangeData* reading) = 0;
    virtual unsigned long get_field_of_view(unsigned long ticket, double* radians) = 0;
    virtual unsigned long get_min_range(unsigned long ticket, double* range) = 0;
    virtual unsigned long get_max_range(unsigned long ticket, double* range) = 0;
};

class CRVRESOURCE_API IFace {
    VIZI_DEVICE_INTERFACE(IFace)
    static const char* const INTERFACE_ID;
    virtual unsigned long show_expression(unsigned long ticket, const char* expression) = 0;
    virtual unsigned long get_expression(unsigned long ticket, std::string* expression) = 0;
    virtual unsigned long set_gaze(unsigned long ticket, double pan, double tilt) = 0;
    virtual unsigned long blink(unsigned long ticket) = 0;
    virtual unsigned long start_speaking(unsigned long ticket) = 0;
    virtual unsigned long stop_speaking(unsigned long ticket) = 0;
};

class CRVRESOURCE_API IGripper {
    VIZI_DEVICE_INTERFACE(IGripper)
    static const char* const INTERFACE_ID;
    enum GripperStatus : int {
        OPENED = 0,
        OPENING = 1,
        CLOSED = 2,
        CLOSING = 3,
        UNKNOWN = 4,
    };
    // The status in capitals; "REALLY UNKNOWN" for a value outside the enumeration.
    static const char* status_string(GripperStatus status);
    virtual unsigned long open(unsigned long ticket) = 0;
    virtual unsigned long close(unsigned long ticket) = 0;
    virtual unsigned long stop(unsigned long ticket) = 0;
    virtual unsigned long get_status(unsigned long ticket, GripperStatus* status) = 0;
    virtual unsigned long get_position(unsigned long ticket, double* position) = 0;
    virtual unsigned long set_position(unsigned long ticket, double position) = 0;
};

class CRVRESOURCE_API IJoystick {
    VIZI_DEVICE_INTERFACE(IJoystick)
    static const char* const INTERFACE_ID;
    // Names of the axes in axis order.
    static const char* const AXIS_NAMES[6];
    virtual unsigned long get_axis_count(unsigned long ticket, unsigned int* count) = 0;
    virtual unsigned long get_axis(unsigned long ticket, unsigned int axis, double* value) = 0;
    virtual unsigned long get_button_count(unsigned long ticket, unsigned int* count) = 0;
    virtual unsigned long get_button(unsigned long ticket, unsigned int button, bool* pressed) = 0;
    virtual unsigned long register_callback(unsigned long ticket, IButtonCallback* callback) = 0;
};

class CRVRESOURCE_API ISpatialSensor {
    VIZI_DEVICE_INTERFACE(ISpatialSensor)
    static const char* const INTERFACE_ID;
    // The sensed points in the sensor's frame.
    virtual unsigned long get_points(unsigned long ticket, std::vector<Vector3>* points) = 0;
};

class CRVRESOURCE_API ILaserSensor : public ISpatialSensor {
    VIZI_DEVICE_INTERFACE(ILaserSensor)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_readings(unsigned long ticket, std::vector<RangeData>* readings) = 0;
};

class CRVRESOURCE_API IMotorCommand {
    VIZI_DEVICE_INTERFACE(IMotorCommand)
    static const char* const INTERFACE_ID;
    virtual unsigned long enable_motor(unsigned long ticket, unsigned int motor) = 0;
    virtual unsigned long disable_motor(unsigned long ticket, unsigned int motor) = 0;
    virtual unsigned long set_position(unsigned long ticket, unsigned int motor,
                                       double position) = 0;
    virtual unsigned long set_velocity(unsigned long ticket, unsigned int motor,
                                       double velocity) = 0;
    virtual unsigned long set_acceleration(unsigned long ticket, unsigned int motor,
                                           double acceleration) = 0;
    virtual unsigned long set_torque(unsigned long ticket, unsigned int motor, double torque) = 0;
    virtual unsigned long stop_motor(unsigned long ticket, unsigned int motor) = 0;
    virtual unsigned long home_motor(unsigned long ticket, unsigned int motor) = 0;
};

class CRVRESOURCE_API IMotorQuery {
    VIZI_DEVICE_INTERFACE(IMotorQuery)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_motor_count(unsigned long ticket, unsigned int* count) = 0;
    virtual unsigned long get_position(unsigned long ticket, unsigned int motor,
                                       double* position) = 0;
    virtual unsigned long get_velocity(unsigned long ticket, unsigned int motor,
                                       double* velocity) = 0;
    virtual unsigned long get_torque(unsigned long ticket, unsigned int motor, double* torque) = 0;
    virtual unsigned long is_enabled(unsigned long ticket, unsigned int motor, bool* enabled) = 0;
};

class CRVRESOURCE_API IPIRSensor {
    VIZI_DEVICE_INTERFACE(IPIRSensor)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_motion(unsigned long ticket, bool* motion) = 0;
};

class CRVRESOURCE_API ISerialBus : public IBus {
    VIZI_DEVICE_INTERFACE(ISerialBus)
    static const char* const INTERFACE_ID;
    virtual unsigned long set_timeout(unsigned long ticket, unsigned long milliseconds) = 0;
    // Defaults for a bus that does not offer them: RESULT_NOT_IMPLEMENTED.
    virtual unsigned long read_packet(unsigned char* packet);
    virtual unsigned long write_packet(unsigned char* packet);
    virtual unsigned long flush();
    virtual unsigned long iflush();
    virtual unsigned long oflush();
    virtual unsigned long set_parity(unsigned long ticket, int parity);
    virtual unsigned long set_speed(unsigned long ticket, int speed);
    virtual unsigned long set_flow_control(unsigned long ticket, int flow_control) = 0;
    // Defaults that ignore the setting.
    virtual void set_byte_size(unsigned long ticket, int bits);
    virtual void set_port_name(unsigned long ticket, const char* name);
    virtual void set_stop_bits(unsigned long ticket, int bits);
};

class CRVRESOURCE_API ISpeechRecognizerCallback {
    VIZI_DEVICE_INTERFACE(ISpeechRecognizerCallback)
    virtual void handle_disable_recognition() {}
    virtual void handle_enable_recognition() {}
    virtual void handle_end_of_speech() {}
    virtual void handle_initialize() {}
    virtual void handle_shutdown() {}
    virtual void handle_start_of_speech() {}
    virtual void handle_speech_detected(const RecognizerResult&) {}
    virtual void handle_grammar_change(const char*, bool) {}
    virtual void handle_result(bool, const RecognizerResult&) {}
    virtual void handle_result_set(bool, const std::vector<RecognizerResult>&) {}
};

class CRVRESOURCE_API ISpeechRecognizer {
    VIZI_DEVICE_INTERFACE(ISpeechRecognizer)
    static const char* const INTERFACE_ID;
    virtual unsigned long start(unsigned long ticket) = 0;
    virtual unsigned long stop(unsigned long ticket) = 0;
    virtual unsigned long enable_recognition(unsigned long ticket) = 0;
    virtual unsigned long disable_recognition(unsigned long ticket) = 0;
    virtual unsigned long load_grammar(unsigned long ticket, const char* grammar) = 0;
    virtual unsigned long unload_grammar(unsigned long ticket, const char* grammar) = 0;
    virtual unsigned long set_active_grammar(unsigned long ticket, const char* grammar) = 0;
    virtual unsigned long get_active_grammar(unsigned long ticket, std::string* grammar) = 0;
    virtual unsigned long register_callback(unsigned long ticket,
                                            ISpeechRecognizerCallback* callback) = 0;
    virtual unsigned long unregister_callback(unsigned long ticket,
                                              ISpeechRecognizerCallback* callback) = 0;
};

class CRVRESOURCE_API ISpeechTTSCallback {
    VIZI_DEVICE_INTERFACE(ISpeechTTSCallback)
    virtual void handle_finished_playing_utterance() {}
    virtual void handle_initialize() {}
    virtual void handle_shutdown() {}
    virtual void handle_synchronization() {}
};

class CRVRESOURCE_API ISpeechTTS {
    VIZI_DEVICE_INTERFACE(ISpeechTTS)
    static const char* const INTERFACE_ID;
    virtual unsigned long speak(unsigned long ticket, const char* text) = 0;
    virtual unsigned long stop(unsigned long ticket) = 0;
    virtual unsigned long pause(unsigned long ticket) = 0;
    virtual unsigned long resume(unsigned long ticket) = 0;
    virtual unsigned long is_speaking(unsigned long ticket, bool* speaking) = 0;
    virtual unsigned long set_voice(unsigned long ticket, const char* voice) = 0;
    virtual unsigned long get_voice(unsigned long ticket, std::string* voice) = 0;
    virtual unsigned long set_rate(unsigned long ticket, double rate) = 0;
    virtual unsigned long set_volume(unsigned long ticket, double volume) = 0;
    virtual unsigned long register_callback(unsigned long ticket, ISpeechTTSCallback* callback) = 0;
};

class CRVRESOURCE_API ISwitchDevice {
    VIZI_DEVICE_INTERFACE(ISwitchDevice)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_state(unsigned long ticket, bool* on) = 0;
    virtual unsigned long set_state(unsigned long ticket, bool on) = 0;
};

class CRVRESOURCE_API ITextWindow {
    VIZI_DEVICE_INTERFACE(ITextWindow)
    static const char* const INTERFACE_ID;
    virtual unsigned long show_text(unsigned long ticket, const char* text) = 0;
    virtual unsigned long clear_text(unsigned long ticket) = 0;
    virtual unsigned long set_title(unsigned long ticket, const char* title) = 0;
};

class CRVRESOURCE_API ITransactable {
    VIZI_DEVICE_INTERFACE(ITransactable)
    static const char* const INTERFACE_ID;
    virtual unsigned long begin_transaction(unsigned long ticket) = 0;
    virtual unsigned long commit_transaction(unsigned long ticket) = 0;
    virtual unsigned long abort_transaction(unsigned long ticket) = 0;
};

class CRVRESOURCE_API IVideoStream : public IBinaryStream {
    VIZI_DEVICE_INTERFACE(IVideoStream)
    static const char* const INTERFACE_ID;
    virtual unsigned long write_frame(unsigned long ticket, const Image& frame) = 0;
};

class CRVRESOURCE_API IWireless {
    VIZI_DEVICE_INTERFACE(IWireless)
    static const char* const INTERFACE_ID;
    virtual unsigned long get_signal_strength(unsigned long ticket, double* strength) = 0;
    virtual unsigned long get_network_name(unsigned long ticket, std::string* name) = 0;
};

} // namespace Vudaviz
