#include "camera/camera_sources.h"

#include <client/driver_camera_source.h>
#include <platform/com.h>
#include <platform/media/camera_source.h>
#include <platform/registry.h>

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <filesystem>

namespace camera {

namespace {

struct PageModule {
    const char* file;
    const char* first_class; // the class whose server tells whether this file is registered
};

constexpr PageModule kPageModules[] = {
    {"Tarvex.so", "{69B83261-5AC2-11D8-ADAF-00065B37CF9A}"},
    {"Tarvpage.so", "{6F832301-87FC-11DA-AE94-00132045F8AC}"},
};

std::string RegisteredServer(const char* clsid) {
    const std::string key = std::string("CLSID\\") + clsid + "\\InprocServer32";
    HKEY server = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS)
        return {};
    char path[PATH_MAX] = {};
    DWORD size = sizeof path - 1;
    const LONG read =
        RegQueryValueExA(server, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(server);
    return read == ERROR_SUCCESS ? path : "";
}

} // namespace

void RegisterPageModules(const std::string& folder) {
    namespace fs = std::filesystem;
    for (const PageModule& m : kPageModules) {
        std::error_code failed;
        const fs::path module = fs::weakly_canonical(fs::path(folder) / m.file, failed);
        if (failed || !fs::exists(module, failed)) {
            std::fprintf(stderr, "QK318: no camera page module %s in %s\n", m.file, folder.c_str());
            continue;
        }
        if (RegisteredServer(m.first_class) == module.string())
            continue;
        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "QK318: the camera page module %s does not load: %s\n",
                         module.c_str(), dlerror());
            continue;
        }
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
        const HRESULT hr = reg ? reg() : E_FAIL;
        if (FAILED(hr))
            std::fprintf(stderr, "QK318: the camera page module %s did not register (0x%08X)\n",
                         module.c_str(), static_cast<unsigned>(hr));
        // Left loaded: its pages come from it again when the camera settings open.
    }
}

void RegisterCameraSources(const std::string& folder) {
    RegisterPageModules(folder);
    RegisterDriverCameraSource((std::filesystem::path(folder) / "usbkm518.so").string());
}

} // namespace camera
