#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

struct RegistryKeyHandle {
    fs::path folder;
    REGSAM sam;
};

namespace {

const char* const kValuesFile = ".values";

struct Value {
    DWORD type = REG_NONE;
    std::string name; // as first written; lookups ignore case
    std::string data;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

fs::path registry_root() {
    if (const char* dir = std::getenv("QK318_REGISTRY_DIR"); dir && *dir) {
        return dir;
    }
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        return fs::path(xdg) / "qk318" / "registry";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "qk318" / "registry";
}

// Serialises every registry operation of this process, and (through flock on a file at the
// root) those of other processes, so that a read never sees a value file half replaced.
class StoreLock {
public:
    StoreLock() : guard_(mutex()) {
        fs::path root = registry_root();
        std::error_code ec;
        fs::create_directories(root, ec);
        fd_ = ::open((root / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex m;
        return m;
    }
    std::lock_guard<std::recursive_mutex> guard_;
    int fd_ = -1;
};

// Key names may hold characters a folder name cannot ('/'), and may start with a dot
// (file-type keys such as ".nvp"), which must not collide with the value file.
std::string encode_name(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '%' || c == '/' || (c == '.' && i == 0)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string decode_name(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size()) {
            out += static_cast<char>(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

bool is_predefined(HKEY key) {
    auto v = reinterpret_cast<ULONG_PTR>(key);
    return v == reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) ||
           v == reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER) ||
           v == reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE) ||
           v == reinterpret_cast<ULONG_PTR>(HKEY_USERS);
}

const char* hive_name(HKEY key) {
    if (key == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    return "HKEY_USERS";
}

// The folder of an open key and the rights it was opened with, or nothing for a bad handle.
std::optional<std::pair<fs::path, REGSAM>> key_folder(HKEY key) {
    if (key == nullptr) {
        return std::nullopt;
    }
    if (is_predefined(key)) {
        return std::make_pair(registry_root() / hive_name(key), REGSAM(KEY_ALL_ACCESS));
    }
    return std::make_pair(key->folder, key->sam);
}

std::vector<std::string> split_path(const char* sub_key) {
    std::vector<std::string> parts;
    if (sub_key == nullptr) {
        return parts;
    }
    std::string part;
    for (const char* p = sub_key;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
            if (*p == '\0') {
                break;
            }
        } else {
            part += *p;
        }
    }
    return parts;
}

// The existing child folder whose decoded name equals `name` ignoring case.
std::optional<fs::path> find_child(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    std::string wanted = lower(name);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec) && lower(decode_name(entry.path().filename())) == wanted) {
            return entry.path();
        }
    }
    return std::nullopt;
}

std::optional<fs::path> resolve(const fs::path& base, const char* sub_key, bool create,
                                bool* created) {
    std::error_code ec;
    if (create) {
        fs::create_directories(base, ec);
    }
    if (!fs::is_directory(base, ec)) {
        return std::nullopt;
    }
    fs::path folder = base;
    for (const std::string& part : split_path(sub_key)) {
        if (auto child = find_child(folder, part)) {
            folder = *child;
            continue;
        }
        if (!create) {
            return std::nullopt;
        }
        folder /= encode_name(part);
        if (!fs::create_directory(folder, ec) && ec) {
            return std::nullopt;
        }
        if (created) {
            *created = true;
        }
    }
    return folder;
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> from_hex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        std::string pair = hex.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) {
            return std::nullopt;
        }
        out += static_cast<char>(v);
    }
    return out;
}

// One line per value: type, name and data, the last two in hex so that any bytes survive.
std::vector<Value> read_values(const fs::path& folder) {
    std::vector<Value> values;
    std::ifstream in(folder / kValuesFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string type, name, data;
        if (!(fields >> type)) {
            continue;
        }
        fields >> name >> data; // an empty name or empty data leaves the field empty
        if (name == "-")
            name.clear();
        if (data == "-")
            data.clear();
        auto n = from_hex(name);
        auto d = from_hex(data);
        if (!n || !d) {
            continue;
        }
        values.push_back({static_cast<DWORD>(std::strtoul(type.c_str(), nullptr, 10)), *n, *d});
    }
    return values;
}

// Written to a temporary file and renamed over the old one, so a crash never truncates a key.
bool write_values(const fs::path& folder, const std::vector<Value>& values) {
    fs::path tmp = folder / ".values.tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const Value& v : values) {
            std::string n = to_hex(v.name), d = to_hex(v.data);
            out << v.type << ' ' << (n.empty() ? "-" : n) << ' ' << (d.empty() ? "-" : d) << '\n';
        }
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, folder / kValuesFile, ec);
    return !ec;
}

std::vector<Value>::iterator find_value(std::vector<Value>& values, const char* name) {
    std::string wanted = lower(name ? name : "");
    return std::find_if(values.begin(), values.end(),
                        [&](const Value& v) { return lower(v.name) == wanted; });
}

