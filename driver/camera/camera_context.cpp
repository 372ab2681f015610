#include "camera/camera_context.h"

#include <cstring>

void InitializeCameraContext(CameraContext* camera, PDEVICE_OBJECT pdo) {
    std::memset(static_cast<void*>(camera), 0, sizeof *camera);
    camera->Pdo = pdo;
    InitializeChipPolling(&camera->Polling);
    KeInitializeEvent(&camera->SettingsEvent, NotificationEvent, FALSE);
    DeviceSettings& s = camera->Settings;
    s.AudioEnable = 1;
    s.FocusLength = 128;
    s.Brightness = 20;
    s.Contrast = 20;
    s.Hue = 18;
    s.Saturation = 50;
    s.Sharpness = 1;
    s.Gamma = 10;
    s.WhiteBalance = 1;
    s.AutoExposure = 1;
    s.Gain = 1;
    s.BandWidth = 7;
    s.Antiflicker = 2;
    s.Rgain = 40;
    s.Ggain = 64;
    s.Bgain = 40;
    s.WhiteBalanceAuto = 1;
    s.BandwidthAuto = 1;
    s.Shutter = 100;
    camera->SensorIndex = 0xFFFF;
    camera->FrameRateMaskIndex = 16;
    camera->CameraEvent = -1;
    camera->Exposure.FineCount = 50;
    camera->FrameWidth = 640;
    camera->FrameHeight = 480;
    camera->PowerState = camera->PreviousPowerState = PowerDeviceD0;
}

void SleepMs(ULONG ms) {
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(ms) * 10'000;
    KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &interval);
}
