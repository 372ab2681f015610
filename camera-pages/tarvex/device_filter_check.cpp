// Whether the camera of a driver service has an upper filter installed, read from the device
// entries of the machine's registry.
#include "tarvex_pages.h"

#include <platform/registry.h>

#include <strings.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvex {

namespace {

constexpr const char* kDevices = "SYSTEM\\CurrentControlSet\\Enum";

struct Key {
    HKEY key = nullptr;
    ~Key() {
        if (key)
            RegCloseKey(key);
    }
};

std::vector<std::string> sub_keys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

// Every device instance, as "<bus>\<device>\<instance>", until `visit` answers true.
bool for_each_device(const std::function<bool(const std::string&)>& visit) {
    Key root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDevices, 0, KEY_READ, &root.key) != ERROR_SUCCESS)
        return false;
    for (const std::string& bus : sub_keys(root.key)) {
        Key bus_key;
        if (RegOpenKeyExA(root.key, bus.c_str(), 0, KEY_READ, &bus_key.key) != ERROR_SUCCESS)
            continue;
        for (const std::string& device : sub_keys(bus_key.key)) {
            Key device_key;
            if (RegOpenKeyExA(bus_key.key, device.c_str(), 0, KEY_READ, &device_key.key) !=
                ERROR_SUCCESS)
                continue;
            for (const std::string& instance : sub_keys(device_key.key)) {
                std::string path = bus;
                path.append("\\").append(device).append("\\").append(instance);
                if (visit(path))
                    return true;
            }
        }
    }
    return false;
}

std::string string_value(HKEY key, const char* name) {
    char text[512] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS)
        return {};
    return std::string(text, strnlen(text, size));
}

} // namespace

int DeviceFilterCheck(const std::string& service, bool windows9x) {
    int answer = -1;
    for_each_device([&](const std::string& path) {
        Key key;
        const std::string full = std::string(kDevices) + "\\" + path;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS)
            return false;
        if (strcasecmp(string_value(key.key, "Service").c_str(), service.c_str()) != 0)
            return false;
        // The first device of the service decides.
        DWORD type = 0;
        BYTE data[512];
        DWORD size = sizeof data;
        const bool readable =
            RegQueryValueExA(key.key, "UpperFilters", nullptr, &type, data, &size) == ERROR_SUCCESS;
        if (windows9x)
            answer = readable && size > 0 && data[0] != 0 ? 1 : 0;
        else
            answer = readable ? 1 : 0;
        return true;
    });
    return answer;
}

} // namespace tarvex
