// The kernel's registry calls over the program's registry: \Registry\Machine is
// HKEY_LOCAL_MACHINE and \Registry\User is HKEY_USERS. Kernel strings are UTF-16; the program's
// registry keeps text as UTF-8, so REG_SZ data is converted both ways.
#include "platform/registry.h"
#include "core.h"
#include "platform/kernel/host.h"

#include <cstring>
#include <string>
#include <vector>

using kernel_core::HandleKind;
using kernel_host::Utf16;
using kernel_host::Utf8;

namespace {

struct KeyObject {
    HKEY key;
    std::string name; // the full kernel name, \Registry\Machine\...
};

std::u16string Text(const UNICODE_STRING* s) {
    if (!s || !s->Buffer)
        return {};
    return std::u16string(s->Buffer, s->Length / 2);
}

// Splits an object name into the registry root and the path below it.
NTSTATUS Resolve(POBJECT_ATTRIBUTES attributes, HKEY* parent, std::string* path,
                 std::string* full_name) {
    if (!attributes || !attributes->ObjectName)
        return STATUS_INVALID_PARAMETER;
    std::string name = Utf8(Text(attributes->ObjectName));
    if (attributes->RootDirectory) {
        auto* root = static_cast<KeyObject*>(
            kernel_core::LookUpHandle(attributes->RootDirectory, HandleKind::Key));
        if (!root)
            return STATUS_INVALID_HANDLE;
        *parent = root->key;
        *path = name;
        *full_name = root->name + "\\" + name;
        return STATUS_SUCCESS;
    }
    static const struct {
        const char* prefix;
        HKEY root;
    } roots[] = {{"\\Registry\\Machine", HKEY_LOCAL_MACHINE}, {"\\Registry\\User", HKEY_USERS}};
    for (const auto& r : roots) {
        size_t n = std::strlen(r.prefix);
        if (kernel_core::StartsWithNoCase(name, r.prefix) &&
            (name.size() == n || name[n] == '\\')) {
            *parent = r.root;
            *path = name.size() > n ? name.substr(n + 1) : std::string();
            *full_name = name;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_OBJECT_PATH_NOT_FOUND;
}

NTSTATUS StatusOf(LONG error) {
    switch (error) {
    case ERROR_SUCCESS:
        return STATUS_SUCCESS;
    case ERROR_FILE_NOT_FOUND:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
        return STATUS_ACCESS_DENIED;
    case ERROR_INVALID_HANDLE:
        return STATUS_INVALID_HANDLE;
    case ERROR_OUTOFMEMORY:
        return STATUS_INSUFFICIENT_RESOURCES;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

HKEY KeyOf(HANDLE handle) {
    auto* object = static_cast<KeyObject*>(kernel_core::LookUpHandle(handle, HandleKind::Key));
    return object ? object->key : nullptr;
}

bool IsText(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

NTSTATUS OpenKey(bool create, PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                 ULONG options, PULONG disposition) {
    HKEY parent = nullptr; // set by a successful Resolve
    std::string path, full_name;
    NTSTATUS status = Resolve(attributes, &parent, &path, &full_name);
    if (!NT_SUCCESS(status))
        return status;
    HKEY opened = nullptr;
    DWORD how = REG_OPENED_EXISTING_KEY;
    LONG error = create ? RegCreateKeyExA(parent, path.c_str(), 0, nullptr, options, access,
                                          nullptr, &opened, &how)
                        : RegOpenKeyExA(parent, path.c_str(), 0, access, &opened);
    if (error != ERROR_SUCCESS)
        return StatusOf(error);
    if (disposition)
        *disposition = how;
    *key = kernel_core::NewHandle(HandleKind::Key, new KeyObject{opened, full_name});
    return STATUS_SUCCESS;
}

} // namespace

namespace kernel_core {

void CloseKeyObject(void* object) {
    auto* key = static_cast<KeyObject*>(object);
    RegCloseKey(key->key);
    delete key;
}

} // namespace kernel_core

extern "C" {

NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    kernel_core::RequireBelowDispatch("ZwOpenKey");
    return OpenKey(false, key, access, attributes, 0, nullptr);
}

NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG,
                     PUNICODE_STRING, ULONG options, PULONG disposition) {
    kernel_core::RequireBelowDispatch("ZwCreateKey");
    return OpenKey(true, key, access, attributes, options, disposition);
}

NTSTATUS ZwQueryValueKey(HANDLE handle, PUNICODE_STRING value_name,
                         KEY_VALUE_INFORMATION_CLASS information_class, PVOID information,
                         ULONG length, PULONG result_length) {
    kernel_core::RequireBelowDispatch("ZwQueryValueKey");
    HKEY key = KeyOf(handle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (information_class != KeyValuePartialInformation)
        return STATUS_INVALID_PARAMETER;
    std::string name = Utf8(Text(value_name));
    const char* name_arg = name.empty() ? nullptr : name.c_str();
    DWORD type = 0, size = 0;
    LONG error = RegQueryValueExA(key, name_arg, nullptr, &type, nullptr, &size);
    if (error != ERROR_SUCCESS)
        return StatusOf(error);
    std::vector<BYTE> data(size);
    error = RegQueryValueExA(key, name_arg, nullptr, &type, data.data(), &size);
    if (error != ERROR_SUCCESS)
        return StatusOf(error);
    data.resize(size);
    if (IsText(type)) {
        std::string narrow(data.begin(), data.end());
        std::u16string wide = Utf16(narrow);
        if (wide.empty() || wide.back() != 0)
            wide.push_back(0);
        data.assign(reinterpret_cast<const BYTE*>(wide.data()),
                    reinterpret_cast<const BYTE*>(wide.data()) + wide.size() * 2);
    }
    const ULONG header = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    ULONG needed = header + static_cast<ULONG>(data.size());
    if (result_length)
        *result_length = needed;
    if (length < header)
        return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(information);
    info->TitleIndex = 0;
    info->Type = type;
    info->DataLength = static_cast<ULONG>(data.size());
    if (length < needed)
        return STATUS_BUFFER_OVERFLOW;
    std::memcpy(info->Data, data.data(), data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE handle, PUNICODE_STRING value_name, ULONG, ULONG type, PVOID data,
                       ULONG data_size) {
    kernel_core::RequireBelowDispatch("ZwSetValueKey");
    HKEY key = KeyOf(handle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    std::string name = Utf8(Text(value_name));
    const char* name_arg = name.empty() ? nullptr : name.c_str();
    std::vector<BYTE> stored(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + data_size);
    if (IsText(type)) {
        std::u16string wide(reinterpret_cast<const char16_t*>(data), data_size / 2);
        std::string narrow = Utf8(wide);
        if (narrow.empty() || narrow.back() != '\0')
            narrow.push_back('\0');
        stored.assign(narrow.begin(), narrow.end());
    }
    return StatusOf(
        RegSetValueExA(key, name_arg, 0, type, stored.data(), static_cast<DWORD>(stored.size())));
}

NTSTATUS ZwQueryKey(HANDLE handle, KEY_INFORMATION_CLASS information_class, PVOID information,
                    ULONG length, PULONG result_length) {
    kernel_core::RequireBelowDispatch("ZwQueryKey");
    auto* object = static_cast<KeyObject*>(kernel_core::LookUpHandle(handle, HandleKind::Key));
    if (!object)
        return STATUS_INVALID_HANDLE;
    std::string name = object->name;
    ULONG header;
    if (information_class == KeyBasicInformation) {
        name = name.substr(name.find_last_of('\\') + 1);
        header = offsetof(KEY_BASIC_INFORMATION, Name);
    } else if (information_class == KeyNameInformation) {
        header = offsetof(KEY_NAME_INFORMATION, Name);
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    std::u16string wide = Utf16(name);
    auto name_bytes = static_cast<ULONG>(wide.size() * 2);
    if (result_length)
        *result_length = header + name_bytes;
    if (length < header)
        return STATUS_BUFFER_TOO_SMALL;
    if (information_class == KeyBasicInformation) {
        auto* info = static_cast<PKEY_BASIC_INFORMATION>(information);
        info->LastWriteTime.QuadPart = 0;
        info->TitleIndex = 0;
        info->NameLength = name_bytes;
    } else {
        static_cast<PKEY_NAME_INFORMATION>(information)->NameLength = name_bytes;
    }
    if (length < header + name_bytes)
        return STATUS_BUFFER_OVERFLOW;
    std::memcpy(static_cast<uint8_t*>(information) + header, wide.data(), name_bytes);
    return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteValueKey(HANDLE handle, PUNICODE_STRING value_name) {
    kernel_core::RequireBelowDispatch("ZwDeleteValueKey");
    HKEY key = KeyOf(handle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    std::string name = Utf8(Text(value_name));
    return StatusOf(RegDeleteValueA(key, name.empty() ? nullptr : name.c_str()));
}

} // extern "C"
