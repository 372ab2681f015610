// Files under \SystemRoot, which the host maps to a folder of its own ($QK318_SYSTEM_ROOT unless
// the host names another). Names compare without regard to case, as on Windows.
#include "core.h"
#include "platform/kernel/host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kernel_core::HandleKind;

namespace {

std::mutex g_root_lock;
// Never destroyed, as the host's threads that open files run until the process ends.
std::string& g_root = *new std::string;
bool g_root_set = false;

struct FileObject {
    std::FILE* file;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && kernel_core::StartsWithNoCase(a, b);
}

// Finds each component as it is spelled on disk; components not found are kept as given.
fs::path MatchCase(const fs::path& root, const std::string& relative) {
    fs::path path = root;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('\\', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        fs::path next = path / part;
        std::error_code ec;
        if (!fs::exists(next, ec) && fs::is_directory(path, ec)) {
            for (const auto& entry : fs::directory_iterator(path, ec)) {
                if (EqualNoCase(entry.path().filename().string(), part)) {
                    next = entry.path();
                    break;
                }
            }
        }
        path = next;
    }
    return path;
}

// The file behind a handle, moved to the offset when one is given.
NTSTATUS Position(HANDLE handle, const LARGE_INTEGER* byte_offset, NTSTATUS seek_failure,
                  FileObject** file) {
    *file = static_cast<FileObject*>(kernel_core::LookUpHandle(handle, HandleKind::File));
    if (!*file)
        return STATUS_INVALID_HANDLE;
    if (byte_offset &&
        std::fseek((*file)->file, static_cast<long>(byte_offset->QuadPart), SEEK_SET))
        return seek_failure;
    return STATUS_SUCCESS;
}

} // namespace

namespace kernel_core {

void CloseFileObject(void* object) {
    auto* file = static_cast<FileObject*>(object);
    std::fclose(file->file);
    delete file;
}

} // namespace kernel_core

namespace kernel_host {

void SetSystemRoot(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_root_lock);
    g_root = folder;
    g_root_set = true;
}

std::string SystemRoot() {
    std::lock_guard<std::mutex> guard(g_root_lock);
    if (g_root_set)
        return g_root;
    const char* env = std::getenv("QK318_SYSTEM_ROOT");
    return env ? env : "";
}

std::string NativeFilePath(const std::u16string& kernel_name) {
    std::string name = Utf8(kernel_name);
    const std::string prefix = "\\SystemRoot\\";
    std::string root = SystemRoot();
    if (root.empty() || name.size() <= prefix.size() ||
        !EqualNoCase(name.substr(0, prefix.size()), prefix))
        return "";
    std::string relative = name.substr(prefix.size());
    if (relative.find("..") != std::string::npos)
        return "";
    return MatchCase(root, relative).string();
}

} // namespace kernel_host

extern "C" {

NTSTATUS ZwCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                      PIO_STATUS_BLOCK io_status, PLARGE_INTEGER, ULONG, ULONG, ULONG disposition,
                      ULONG, PVOID, ULONG) {
    kernel_core::RequireBelowDispatch("ZwCreateFile");
    if (!attributes || !attributes->ObjectName || !attributes->ObjectName->Buffer)
        return STATUS_INVALID_PARAMETER;
    std::u16string name(attributes->ObjectName->Buffer, attributes->ObjectName->Length / 2);
    std::string path = kernel_host::NativeFilePath(name);
    if (path.empty())
        return STATUS_OBJECT_PATH_NOT_FOUND;
    std::error_code ec;
    if (!fs::is_directory(fs::path(path).parent_path(), ec))
        return STATUS_OBJECT_PATH_NOT_FOUND;
    bool exists = fs::exists(path, ec);
    bool write = (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
    const char* mode = nullptr;
    ULONG_PTR information = 1; // FILE_OPENED
    switch (disposition) {
    case FILE_OPEN:
        if (!exists)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        mode = write ? "r+b" : "rb";
        break;
    case FILE_CREATE:
        if (exists)
            return STATUS_OBJECT_NAME_COLLISION;
        mode = "w+b";
        information = 2; // FILE_CREATED
        break;
    case FILE_OPEN_IF:
        mode = exists ? (write ? "r+b" : "rb") : "w+b";
        information = exists ? 1 : 2;
        break;
    case FILE_OVERWRITE:
        if (!exists)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        mode = "w+b";
        information = 3; // FILE_OVERWRITTEN
        break;
    case FILE_SUPERSEDE:
    case FILE_OVERWRITE_IF:
        mode = "w+b";
        information = exists ? 3 : 2;
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file)
        return STATUS_ACCESS_DENIED;
    *handle = kernel_core::NewHandle(HandleKind::File, new FileObject{file});
    if (io_status) {
        io_status->Status = STATUS_SUCCESS;
        io_status->Information = information;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ZwReadFile(HANDLE handle, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK io_status, PVOID buffer,
                    ULONG length, PLARGE_INTEGER byte_offset, PULONG) {
    kernel_core::RequireBelowDispatch("ZwReadFile");
    FileObject* file = nullptr;
    if (NTSTATUS status = Position(handle, byte_offset, STATUS_END_OF_FILE, &file); status)
        return status;
    size_t got = std::fread(buffer, 1, length, file->file);
    NTSTATUS status = got == 0 && length > 0 ? STATUS_END_OF_FILE : STATUS_SUCCESS;
    if (io_status) {
        io_status->Status = status;
        io_status->Information = got;
    }
    return status;
}

NTSTATUS ZwWriteFile(HANDLE handle, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK io_status, PVOID buffer,
                     ULONG length, PLARGE_INTEGER byte_offset, PULONG) {
    kernel_core::RequireBelowDispatch("ZwWriteFile");
    FileObject* file = nullptr;
    if (NTSTATUS status = Position(handle, byte_offset, STATUS_UNSUCCESSFUL, &file); status)
        return status;
    size_t put = std::fwrite(buffer, 1, length, file->file);
    std::fflush(file->file);
    NTSTATUS status = put == length ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    if (io_status) {
        io_status->Status = status;
        io_status->Information = put;
    }
    return status;
}

} // extern "C"