std::vector<std::string> child_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec)) {
            names.push_back(decode_name(entry.path().filename()));
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return names;
}

// Copies `text` into a caller's character buffer whose size (terminator included) is in *size;
// on success *size holds the length without the terminator, as the enumeration calls report.
LONG copy_name(const std::string& text, char* buffer, DWORD* size) {
    if (buffer == nullptr || size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (*size < text.size() + 1) {
        *size = static_cast<DWORD>(text.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

LONG copy_data(const Value& v, DWORD* type, BYTE* data, DWORD* data_size) {
    if (type) {
        *type = v.type;
    }
    if (data_size == nullptr) {
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    }
    DWORD needed = static_cast<DWORD>(v.data.size());
    if (data == nullptr) {
        *data_size = needed;
        return ERROR_SUCCESS;
    }
    if (*data_size < needed) {
        *data_size = needed;
        return ERROR_MORE_DATA;
    }
    // The stored bytes are copied as they are: a string value already holds its terminator.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(data, v.data.data(), needed);
    *data_size = needed;
    return ERROR_SUCCESS;
}

HKEY new_handle(fs::path folder, REGSAM sam) {
    return new (std::nothrow) RegistryKeyHandle{std::move(folder), sam};
}

} // namespace

LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD, REGSAM sam, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    auto folder = resolve(base->first, sub_key, false, nullptr);
    if (!folder) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = new_handle(*folder, sam);
    return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LONG RegCreateKeyExA(HKEY key, const char* sub_key, DWORD, char*, DWORD, REGSAM sam, void*,
                     PHKEY result, DWORD* disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    bool created = false;
    if (!split_path(sub_key).empty() && !(base->second & KEY_CREATE_SUB_KEY)) {
        // Only a key opened for creating sub-keys may get new ones; opening existing ones is fine.
        auto existing = resolve(base->first, sub_key, false, nullptr);
        if (!existing) {
            return ERROR_ACCESS_DENIED;
        }
    }
    auto folder = resolve(base->first, sub_key, true, &created);
    if (!folder) {
        return ERROR_ACCESS_DENIED;
    }
    if (disposition) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = new_handle(*folder, sam);
    return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD*, DWORD* type, BYTE* data,
                      DWORD* data_size) {
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    std::error_code ec;
    if (!fs::is_directory(base->first, ec)) {
        return is_predefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    }
    if (!(base->second & KEY_QUERY_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<Value> values = read_values(base->first);
    auto it = find_value(values, value_name);
    if (it == values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    return copy_data(*it, type, data, data_size);
}

LONG RegSetValueExA(HKEY key, const char* value_name, DWORD, DWORD type, const BYTE* data,
                    DWORD data_size) {
    if (data == nullptr && data_size != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(base->second & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    std::error_code ec;
    if (is_predefined(key)) {
        fs::create_directories(base->first, ec);
    }
    if (!fs::is_directory(base->first, ec)) {
        return ERROR_KEY_DELETED;
    }
    std::vector<Value> values = read_values(base->first);
    std::string bytes(reinterpret_cast<const char*>(data), data_size);
    auto it = find_value(values, value_name);
    if (it == values.end()) {
        values.push_back({type, value_name ? value_name : "", bytes});
    } else {
        it->type = type;
        it->data = bytes;
    }
    return write_values(base->first, values) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD*, char*, DWORD*,
                   void*) {
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::string> names = child_names(base->first);
    if (index >= names.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    return copy_name(names[index], name, name_size);
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD*, DWORD* type,
                   BYTE* data, DWORD* data_size) {
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<Value> values = read_values(base->first);
    if (index >= values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    LONG rc = copy_name(values[index].name, name, name_size);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    return copy_data(values[index], type, data, data_size);
}

static LONG delete_key(HKEY key, const char* sub_key, bool tree) {
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    if (split_path(sub_key).empty() && (!tree || is_predefined(key))) {
        return ERROR_ACCESS_DENIED; // a hive, or a key deleting itself by an empty path
    }
    auto folder = resolve(base->first, sub_key, false, nullptr);
    if (!folder) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (!tree && !child_names(*folder).empty()) {
        return ERROR_ACCESS_DENIED;
    }
    std::error_code ec;
    fs::remove_all(*folder, ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, const char* sub_key) {
    return delete_key(key, sub_key, false);
}

LONG RegDeleteTreeA(HKEY key, const char* sub_key) {
    return delete_key(key, sub_key, true);
}

LONG RegDeleteValueA(HKEY key, const char* value_name) {
    StoreLock lock;
    auto base = key_folder(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(base->second & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<Value> values = read_values(base->first);
    auto it = find_value(values, value_name);
    if (it == values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    values.erase(it);
    return write_values(base->first, values) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegCloseKey(HKEY key) {
    if (key == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (!is_predefined(key)) {
        delete key;
    }
    return ERROR_SUCCESS;
}
