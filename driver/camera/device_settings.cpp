#include "camera/device_settings.h"

#include "camera/device_registry.h"
#include "camera/driver_log.h"
#include "camera/sensor_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr ULONG kUnchanged = 0xFFFFFFFF;
constexpr ULONG kFromLocale = 0xFFFFFFFE;

struct Value {
    const char* name;
    ULONG DeviceSettings::*field;
    ULONG fallback;
};

// Read before everything else, whatever Testmode says.
struct PollingValue {
    const char* name;
    ULONG ChipPolling::*field;
};
constexpr PollingValue kPollingValues[] = {
    {"LEDVersion", &ChipPolling::LEDVersion},
    {"FlipVersion", &ChipPolling::FlipVersion},
    {"EnableOption", &ChipPolling::EnableOption},
};

constexpr Value kLoadedValues[] = {
    {"AutoFocus", &DeviceSettings::AutoFocus, kUnchanged},
    {"FocusLength", &DeviceSettings::FocusLength, 128},
    {"Brightness", &DeviceSettings::Brightness, 20},
    {"Contrast", &DeviceSettings::Contrast, 20},
    {"Hue", &DeviceSettings::Hue, 18},
    {"Saturation", &DeviceSettings::Saturation, 50},
    {"Sharpness", &DeviceSettings::Sharpness, 1},
    {"WhiteBalance", &DeviceSettings::WhiteBalance, 1},
    {"AutoExposure", &DeviceSettings::AutoExposure, 1},
    {"Gain", &DeviceSettings::Gain, 1},
    {"Mirror", &DeviceSettings::Mirror, 0},
    {"Vertical", &DeviceSettings::Vertical, 0},
    {"BandWidth", &DeviceSettings::BandWidth, 7},
    {"Antiflicker", &DeviceSettings::Antiflicker, kFromLocale},
    {"Rgain", &DeviceSettings::Rgain, 40},
    {"Ggain", &DeviceSettings::Ggain, 64},
    {"Bgain", &DeviceSettings::Bgain, 40},
    {"WhiteBalanceAuto", &DeviceSettings::WhiteBalanceAuto, 1},
    {"BandwidthAuto", &DeviceSettings::BandwidthAuto, 1},
    {"Shutter", &DeviceSettings::Shutter, 100},
    {"PWMAuto", &DeviceSettings::PWMAuto, 0},
    {"PWMSlider", &DeviceSettings::PWMSlider, 0},
    {"LowLight", &DeviceSettings::LowLight, 0},
    {"BackLight", &DeviceSettings::BackLight, 0},
    {"FeatureVersion", &DeviceSettings::FeatureVersion, kUnchanged},
};

constexpr Value kFeatureValues[] = {
    {"Zoom", &DeviceSettings::Zoom, 0},
    {"Zoom_Level", &DeviceSettings::Zoom_Level, 0},
    {"ImageFeature", &DeviceSettings::ImageFeature, 0},
    {"ImageParaIndex", &DeviceSettings::ImageParaIndex, 0},
};

// Saved in this order, after Testmode; Gamma goes to the sensor's key in between.
constexpr const char* kSavedBeforeGamma[] = {"Brightness", "Contrast", "Hue", "Saturation",
                                             "Sharpness"};
constexpr const char* kSavedAfterGamma[] = {
    "WhiteBalance",     "AutoExposure", "Gain",      "Mirror", "Vertical",      "BandWidth",
    "Antiflicker",      "Rgain",        "Ggain",     "Bgain",  "BandwidthAuto", "AutoRGBGain",
    "WhiteBalanceAuto", "Shutter",      "AutoFocus", "Led",    "PWMAuto",       "PWMSlider",
    "LowLight",         "BackLight"};

ULONG* FieldOf(CameraContext* camera, const char* name) {
    static const Value extra[] = {{"AutoRGBGain", &DeviceSettings::AutoRGBGain, 0}};
    for (const Value& v : kLoadedValues)
        if (!std::strcmp(v.name, name))
            return &(camera->Settings.*v.field);
    for (const Value& v : kFeatureValues)
        if (!std::strcmp(v.name, name))
            return &(camera->Settings.*v.field);
    for (const Value& v : extra)
        if (!std::strcmp(v.name, name))
            return &(camera->Settings.*v.field);
    if (!std::strcmp(name, "Led"))
        return &camera->Polling.Led;
    return nullptr;
}

