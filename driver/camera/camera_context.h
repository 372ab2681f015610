// The camera context: what the driver keeps per camera beside the framework's own state. This
// half holds the sensor, its tables and the user's settings; the frame path adds its own.
#pragma once

#include "chip/chip_io.h"

// The user's picture and camera settings, as the device's Settings key stores them.
struct DeviceSettings {
    ULONG Testmode;
    ULONG SSEnable;
    ULONG VideoFMT;
    ULONG AudioEnable;
    ULONG AutoFocus;
    ULONG FocusLength;
    ULONG Brightness;
    ULONG Contrast;
    ULONG Hue;
    ULONG Saturation;
    ULONG Sharpness;
    ULONG Gamma;
    ULONG WhiteBalance;
    ULONG AutoExposure;
    ULONG Gain;
    ULONG Mirror;
    ULONG Vertical;
    ULONG BandWidth;
    ULONG Antiflicker;
    ULONG AutoRGBGain;
    ULONG Rgain;
    ULONG Ggain;
    ULONG Bgain;
    ULONG WhiteBalanceAuto;
    ULONG BandwidthAuto;
    ULONG Shutter;
    ULONG PWMAuto;
    ULONG PWMSlider;
    ULONG LowLight;
    ULONG BackLight;
    ULONG FeatureVersion;
    ULONG Zoom;
    ULONG Zoom_Level;
    ULONG ImageFeature;
    ULONG ImageParaIndex;
    UCHAR ImagePara[32];
    // From the device key's name and its MatchingDeviceId.
    ULONG DeviceNumber;
    ULONG DeviceModel;
};

constexpr ULONG kRegisterScriptBytes = 3072;

struct RegisterScript {
    ULONG Count; // four-byte entries
    UCHAR Entries[kRegisterScriptBytes];
};

// Image formats the set-up and orientation tell apart.
enum class VideoFormat : ULONG { Other = 0, YUY2, I420, RGB24, MJPG, Y800 };

// What the frame path counts and keeps between packets and frames.
struct FramePathState {
    struct JpegDecoderContext* Decoder;
    PUCHAR Raw; // working copies of a frame, sized for the largest frame
    PUCHAR Work;
    ULONG BufferBytes;
    ULONG RawFrameSize; // the raw buffer size reported for the current mode

    ULONG VideoWidth;
    ULONG VideoHeight;
    ULONG StillWidth;
    ULONG StillHeight;

    ULONG Packets;
    ULONG FrameBytes;
    ULONG LastFrameBytes;
    ULONG Frames;
    ULONG WindowFrames;
    LONGLONG WindowStart;
    ULONG ErrorPackets;
    ULONG StrayPackets;
    ULONG TestPicturePackets;
    BOOLEAN FrameSeen;
    BOOLEAN EndSeen;

    ULONG FramesSinceStart;
    ULONG ProcessedFrames;
    ULONG StartupSkip;
    ULONG StillSkip;
    ULONG OverflowSkip;
    BOOLEAN Overflow;
    BOOLEAN OverflowArmed;
    ULONG AdaptCounter;
    BOOLEAN StillAllowed;
    BOOLEAN StillFlag;
    ULONG FailedStills;
    LONG LastFlipState;
};

// The exposure controller's state; one per camera, so two cameras never share a countdown.
struct ExposureState {
    BOOLEAN InBand;
    BOOLEAN FineMode;
    UCHAR FineCount;
    USHORT SensorClockKHz;
    volatile LONG SettingsChanged;
    BOOLEAN ExposureHold;
    UCHAR Step; // the step last programmed
    ULONG GainHoldOff;
    ULONG LastExposureValue;
    UCHAR SavedStep;
    UCHAR SavedGain;
};

// What the packet path reads of the camera's state, copied whole under the packet lock: the
// transfer completions cut frames on one consistent picture of the mode while a frame, a
// property request or a callback changes it.
struct PacketView {
    ULONG FrameWidth;
    ULONG FrameHeight;
    ULONG VideoWidth;
    ULONG VideoHeight;
    ULONG FrameHeaderLength;
    ULONG SensorClass;
    ULONG CompressedMode;
    ULONG BandwidthTooLow;
    ULONG Testmode;
    BOOLEAN StillPending;
};

// The camera's own lock, a semaphore of count 1 that its holder may take again: every
// passive-level user of the context (the frame thread for each frame, a property request, the
// framework's callbacks, the settings thread's pass, the still button) holds it.
struct CameraLock {
    KSEMAPHORE Semaphore;
    PKTHREAD Owner; // read by other threads with atomic loads
    ULONG Depth;
};

