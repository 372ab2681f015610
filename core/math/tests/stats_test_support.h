#pragma once

// Shared pieces of the statistics tests: a scratch folder, a recorder of a category's warnings,
// and Python programs (numpy, scipy, scikit-learn, struct, xml.etree) as independent references.

#include "../../base/tests/log_recording.h"
#include "../../base/tests/run_output.h"
#include "../../base/tests/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace stats_test {

using test_support::LogRecording;
using test_support::TempDir;

inline LogRecording warnings_of(const char* category) {
    return LogRecording(category, Vudaviz::LoggingPriority::WARN);
}

// Runs a Python program with the given arguments; its standard output, or "" with ok false when
// it fails.
inline std::string run_python(const std::string& program, const std::vector<std::string>& args,
                              bool* ok) {
    const std::string script =
        std::string(QK_TEST_BINARY_DIR) + "/stats_" + std::to_string(getpid()) + ".py";
    {
        std::ofstream out(script);
        out << program;
    }
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    int status = -1;
    std::string text = test_support::RunOutput(command, &status);
    std::remove(script.c_str());
    *ok = status == 0;
    return text;
}

inline std::vector<double> numbers_in(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        values.push_back(std::strtod(token.c_str(), nullptr));
    }
    return values;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

} // namespace stats_test
