// The device's registry: its driver key, and values under it named by backslash paths.
#pragma once

#include "camera/camera_context.h"

// Owns an open key handle.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HANDLE get() const { return handle_; }
    PHANDLE put();
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

NTSTATUS OpenDriverKey(const CameraContext* camera, RegistryKey* key);
// A key under `root` (or an absolute \Registry\... path when `root` is null); `create` makes it.
NTSTATUS OpenSubkey(HANDLE root, const char* path, bool create, RegistryKey* key);

// A REG_DWORD of exactly four bytes; false (and `value` unchanged) otherwise.
bool QueryDword(HANDLE key, const char* name, ULONG* value);
// A REG_BINARY into `buffer`; the data's length, or -1 when the value is missing, of another
// type or longer than `capacity` (nothing is copied then).
LONG QueryBinary(HANDLE key, const char* name, PUCHAR buffer, ULONG capacity);
// A REG_SZ as 8-bit text (characters above 0x7F become '?'); false when not readable.
bool QueryText(HANDLE key, const char* name, char* text, ULONG capacity);
NTSTATUS SetDword(HANDLE key, const char* name, ULONG value);
NTSTATUS SetBinary(HANDLE key, const char* name, const void* data, ULONG length);

// A key below the device's driver key ("Settings", "ChipConfig\SupportSensor\OV7660").
NTSTATUS OpenDeviceSubkey(const CameraContext* camera, const char* path, bool create,
                          RegistryKey* key);

// The last path component of the device's driver key ("0003").
bool DriverKeyName(const CameraContext* camera, char* name, ULONG capacity);

// The value at `path` (key path, a backslash, the value name) under the driver key, read into
// the camera's register script. A value over the script's 3,072 bytes is refused and logged.
NTSTATUS ReadRegistryBinary(CameraContext* camera, const char* path);
// Writes a REG_BINARY at `path` under the driver key, creating the key.
NTSTATUS WriteRegistryBinary(CameraContext* camera, const char* path, const void* data,
                             ULONG length);
