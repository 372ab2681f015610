#pragma once

// The project's test data files (testdata/ in the checkout, or the folder the environment
// variable QK_TESTDATA_DIR names). A test that asks for a file that is not there fails with one
// line naming it, instead of crashing on an empty picture or passing on an empty list.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

// Thrown for a missing file. GoogleTest reports it as the failure of the test that asked; a
// benchmark ends with its message.
class MissingTestData : public std::runtime_error {
public:
    explicit MissingTestData(const std::string& path)
        : std::runtime_error("missing test data file: " + path) {}
};

// QK_TESTDATA_DIR is given relative to the folder of the test or benchmark program, so that it
// holds in every checkout, whatever the working folder.
inline std::string test_data_dir() {
    if (const char* dir = std::getenv("QK_TESTDATA_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    std::filesystem::path dir = QK_TESTDATA_DIR;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (dir.is_relative() && !error)
        dir = program.parent_path() / dir;
    return dir.lexically_normal().string();
}

// The path of a file under the test data folder, as in test_data_file("pages/models/blox.jpg").
inline std::string test_data_file(const std::string& name) {
    const std::string path = test_data_dir() + "/" + name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw MissingTestData(path);
    return path;
}

} // namespace test_support
