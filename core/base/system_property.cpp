#include "platform_paths.h"

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <platform/registry.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Vudaviz {
namespace {

std::atomic<LoggingCategory*> Win32Platform__vizi_log{nullptr};
const char* const Win32Platform__vizi_log_category_name = "Vudaviz.Core.Base.Win32Platform";
std::atomic<LoggingCategory*> Platform__vizi_log{nullptr};
const char* const Platform__vizi_log_category_name = "Vudaviz.Core.Base.Platform";

// The base library's install key under HKEY_LOCAL_MACHINE.
const char* const kInstallKey = "Software\\Vudaviz\\VIZI";
const char* const kDefaultInstallRoot = "c:\\VIZI";

struct PropertyRow {
    const char* variable;       // environment variable, or null
    const char* registry_value; // value under the install key, or null
    const char* folder;         // folder under the install root
    const char* built_in;       // folders under the program's own folder, used when "InstallPath"
                                // cannot be read
};

const PropertyRow kProperties[] = {
    {nullptr, "InstallPath", "", ""},
    {"VUDAVIZ_CONFIG_PATH", nullptr, "config", "config;config/local"},
    {"VUDAVIZ_DATA_PATH", "DataPath", "data", "data"},
    {"VUDAVIZ_AUDIO_PATH", "AudioPath", "audio", "audio"},
    {"VUDAVIZ_IMAGES_PATH", "ImagesPath", "images", "images"},
    {"VUDAVIZ_FACES_PATH", "FacesPath", "data/faces", "data/faces"},
    {"VUDAVIZ_MODELSETS_PATH", "ModelsetsPath", "data/ruzade/default", "data/ruzade/default"},
    {"VUDAVIZ_SLAM_LANDMARK_PATH", "SlamLandmarkPath", "data/slam", "data/slam"},
};

// A row's built-in folders, each under the program's own folder.
std::string built_in_location(const PropertyRow& row) {
    std::string out;
    for (const std::string& folder : split_search_path(row.built_in)) {
        if (!out.empty())
            out += ";";
        out += join_path(Platform::get_installation_folder(), folder);
    }
    return out;
}

// Reads one value of the install key: strings as they are, 32-bit numbers as decimal text.
unsigned long read_registry_value(const char* name, std::string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return RESULT_NOT_FOUND;
    unsigned long result = RESULT_SUCCESS;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        result = RESULT_NOT_FOUND;
    } else {
        std::vector<BYTE> data(size + 1, 0);
        if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            result = RESULT_NOT_FOUND;
        } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // The stored size may or may not count the terminator.
            out->assign(reinterpret_cast<const char*>(data.data()));
        } else if (type == REG_DWORD && size >= 4) {
            const uint32_t value =
                static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
            char text[16];
            std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
            *out = text;
        } else {
            result = RESULT_INTERNAL_ERROR;
        }
    }
    RegCloseKey(key);
    return result;
}

// The installed location of a property: "InstallPath" + "/" + folder, or the built-in default.
std::string install_location(const PropertyRow& row) {
    std::string root;
    if (read_registry_value("InstallPath", &root) != RESULT_SUCCESS)
        return built_in_location(row);
    return join_path(root, row.folder);
}

} // namespace

const char* Platform::get_installation_folder() {
    static const std::string folder = [] {
        std::vector<char> path(4096);
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
        if (length <= 0 || static_cast<size_t>(length) >= path.size() - 1)
            return std::string(".");
        const std::string program(path.data(), static_cast<size_t>(length));
        const size_t slash = program.rfind('/');
        return slash == 0 ? std::string("/") : program.substr(0, slash);
    }();
    return folder.c_str();
}

