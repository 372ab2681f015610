#include "camera/device_registry.h"

#include "camera/driver_log.h"

#include <cstring>

namespace {

// A counted wide copy of an 8-bit name.
struct WideName {
    WCHAR text[260];
    UNICODE_STRING us;
    explicit WideName(const char* name) {
        USHORT n = 0;
        while (name && name[n] && n < 259) {
            text[n] = static_cast<WCHAR>(static_cast<UCHAR>(name[n]));
            ++n;
        }
        text[n] = 0;
        us.Buffer = text;
        us.Length = static_cast<USHORT>(n * 2);
        us.MaximumLength = static_cast<USHORT>(sizeof text);
    }
};

// Enough for the largest value the driver reads (a register script) and its header.
constexpr ULONG kQueryBytes = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + kRegisterScriptBytes;

struct Query {
    PKEY_VALUE_PARTIAL_INFORMATION info = nullptr;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    Query(HANDLE key, const char* name) {
        info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(
            ExAllocatePoolWithTag(PagedPool, kQueryBytes, kUsbCamPoolTag));
        if (!info)
            return;
        WideName value(name);
        ULONG needed = 0;
        status =
            ZwQueryValueKey(key, &value.us, KeyValuePartialInformation, info, kQueryBytes, &needed);
    }
    ~Query() {
        if (info)
            ExFreePool(info);
    }
};

} // namespace

RegistryKey::~RegistryKey() {
    if (handle_)
        ZwClose(handle_);
}

PHANDLE RegistryKey::put() {
    if (handle_)
        ZwClose(handle_);
    handle_ = nullptr;
    return &handle_;
}

NTSTATUS OpenDriverKey(const CameraContext* camera, RegistryKey* key) {
    if (!camera->Pdo)
        return STATUS_INVALID_PARAMETER;
    return IoOpenDeviceRegistryKey(camera->Pdo, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, key->put());
}

NTSTATUS OpenSubkey(HANDLE root, const char* path, bool create, RegistryKey* key) {
    WideName name(path);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &name.us, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root,
                               nullptr);
    if (!create)
        return ZwOpenKey(key->put(), KEY_ALL_ACCESS, &oa);
    ULONG disposition = 0;
    return ZwCreateKey(key->put(), KEY_ALL_ACCESS, &oa, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       &disposition);
}

NTSTATUS OpenDeviceSubkey(const CameraContext* camera, const char* path, bool create,
                          RegistryKey* key) {
    RegistryKey root;
    NTSTATUS status = OpenDriverKey(camera, &root);
    return NT_SUCCESS(status) ? OpenSubkey(root.get(), path, create, key) : status;
}

bool QueryDword(HANDLE key, const char* name, ULONG* value) {
    Query q(key, name);
    if (!NT_SUCCESS(q.status) && q.status != STATUS_BUFFER_OVERFLOW)
        return false;
    if (!NT_SUCCESS(q.status) || q.info->Type != REG_DWORD || q.info->DataLength != 4) {
        DriverLog("usbkm518: value %s is not a 4-byte number, default used", name);
        return false;
    }
    std::memcpy(value, q.info->Data, 4);
    return true;
}

LONG QueryBinary(HANDLE key, const char* name, PUCHAR buffer, ULONG capacity) {
    Query q(key, name);
    if (q.status == STATUS_BUFFER_OVERFLOW && q.info) {
        DriverLog("usbkm518: value %s is %u bytes, more than %u", name, q.info->DataLength,
                  capacity);
        return -1;
    }
    if (!NT_SUCCESS(q.status))
        return -1;
    if (q.info->Type != REG_BINARY) {
        DriverLog("usbkm518: value %s is of type %u, not binary", name, q.info->Type);
        return -1;
    }
    if (q.info->DataLength > capacity) {
        DriverLog("usbkm518: value %s is %u bytes, more than %u", name, q.info->DataLength,
                  capacity);
        return -1;
    }
    std::memcpy(buffer, q.info->Data, q.info->DataLength);
    return static_cast<LONG>(q.info->DataLength);
}