ULONG ReadOr(HANDLE key, const char* name, ULONG fallback) {
    ULONG value = fallback;
    if (key)
        QueryDword(key, name, &value);
    return value;
}

bool SameText(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

// USB\VID_vvvv&PID_pppp: the product id of the chip maker's known products, 0 for another or an
// unreadable id, unchanged for another maker's device.
void ReadDeviceModel(CameraContext* camera, HANDLE key) {
    char id[64];
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "USB\\VID_%s&PID_%s", kChipVendorId,
                  kChipProductIds[0]);
    if (!key || !QueryText(key, "MatchingDeviceId", id, sizeof id)) {
        ULONG value = 0;
        if (key && QueryDword(key, "MatchingDeviceId", &value)) {
            camera->Settings.DeviceModel = 0; // present but not text
            return;
        }
        std::strcpy(id, fallback);
    }
    if (std::strlen(id) < 21) {
        camera->Settings.DeviceModel = 0;
        return;
    }
    if (!SameText(id + 8, kChipVendorId, 4))
        return;
    camera->Settings.DeviceModel = 0;
    for (const char* product : kChipProductIds) {
        if (SameText(id + 17, product, 4)) {
            camera->Settings.DeviceModel = static_cast<ULONG>(std::strtoul(product, nullptr, 16));
            return;
        }
    }
}

void ReadDeviceNumber(CameraContext* camera) {
    char name[64];
    if (!DriverKeyName(camera, name, sizeof name))
        return;
    size_t n = std::strlen(name);
    const char* last = name + (n > 3 ? n - 3 : 0);
    camera->Settings.DeviceNumber = static_cast<ULONG>(std::strtoul(last, nullptr, 10));
}

// The 35 locales of 50 Hz mains.
constexpr ULONG kFiftyHertzLocales[] = {
    0x0809, 0x0C09, 0x1409, 0x1809, 0x1C09, 0x2009, 0x3009, 0x0413, 0x0813, 0x080C, 0x100C, 0x140C,
    0x180C, 0x040C, 0x0807, 0x0C07, 0x1007, 0x1407, 0x0407, 0x0410, 0x0810, 0x2C0A, 0x340A, 0x380A,
    0x3C0A, 0x400A, 0x041D, 0x081D, 0x0414, 0x0814, 0x0816, 0x0804, 0x0C04, 0x1004, 0x1404};

} // namespace

ULONG DefaultAntiflicker(CameraContext* camera) {
    char text[32] = "409";
    RegistryKey key;
    if (NT_SUCCESS(OpenSubkey(nullptr, "\\Registry\\User\\.DEFAULT\\Control Panel\\International",
                              false, &key))) {
        if (!QueryText(key.get(), "Locale", text, sizeof text))
            std::strcpy(text, "409");
    } else if (NT_SUCCESS(OpenSubkey(nullptr,
                                     "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\"
                                     "Nls\\Locale",
                                     false, &key))) {
        if (!QueryText(key.get(), "", text, sizeof text))
            std::strcpy(text, "409");
    } else {
        camera->Settings.Antiflicker = 2;
        return 2;
    }
    ULONG lcid = static_cast<ULONG>(std::strtoul(text, nullptr, 16));
    ULONG result = 2;
    for (ULONG l : kFiftyHertzLocales)
        if (l == lcid)
            result = 1;
    camera->Settings.Antiflicker = result;
    return result;
}