struct CameraContext {
    PDEVICE_OBJECT Pdo; // for the device's registry keys
    CameraLock Lock;
    // Guards Packet and the counters the packet path keeps in Path.
    KSPIN_LOCK PacketLock;
    PacketView Packet;
    DeviceSettings Settings;
    // LEDVersion, FlipVersion, EnableOption and Led live here, where the polling threads read them.
    ChipPolling Polling;

    // The sensor
    USHORT SensorIndex;
    ULONG SensorClass;
    ULONG FrameHeaderLength;
    ULONG LargeFrameSupport;
    ULONG CompressedMode;
    ULONG SensorBusValue;
    ULONG BandwidthTooLow;
    BOOLEAN SensorConfigured;
    RegisterScript Script;

    // The chip's tables
    UCHAR GammaT[17];
    UCHAR MatrixT[9];
    UCHAR RJMatrixT[9];
    UCHAR GammaLut[256];
    UCHAR ExposureBlock[24];
    ExposureState Exposure;

    FramePathState Path;

    // What the frame path tells the set-up and the controller.
    ULONG FrameWidth;
    ULONG FrameHeight;
    ULONG AlternateSetting;
    VideoFormat Format;
    ULONG FormatSubtype; // first word of the capture format's subtype
    ULONG FrameRateMaskIndex;
    LONGLONG FrameInterval; // 100 ns
    ULONG DeliveredRate;    // frames a second, measured
    ULONG ExposureFrameCounter;
    ULONG OrientationFrameCounter;
    BOOLEAN Flip;
    BOOLEAN MirrorOn;
    BOOLEAN StillPending;
    volatile LONG CaptureOpen;
    volatile LONG StillOpen;
    volatile LONG DumpNextFrame;
    // Set once a frame went out after the last mode set-up; the focus script follows it.
    volatile LONG FrameDelivered;
    volatile LONG FocusScriptLoaded;

    // The register the custom property's register item last selected (address and type).
    ULONG SelectedRegister;
    ULONG SelectedRegisterType;

    // The still button, as the settings thread passes it on.
    volatile LONG StillStatus; // the shared status byte
    volatile LONG CameraEvent; // read by the property path; -1 for none
    volatile LONG StillEventArmed;
    PIO_WORKITEM StillWorkItem;
    PIO_WORKITEM_ROUTINE StillWorkRoutine;

    // The test picture's buffers (640 x 480 RGB and its YUY2 frame), owned by the frame path.
    PUCHAR TestPictureRaw;
    PUCHAR TestPictureWork;

    // Power: the device state now and before it (D0 after start), the system's support for
    // selective suspend (level 0 = supported) and whether it is in use.
    DEVICE_POWER_STATE PowerState;
    DEVICE_POWER_STATE PreviousPowerState;
    ULONG SystemLevel;
    BOOLEAN SelectiveSuspend;
    BOOLEAN ReselectAlternate;
    struct IdleMachinery* Idle; // while selective suspend is in use
    PDEVICE_OBJECT ClassDevice;
    PDEVICE_OBJECT LowerDevice;
    // The framework's interface, asked for at start-up completion (Version 0: absent).
    USBCAM_INTERFACE Framework;

    struct SettingsThread* Thread;
    KEVENT SettingsEvent;
};

// Clears the context and sets what a camera starts with: the settings' defaults, no sensor.
void InitializeCameraContext(CameraContext* camera, PDEVICE_OBJECT pdo);

// The camera lock. The last release hands the packet path the state as the holder left it.
void AcquireCameraLock(CameraContext* camera);
void ReleaseCameraLock(CameraContext* camera);

// Holds the camera lock for a scope.
class CameraLockGuard {
public:
    explicit CameraLockGuard(CameraContext* camera) : camera_(camera) {
        AcquireCameraLock(camera_);
    }
    ~CameraLockGuard() { ReleaseCameraLock(camera_); }
    CameraLockGuard(const CameraLockGuard&) = delete;
    CameraLockGuard& operator=(const CameraLockGuard&) = delete;

private:
    CameraContext* camera_;
};

// Copies what the packet path reads into its view; the caller holds the camera lock.
void PublishPacketView(CameraContext* camera);

// Blocks the calling thread for `ms` milliseconds.
void SleepMs(ULONG ms);