bool QueryText(HANDLE key, const char* name, char* text, ULONG capacity) {
    Query q(key, name);
    if (!NT_SUCCESS(q.status) || capacity == 0 ||
        (q.info->Type != REG_SZ && q.info->Type != REG_EXPAND_SZ))
        return false;
    const auto* wide = reinterpret_cast<const WCHAR*>(q.info->Data);
    ULONG n = 0;
    for (; n < q.info->DataLength / 2 && n + 1 < capacity && wide[n]; ++n)
        text[n] = wide[n] < 0x80 ? static_cast<char>(wide[n]) : '?';
    text[n] = 0;
    return true;
}

// Whether the value already holds exactly this: the settings are saved whole at every stop of
// the stream, and rewriting each unchanged value kept the teacher waiting for the store.
bool Holds(HANDLE key, const char* name, ULONG type, const void* data, ULONG length) {
    Query q(key, name);
    return NT_SUCCESS(q.status) && q.info->Type == type && q.info->DataLength == length &&
           std::memcmp(q.info->Data, data, length) == 0;
}

NTSTATUS SetDword(HANDLE key, const char* name, ULONG value) {
    if (Holds(key, name, REG_DWORD, &value, 4))
        return STATUS_SUCCESS;
    WideName n(name);
    return ZwSetValueKey(key, &n.us, 0, REG_DWORD, &value, 4);
}

NTSTATUS SetBinary(HANDLE key, const char* name, const void* data, ULONG length) {
    if (Holds(key, name, REG_BINARY, data, length))
        return STATUS_SUCCESS;
    WideName n(name);
    return ZwSetValueKey(key, &n.us, 0, REG_BINARY, const_cast<void*>(data), length);
}

bool DriverKeyName(const CameraContext* camera, char* name, ULONG capacity) {
    RegistryKey key;
    if (!NT_SUCCESS(OpenDriverKey(camera, &key)))
        return false;
    union {
        KEY_BASIC_INFORMATION info;
        UCHAR bytes[sizeof(KEY_BASIC_INFORMATION) + 512];
    } u;
    ULONG needed = 0;
    if (!NT_SUCCESS(ZwQueryKey(key.get(), KeyBasicInformation, &u, sizeof u, &needed)))
        return false;
    const auto* chars =
        reinterpret_cast<const WCHAR*>(u.bytes + offsetof(KEY_BASIC_INFORMATION, Name));
    ULONG n = 0;
    for (; n < u.info.NameLength / 2 && n + 1 < capacity; ++n)
        name[n] = static_cast<char>(chars[n]);
    name[n] = 0;
    return true;
}

namespace {

// Opens the key of "a\b\Value" below the driver key; `value` points at "Value".
NTSTATUS OpenValueKey(const CameraContext* camera, const char* path, bool create, RegistryKey* key,
                      const char** value) {
    const char* slash = std::strrchr(path, '\\');
    char key_path[256];
    if (!slash || static_cast<size_t>(slash - path) >= sizeof key_path)
        return STATUS_INVALID_PARAMETER;
    std::memcpy(key_path, path, slash - path);
    key_path[slash - path] = 0;
    *value = slash + 1;
    return OpenDeviceSubkey(camera, key_path, create, key);
}

} // namespace

NTSTATUS ReadRegistryBinary(CameraContext* camera, const char* path) {
    RegistryKey key;
    const char* value = nullptr;
    NTSTATUS status = OpenValueKey(camera, path, false, &key, &value);
    if (!NT_SUCCESS(status))
        return status;
    // A script longer than the buffer is refused whole rather than cut: half a register
    // sequence leaves the sensor in no known state.
    LONG length = QueryBinary(key.get(), value, camera->Script.Entries, kRegisterScriptBytes);
    if (length < 0) {
        camera->Script.Count = 0;
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    camera->Script.Count = static_cast<ULONG>(length) / 4;
    return STATUS_SUCCESS;
}

NTSTATUS WriteRegistryBinary(CameraContext* camera, const char* path, const void* data,
                             ULONG length) {
    RegistryKey key;
    const char* value = nullptr;
    NTSTATUS status = OpenValueKey(camera, path, true, &key, &value);
    return NT_SUCCESS(status) ? SetBinary(key.get(), value, data, length) : status;
}
