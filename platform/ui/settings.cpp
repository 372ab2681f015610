#include <platform/registry.h>
#include <platform/ui/native_path.h>
#include <platform/ui/settings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ui {
namespace {

struct Key {
    HKEY handle = nullptr;
    ~Key() {
        if (handle != nullptr)
            RegCloseKey(handle);
    }
};

bool same_path(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// NOLINTNEXTLINE(performance-unnecessary-value-param): the library's exports stay as they are
Profile::Profile(std::string company, std::string program)
    : _key("Software\\" + company + "\\" + program) {}

std::string Profile::path_of(const std::string& section) const {
    return section.empty() ? _key : _key + "\\" + section;
}

std::string Profile::GetString(const std::string& section, const std::string& entry,
                               const std::string& fallback) const {
    Key key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path_of(section).c_str(), 0, KEY_READ, &key.handle) !=
        ERROR_SUCCESS)
        return fallback;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.handle, entry.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    std::string value(size, '\0');
    if (RegQueryValueExA(key.handle, entry.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return fallback;
    value.resize(std::min<size_t>(size, value.size()));
    return std::string(value.c_str()); // up to the terminating zero
}

bool Profile::WriteString(const std::string& section, const std::string& entry,
                          const std::string& value) {
    Key key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path_of(section).c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key.handle, nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExA(key.handle, entry.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1)) == ERROR_SUCCESS;
}

int Profile::GetInt(const std::string& section, const std::string& entry, int fallback) const {
    Key key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path_of(section).c_str(), 0, KEY_READ, &key.handle) !=
        ERROR_SUCCESS)
        return fallback;
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key.handle, entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return fallback;
    return int(value);
}

bool Profile::WriteInt(const std::string& section, const std::string& entry, int value) {
    Key key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path_of(section).c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key.handle, nullptr) != ERROR_SUCCESS)
        return false;
    DWORD v = DWORD(value);
    return RegSetValueExA(key.handle, entry.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

bool Profile::DeleteEntry(const std::string& section, const std::string& entry) {
    Key key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path_of(section).c_str(), 0, KEY_SET_VALUE, &key.handle) !=
        ERROR_SUCCESS)
        return false;
    return RegDeleteValueA(key.handle, entry.c_str()) == ERROR_SUCCESS;
}

RecentFileList::RecentFileList(Profile& profile, int capacity)
    : _profile(profile), _capacity(std::max(1, capacity)) {}

void RecentFileList::Read() {
    _paths.clear();
    for (int i = 1; i <= _capacity; ++i) {
        std::string path = _profile.GetString(kSection, "File" + std::to_string(i));
        if (!path.empty() && std::none_of(_paths.begin(), _paths.end(),
                                          [&](const std::string& p) { return same_path(p, path); }))
            _paths.push_back(path);
    }
}

void RecentFileList::Add(const std::string& path) {
    if (path.empty())
        return;
    std::erase_if(_paths, [&](const std::string& p) { return same_path(p, path); });
    _paths.insert(_paths.begin(), path);
    if (int(_paths.size()) > _capacity)
        _paths.resize(size_t(_capacity));
    write();
}

void RecentFileList::Remove(int index) {
    if (index < 0 || index >= Size())
        return;
    _paths.erase(_paths.begin() + index);
    write();
}

std::string RecentFileList::DisplayName(int index) const {
    return NativePath(_paths.at(size_t(index)));
}

void RecentFileList::write() {
    for (int i = 1; i <= _capacity; ++i) {
        const std::string entry = "File" + std::to_string(i);
        if (i <= Size())
            _profile.WriteString(kSection, entry, _paths[size_t(i - 1)]);
        else
            _profile.DeleteEntry(kSection, entry);
    }
}

} // namespace ui
