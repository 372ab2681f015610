// The program's recent project list, written into the profile a test's program reads.
#pragma once

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace program_test {

// Writes `paths` as the recent list, most recent first, into the profile kept in `registry`.
inline void WriteRecentProjects(const std::string& registry,
                                const std::vector<std::string>& paths) {
    setenv("QK318_REGISTRY_DIR", registry.c_str(), 1);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QK318\\QK318\\Recent File List", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string name = "File" + std::to_string(i + 1);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(paths[i].c_str()),
                                                DWORD(paths[i].size() + 1)));
    }
    RegCloseKey(key);
    unsetenv("QK318_REGISTRY_DIR");
}

} // namespace program_test
