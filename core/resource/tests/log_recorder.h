#pragma once

// Records what one logging category writes, for the duration of a test.

#include <crvbase/logging.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class LogRecorder {
public:
    explicit LogRecorder(const char* category, Vudaviz::LoggingPriority::PriorityLevel level =
                                                   Vudaviz::LoggingPriority::TRACE)
        : _category(Vudaviz::LoggingCategory::get_instance(category)),
          _old_priority(_category.get_priority()) {
        _category.set_priority(level);
        _category.set_logging_output(new Output(this));
    }
    ~LogRecorder() {
        _category.remove_logging_output();
        _category.set_priority(_old_priority);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _messages;
    }
    bool contains(const std::string& text) const {
        const std::vector<std::string> all = messages();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _messages.clear();
    }

private:
    class Output : public Vudaviz::ILoggingOutput {
    public:
        explicit Output(LogRecorder* owner) : _owner(owner) {}
        bool close() override { return true; }
        bool re_open() override { return true; }
        void set_layout(Vudaviz::ILoggingLayout* layout) override { delete layout; }
        Vudaviz::ILoggingLayout* get_layout() override { return nullptr; }
        bool write_method(const std::string&) override { return true; }
        void write(const Vudaviz::LoggingEvent& event) override {
            std::lock_guard<std::mutex> lock(_owner->_mutex);
            _owner->_messages.push_back(event.message);
        }

    private:
        LogRecorder* _owner;
    };

    Vudaviz::LoggingCategory& _category;
    Vudaviz::LoggingPriority::PriorityLevel _old_priority;
    mutable std::mutex _mutex;
    std::vector<std::string> _messages;
};

} // namespace test_support
