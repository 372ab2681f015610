#pragma once

#include "run_output.h"
#include "temp_dir.h"

#include <crvbase/logging.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace config_test {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it.
class TempDir : public test_support::TempDir {
public:
    TempDir() : test_support::TempDir("crvbase-cfg") {
        EXPECT_FALSE(test_support::TempDir::path().empty());
    }

    fs::path path() const { return test_support::TempDir::path(); }
    std::string file(const std::string& name) const { return (path() / name).string(); }

    std::string write(const std::string& name, const std::string& text) const {
        const fs::path target = path() / name;
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << text;
        return target.string();
    }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file is well-formed XML for xmllint and already laid out the way xmllint indents.
inline void expect_well_formed_and_indented(const std::string& path) {
    int status = 0;
    const std::string formatted =
        test_support::RunOutput("xmllint --format '" + path + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << formatted;
    EXPECT_EQ(read_file(path), formatted);
}

// Records what a logging category writes, for as long as it lives.
class LogRecorder : public Vudaviz::ILoggingOutput {
public:
    explicit LogRecorder(const char* category_name)
        : _category(Vudaviz::LoggingCategory::get_instance(category_name)) {
        _category.set_logging_output(this);
    }
    ~LogRecorder() override = default;

    // Gives the category its own output back; destroys this recorder.
    static void detach(LogRecorder* recorder) { recorder->_category.remove_logging_output(); }

    bool close() override { return true; }
    bool re_open() override { return true; }
    void set_layout(Vudaviz::ILoggingLayout* layout) override { delete layout; }
    Vudaviz::ILoggingLayout* get_layout() override { return nullptr; }
    bool write_method(const std::string&) override { return true; }
    void write(const Vudaviz::LoggingEvent& event) override {
        messages.push_back(event.message);
        priorities.push_back(event.priority);
    }

    bool has(const std::string& message) const {
        for (const auto& m : messages)
            if (m == message)
                return true;
        return false;
    }

    std::vector<std::string> messages;
    std::vector<Vudaviz::LoggingPriority::PriorityLevel> priorities;

private:
    Vudaviz::LoggingCategory& _category;
};

// A recorder owned by the category while the scope lasts.
class ScopedLog {
public:
    explicit ScopedLog(const char* category_name) : _recorder(new LogRecorder(category_name)) {}
    ~ScopedLog() { LogRecorder::detach(_recorder); }
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;
    LogRecorder* operator->() const { return _recorder; }
    LogRecorder& operator*() const { return *_recorder; }

private:
    LogRecorder* _recorder;
};

} // namespace config_test
