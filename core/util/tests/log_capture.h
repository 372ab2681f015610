// Collects the records written to one logging category, for tests that compare messages.
#pragma once

#include <crvbase/logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace Vudaviz::testing {

class CapturedOutput : public ILoggingOutput {
public:
    explicit CapturedOutput(std::vector<std::string>* lines, std::mutex* lock)
        : _lines(lines), _lock(lock) {}
    bool close() override { return true; }
    bool re_open() override { return true; }
    void set_layout(ILoggingLayout*) override {}
    ILoggingLayout* get_layout() override { return nullptr; }
    bool write_method(const std::string&) override { return true; }
    void write(const LoggingEvent& event) override {
        std::lock_guard<std::mutex> hold(*_lock);
        _lines->push_back(event.message);
    }

private:
    std::vector<std::string>* _lines;
    std::mutex* _lock;
};

// While it lives, the category writes every record of `level` and above into lines().
class LogCapture {
public:
    LogCapture(const char* category, LoggingPriority::PriorityLevel level)
        : _category(LoggingCategory::get_instance(category)),
          _old_priority(_category.get_priority()) {
        _category.set_priority(level);
        _category.set_logging_output(new CapturedOutput(&_lines, &_lock));
    }
    ~LogCapture() {
        _category.remove_logging_output();
        _category.set_priority(_old_priority);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> hold(_lock);
        return _lines;
    }

private:
    LoggingCategory& _category;
    LoggingPriority::PriorityLevel _old_priority;
    std::mutex _lock;
    std::vector<std::string> _lines;
};

} // namespace Vudaviz::testing