unsigned long Platform::get_system_property(SystemProperty property, std::string* out) {
    if (!out || static_cast<unsigned>(property) > 7)
        return RESULT_INVALID_ARGUMENT;
    const PropertyRow& row = kProperties[property];
    if (property == INSTALL_ROOT) {
        std::string root;
        *out = read_registry_value("InstallPath", &root) == RESULT_SUCCESS ? root
                                                                           : kDefaultInstallRoot;
        return RESULT_SUCCESS;
    }
    const std::string installed = install_location(row);
    const char* env = std::getenv(row.variable);
    std::string value;
    switch (property) {
    case CONFIG_PATH:
        *out = env ? std::string(env) + ";" + installed : installed;
        break;
    case MODELSETS_PATH:
        if (env && *env)
            *out = std::string(env) + ";" + installed;
        else if (read_registry_value(row.registry_value, &value) == RESULT_SUCCESS)
            *out = value + ";" + installed;
        else if (env)
            *out = ";" + installed;
        else
            *out = installed;
        break;
    case SLAM_LANDMARK_PATH:
        if (env && *env) {
            *out = env;
        } else {
            const unsigned long read = read_registry_value(row.registry_value, &value);
            if (read != RESULT_SUCCESS)
                VIZI_LOG(Win32Platform)
                    .warn("Could not read registry value for %s\\%s", kInstallKey,
                          row.registry_value);
            *out = read == RESULT_SUCCESS && !value.empty() ? value : installed;
        }
        break;
    default:
        if (env)
            *out = std::string(env) + ";" + installed;
        else if (read_registry_value(row.registry_value, &value) == RESULT_SUCCESS)
            *out = value + ";" + installed;
        else
            *out = installed;
        break;
    }
    return RESULT_SUCCESS;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): exported signature, kept by value
unsigned long Platform::find_file(std::string search_path, const char* name, std::string* out) {
    if (search_path.empty())
        return RESULT_INVALID_ARGUMENT;
    if (!name || !out)
        return RESULT_INVALID_ARGUMENT;
    for (const std::string& element : split_search_path(search_path)) {
        const std::string candidate = element + get_path_delimiter() + name;
        if (can_open_for_reading(candidate)) {
            *out = candidate;
            return RESULT_SUCCESS;
        }
    }
    return RESULT_NOT_FOUND;
}

unsigned long Platform::get_seq_path(std::string& search_path, int index, std::string* out) {
    if (!out)
        return RESULT_INVALID_ARGUMENT;
    if (search_path.empty())
        return RESULT_NOT_FOUND;
    const std::vector<std::string> elements = split_search_path(search_path);
    if (index < 0 || static_cast<size_t>(index) >= elements.size())
        return RESULT_OUT_OF_BOUND;
    *out = elements[static_cast<size_t>(index)];
    return RESULT_SUCCESS;
}

unsigned long Platform::get_first_path(std::string& search_path, std::string* out) {
    return get_seq_path(search_path, 0, out);
}

unsigned long Platform::find_system_file(SystemProperty property, const char* name,
                                         std::string* out) {
    if (!out)
        return RESULT_INVALID_ARGUMENT;
    std::string search_path;
    unsigned long result = get_system_property(property, &search_path);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Platform).warn("Failed to get system property:%d.", static_cast<int>(property));
        return result;
    }
    result = find_file(search_path, name, out);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Platform).warn("Failed to find '%s' in '%s'.", name ? name : "(null)",
                                search_path.c_str());
    }
    return result;
}

unsigned long Platform::find_system_or_regular_file(SystemProperty property, const char* path,
                                                    std::string* out) {
    if (!out)
        return RESULT_INVALID_ARGUMENT;
    out->clear();
    LoggingCategoryPostfixed(&VIZI_LOG(Platform))
        .trace("find_system_or_regular_file() '%s'...", path ? path : "(null)");
    if (path && can_open_for_reading(path)) {
        *out = path;
        return RESULT_SUCCESS;
    }
    const unsigned long result = find_system_file(property, path, out);
    if (result != RESULT_SUCCESS)
        return result;
    if (out->empty()) {
        VIZI_LOG(Platform).info("Got empty filename, so returning");
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

void Platform::find_place_to_write(SystemProperty property, const char* name, std::string* out) {
    if (!out)
        return;
    out->clear();
    const std::string file = name ? name : "";
    if (is_absolute_path(file.c_str())) {
        *out = file;
        return;
    }
    std::string search_path, directory;
    if (get_system_property(property, &search_path) != RESULT_SUCCESS) {
        VIZI_LOG(Platform).warn("Failed to find SLAM landmark path possibilities.");
        directory = ".";
    } else if (get_first_path(search_path, &directory) != RESULT_SUCCESS) {
        VIZI_LOG(Platform).warn("Couldn't find a decent first path choice for saving.");
        directory = ".";
    }
    *out = directory + get_path_delimiter() + file;
}

} // namespace Vudaviz