NTSTATUS LoadSettings(CameraContext* camera, const char* subkey) {
    RegistryKey root, key;
    if (!NT_SUCCESS(OpenDriverKey(camera, &root))) {
        DriverLog("usbkm518: no device key, settings keep their values");
        return STATUS_SUCCESS;
    }
    // A missing subkey reads as all values missing.
    OpenSubkey(root.get(), subkey, false, &key);
    HANDLE k = key.get();
    DeviceSettings& s = camera->Settings;

    s.SSEnable = ReadOr(k, "SSEnable", 0);
    for (const PollingValue& v : kPollingValues)
        SetPollingSetting(&(camera->Polling.*v.field), ReadOr(k, v.name, 0));
    SetPollingSetting(&camera->Polling.FlipVersion, camera->Polling.FlipVersion ? 1 : 0);
    s.VideoFMT = ReadOr(k, "VideoFMT", s.VideoFMT);
    s.AudioEnable = ReadOr(k, "AudioEnable", 1);
    s.Testmode = ReadOr(k, "Testmode", 0);
    if (s.Testmode)
        return STATUS_SUCCESS;

    for (const Value& v : kLoadedValues) {
        ULONG& field = s.*v.field;
        if (v.fallback == kUnchanged) {
            field = ReadOr(k, v.name, field);
        } else if (v.fallback == kFromLocale) {
            if (!k || !QueryDword(k, v.name, &field))
                DefaultAntiflicker(camera);
        } else {
            field = ReadOr(k, v.name, v.fallback);
        }
    }
    SetPollingSetting(&camera->Polling.Led, ReadOr(k, "Led", 0));
    ReadDeviceModel(camera, k);
    ReadDeviceNumber(camera);

    if (s.FeatureVersion) {
        for (const Value& v : kFeatureValues)
            s.*v.field = ReadOr(k, v.name, v.fallback);
        if (s.ImageParaIndex == 1 && k) {
            // Through the script buffer, as large values are; a short block is not used.
            LONG n = QueryBinary(k, "ImagePara", camera->Script.Entries, kRegisterScriptBytes);
            if (n >= static_cast<LONG>(sizeof s.ImagePara))
                std::memcpy(s.ImagePara, camera->Script.Entries, sizeof s.ImagePara);
            else
                DriverLog("usbkm518: ImagePara unreadable or short (%d bytes)",
                          static_cast<int>(n));
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS SaveSettings(CameraContext* camera, const char* subkey) {
    RegistryKey key;
    NTSTATUS status = OpenDeviceSubkey(camera, subkey, true, &key);
    if (!NT_SUCCESS(status))
        return status;
    DeviceSettings& s = camera->Settings;
    SetDword(key.get(), "Testmode", s.Testmode);
    if (s.Testmode)
        return STATUS_SUCCESS;

    auto* path = static_cast<char*>(ExAllocatePoolWithTag(PagedPool, 256, kUsbCamPoolTag));
    RegistryKey sensor_key;
    if (path && SensorKeyPath(camera, "\\Settings", path, 256))
        OpenDeviceSubkey(camera, path, true, &sensor_key);

    for (const char* name : kSavedBeforeGamma)
        SetDword(key.get(), name, *FieldOf(camera, name));
    if (sensor_key)
        SetDword(sensor_key.get(), "Gamma", s.Gamma);
    for (const char* name : kSavedAfterGamma)
        SetDword(key.get(), name, *FieldOf(camera, name));
    if (s.FeatureVersion) {
        for (const Value& v : kFeatureValues)
            SetDword(key.get(), v.name, s.*v.field);
        if (s.ImageParaIndex == 1)
            SetBinary(key.get(), "ImagePara", s.ImagePara, sizeof s.ImagePara);
    }

    if (!path) {
        DriverLog("usbkm518: no memory for the table path, tables not saved");
        return STATUS_SUCCESS;
    }
    char tail[80];
    std::snprintf(tail, sizeof tail, "\\%s", subkey);
    RegistryKey tables;
    if (SensorKeyPath(camera, tail, path, 256) &&
        NT_SUCCESS(OpenDeviceSubkey(camera, path, true, &tables))) {
        SetBinary(tables.get(), "GammaT", camera->GammaT, sizeof camera->GammaT);
        SetBinary(tables.get(), "MatrixT", camera->MatrixT, sizeof camera->MatrixT);
    }
    ExFreePool(path);
    return STATUS_SUCCESS;
}

// --- the settings thread --------------------------------------------------------------------

struct SettingsThread {
    volatile LONG references; // the thread's and its owner's
    volatile LONG stop;
    KEVENT stopped;
    PVOID thread;
    CameraContext* camera;
};

namespace {

constexpr LONGLONG kSettingsPollMs = 500;
constexpr LONGLONG kStopSliceMs = 10'000;

void Release(SettingsThread* t) {
    if (InterlockedDecrement(&t->references) == 0)
        ExFreePool(t);
}

void LoadFocusScript(CameraContext* camera) {
    char path[128];
    if (!SensorKeyPath(camera, "\\InitAF", path, sizeof path))
        return;
    if (NT_SUCCESS(ReadRegistryBinary(camera, path)))
        RunRegisterScript(camera, camera->Script.Count, camera->Script.Entries);
    SensorWriteRegister(camera, 240, 1);
    SensorWriteRegister(camera, 198, 0xA504);
    SensorWriteRegister(camera, 200, 1);
}

void SettingsLoop(PVOID context) {
    auto* t = static_cast<SettingsThread*>(context);
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    CameraContext* camera = t->camera;
    for (;;) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = -kSettingsPollMs * 10'000;
        KeWaitForSingleObject(&camera->SettingsEvent, Executive, KernelMode, FALSE, &timeout);
        KeClearEvent(&camera->SettingsEvent);
        if (InterlockedCompareExchange(&t->stop, 0, 0))
            break;
        SettingsThreadPass(camera);
    }
    KeSetEvent(&t->stopped, IO_NO_INCREMENT, FALSE);
    Release(t);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

} // namespace

void SettingsThreadPass(CameraContext* camera) {
    CameraLockGuard hold(camera);
    UCHAR latch = 0;
    // A failed read is tried again on the next pass: one lost request must not end the
    // still button for the rest of the session.
    if (NT_SUCCESS(ChipReadRegister(camera, 0xBFFF, &latch)) && latch == 1) {
        InterlockedExchange(&camera->StillStatus, 1);
        ChipWriteRegister(camera, 0xBFFF, 0);
        if (camera->StillEventArmed && camera->StillOpen) {
            InterlockedExchange(&camera->StillEventArmed, 0);
            if (camera->StillWorkItem && camera->StillWorkRoutine)
                IoQueueWorkItem(camera->StillWorkItem, camera->StillWorkRoutine, DelayedWorkQueue,
                                camera);
        }
        if (camera->CaptureOpen) {
            if (camera->StillOpen) {
                InterlockedExchange(&camera->CameraEvent, 0);
                InterlockedExchange(&camera->DumpNextFrame, 0);
            } else {
                InterlockedExchange(&camera->CameraEvent, 2);
                InterlockedExchange(&camera->DumpNextFrame, 1);
            }
        } else {
            InterlockedExchange(&camera->CameraEvent, 1);
        }
    }
    if (InterlockedCompareExchange(&camera->FrameDelivered, 0, 0) && !camera->FocusScriptLoaded) {
        InterlockedExchange(&camera->FocusScriptLoaded, 1);
        if (!camera->Settings.Testmode && camera->SensorIndex == kSensorMI2010SOC)
            LoadFocusScript(camera);
    }
}

NTSTATUS StartSettingsThread(CameraContext* camera) {
    if (camera->Settings.SSEnable || camera->Thread)
        return STATUS_SUCCESS;
    auto* t = static_cast<SettingsThread*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(SettingsThread), kUsbCamPoolTag));
    if (!t)
        return STATUS_INSUFFICIENT_RESOURCES;
    *t = SettingsThread{};
    t->references = 2;
    t->camera = camera;
    KeInitializeEvent(&t->stopped, NotificationEvent, FALSE);
    HANDLE handle;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           SettingsLoop, t);
    if (!NT_SUCCESS(status)) {
        ExFreePool(t);
        return status;
    }
    ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &t->thread, nullptr);
    ZwClose(handle);
    camera->Thread = t;
    return STATUS_SUCCESS;
}

BOOLEAN StopSettingsThread(CameraContext* camera) {
    SettingsThread* t = camera->Thread;
    if (!t)
        return TRUE;
    camera->Thread = nullptr;
    InterlockedExchange(&t->stop, 1);
    KeSetEvent(&camera->SettingsEvent, IO_NO_INCREMENT, FALSE);
    // The thread works on the camera's context until it ends, so the wait has no bound: a
    // thread in the middle of a pass (a request that answers only at its time-out) ends soon
    // after, and the context may not go before it.
    LARGE_INTEGER slice;
    slice.QuadPart = -kStopSliceMs * 10'000;
    while (KeWaitForSingleObject(&t->stopped, Executive, KernelMode, FALSE, &slice) ==
           STATUS_TIMEOUT) {
    }
    if (t->thread) {
        KeWaitForSingleObject(t->thread, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(t->thread);
    }
    Release(t);
    return TRUE;
}
