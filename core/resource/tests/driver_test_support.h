#pragma once

// What the driver tests share: the test driver libraries (built beside the tests and found by
// name through VUDAVIZ_LIBRARY_PATH) and a scratch folder with a resource configuration.

#include "conversion_test_support.h"
#include "log_recorder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

inline void find_test_drivers() {
    setenv("VUDAVIZ_LIBRARY_PATH", TEST_DRIVER_DIR, 1);
}

// "resource-config.xml" with the given text, and "resource/<Type>.xml" specifications.
class ConfigDir {
public:
    explicit ConfigDir(const std::string& resources) {
        find_test_drivers();
        std::filesystem::create_directories(dir.path() + "/resource");
        write_text(dir.file("resource-config.xml"), resources);
    }
    void add_spec(const std::string& type, const std::string& text) const {
        write_text(dir.file("resource/" + type + ".xml"), text);
    }
    const char* path() const { return dir.path().c_str(); }

    ScratchDir dir;
};

} // namespace test_support
