// Registering in-process servers for tests, in a registry store of the test's own.
#pragma once

#include <platform/com.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The registry store lives in a fresh folder, set before anything reads the store.
struct RegistryFolder {
    std::string path;
    // name: the start of the folder's name under /tmp.
    explicit RegistryFolder(const std::string& name) {
        std::string pattern = "/tmp/" + name + "_XXXXXX";
        if (const char* dir = mkdtemp(pattern.data())) {
            path = dir;
            setenv("QK318_REGISTRY_DIR", dir, 1);
        }
    }
    ~RegistryFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    RegistryFolder(const RegistryFolder&) = delete;
    RegistryFolder& operator=(const RegistryFolder&) = delete;
};

// Registers the library at path as the in-process server of the class.
inline void register_server(REFCLSID clsid, const std::string& path) {
    char guid[39];
    ASSERT_EQ(StringFromGUID2A(clsid, guid, sizeof guid), 39);
    const std::string sub = std::string("CLSID\\") + guid + "\\InprocServer32";
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}
