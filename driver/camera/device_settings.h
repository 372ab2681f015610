// The user's settings kept per device in the registry, the anti-flicker default taken from the
// system's locale, and the settings thread that watches the still button.
#pragma once

#include "camera/camera_context.h"

// Reads the settings from `subkey` of the device's driver key ("Settings", or a sensor's
// DefaultSet path). Missing or mistyped values take their defaults; never fails the start.
NTSTATUS LoadSettings(CameraContext* camera, const char* subkey);
// Writes the settings to `subkey` (created when needed), and Gamma and the chip tables to the
// sensor's own key.
NTSTATUS SaveSettings(CameraContext* camera, const char* subkey);
// 1 (50 Hz) or 2 (60 Hz) by the system's default locale; also stored as the setting.
ULONG DefaultAntiflicker(CameraContext* camera);

// The settings thread: started unless selective suspend is allowed or it runs already.
NTSTATUS StartSettingsThread(CameraContext* camera);
// Ends it and waits for it, bounded; false when it did not end in time.
BOOLEAN StopSettingsThread(CameraContext* camera);
// One pass of the thread's loop (the thread runs it every 500 ms).
void SettingsThreadPass(CameraContext* camera);

// The hardware id's vendor and the chip maker's three product ids a device model is taken from.
inline constexpr char kChipVendorId[] = "0518";
inline constexpr const char* kChipProductIds[3] = {"3518", "4518", "5518"};
