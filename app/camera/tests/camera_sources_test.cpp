// The camera's page modules as the program registers them from its folder at start-up.
#include "camera/camera_sources.h"
#include "temp_dir.h"

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr const char* kColorPage = "{69B83261-5AC2-11D8-ADAF-00065B37CF9A}";
constexpr const char* kTarvpageFeaturePage = "{6F832301-87FC-11DA-AE94-00132045F8AC}";

std::string Server(const char* clsid) {
    HKEY key = nullptr;
    const std::string path = std::string("CLSID\\") + clsid + "\\InprocServer32";
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<none>";
    char value[PATH_MAX] = {};
    DWORD size = sizeof value - 1;
    RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return value;
}

TEST(PageModules, ThoseOfTheProgramsFolderAreRegisteredThereAndAMissingOneIsSaid) {
    test_support::TempDir dir;
    setenv("QK318_REGISTRY_DIR", (dir.path() + "/registry").c_str(), 1);
    const std::string first = dir.path() + "/first", second = dir.path() + "/second";
    for (const std::string& folder : {first, second}) {
        fs::create_directories(folder);
        fs::copy_file(TARVEX_MODULE, folder + "/Tarvex.so");
    }

    testing::internal::CaptureStderr();
    camera::RegisterPageModules(first);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::canonical(first + "/Tarvex.so").string(), Server(kColorPage));
    EXPECT_EQ("<none>", Server(kTarvpageFeaturePage));
    EXPECT_NE(std::string::npos, said.find("no camera page module Tarvpage.so in " + first))
        << said;

    // The program moved to another folder: its modules are registered from there.
    testing::internal::CaptureStderr();
    camera::RegisterPageModules(second);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::canonical(second + "/Tarvex.so").string(), Server(kColorPage));
    unsetenv("QK318_REGISTRY_DIR");
}

} // namespace
