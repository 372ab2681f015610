#include "camera/camera_context.h"

#include <cstring>

void InitializeCameraContext(CameraContext* camera, PDEVICE_OBJECT pdo) {
    std::memset(static_cast<void*>(camera), 0, sizeof *camera);
    camera->Pdo = pdo;
    KeInitializeSemaphore(&camera->Lock.Semaphore, 1, 1);
    KeInitializeSpinLock(&camera->PacketLock);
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
    PublishPacketView(camera);
}

void AcquireCameraLock(CameraContext* camera) {
    CameraLock& lock = camera->Lock;
    const PKTHREAD self = KeGetCurrentThread();
    if (__atomic_load_n(&lock.Owner, __ATOMIC_RELAXED) == self) {
        ++lock.Depth;
        return;
    }
    // In slices: a thread that moves a virtual clock keeps moving it while it waits, as the
    // holder may be waiting on that clock itself (a sensor's settling time).
    LARGE_INTEGER slice;
    slice.QuadPart = -10'000; // 1 ms
    while (KeWaitForSingleObject(&lock.Semaphore, Executive, KernelMode, FALSE, &slice) ==
           STATUS_TIMEOUT) {
    }
    __atomic_store_n(&lock.Owner, self, __ATOMIC_RELAXED);
    lock.Depth = 1;
}

void ReleaseCameraLock(CameraContext* camera) {
    CameraLock& lock = camera->Lock;
    if (--lock.Depth != 0)
        return;
    PublishPacketView(camera);
    __atomic_store_n(&lock.Owner, nullptr, __ATOMIC_RELAXED);
    KeReleaseSemaphore(&lock.Semaphore, IO_NO_INCREMENT, 1, FALSE);
}

void PublishPacketView(CameraContext* camera) {
    PacketView v;
    v.FrameWidth = camera->FrameWidth;
    v.FrameHeight = camera->FrameHeight;
    v.VideoWidth = camera->Path.VideoWidth;
    v.VideoHeight = camera->Path.VideoHeight;
    v.FrameHeaderLength = camera->FrameHeaderLength;
    v.SensorClass = camera->SensorClass;
    v.CompressedMode = camera->CompressedMode;
    v.BandwidthTooLow = camera->BandwidthTooLow;
    v.Testmode = camera->Settings.Testmode;
    v.StillPending = camera->StillPending;
    KIRQL irql;
    KeAcquireSpinLock(&camera->PacketLock, &irql);
    camera->Packet = v;
    KeReleaseSpinLock(&camera->PacketLock, irql);
}

void SleepMs(ULONG ms) {
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(ms) * 10'000;
    KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &interval);
}
