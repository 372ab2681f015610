// A private machine for one page test: its own Windows folder and registry.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace page_test {

// A private Windows folder and registry for one test, in Korean; removed when the test ends.
class TestMachine {
public:
    TestMachine() {
        std::string pattern = "/tmp/camera_pages_XXXXXX";
        root_ = mkdtemp(pattern.data());
        setenv("QK318_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
        setenv("QK318_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "ko_KR.UTF-8", 1);
        std::filesystem::create_directories(effect_resources());
    }
    ~TestMachine() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path windows() const { return root_ / "windows"; }
    std::filesystem::path effect_resources() const { return windows() / "EffectResources"; }

private:
    std::filesystem::path root_;
};

} // namespace page_test
