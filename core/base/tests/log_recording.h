#pragma once

// Records what one logging category writes while it lives; the libraries' tests build their
// log checks on it.

#include <crvbase/logging.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

struct LogRecord {
    Vudaviz::LoggingPriority::PriorityLevel priority;
    std::string message;
};

// The category writes every record of `level` and above here instead of to its own output,
// and gets its output and priority back when this goes.
class LogRecording {
public:
    LogRecording(const char* category, Vudaviz::LoggingPriority::PriorityLevel level)
        : _category(Vudaviz::LoggingCategory::get_instance(category)),
          _old_priority(_category.get_priority()), _records(std::make_shared<Records>()) {
        _category.set_priority(level);
        _category.set_logging_output(new Output(_records));
    }
    ~LogRecording() {
        _category.remove_logging_output();
        _category.set_priority(_old_priority);
    }
    LogRecording(const LogRecording&) = delete;
    LogRecording& operator=(const LogRecording&) = delete;

    std::vector<LogRecord> records() const {
        std::lock_guard<std::mutex> hold(_records->mutex);
        return _records->list;
    }
    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> hold(_records->mutex);
        std::vector<std::string> all;
        all.reserve(_records->list.size());
        for (const LogRecord& r : _records->list)
            all.push_back(r.message);
        return all;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(_records->mutex);
        _records->list.clear();
    }

private:
    // Shared with the output, which the category may keep a little longer than this.
    struct Records {
        std::mutex mutex;
        std::vector<LogRecord> list;
    };

    class Output : public Vudaviz::ILoggingOutput {
    public:
        explicit Output(std::shared_ptr<Records> records) : _records(std::move(records)) {}
        bool close() override { return true; }
        bool re_open() override { return true; }
        void set_layout(Vudaviz::ILoggingLayout* layout) override { delete layout; }
        Vudaviz::ILoggingLayout* get_layout() override { return nullptr; }
        bool write_method(const std::string&) override { return true; }
        void write(const Vudaviz::LoggingEvent& event) override {
            std::lock_guard<std::mutex> hold(_records->mutex);
            _records->list.push_back({event.priority, event.message});
        }

    private:
        std::shared_ptr<Records> _records;
    };

    Vudaviz::LoggingCategory& _category;
    Vudaviz::LoggingPriority::PriorityLevel _old_priority;
    std::shared_ptr<Records> _records;
};

} // namespace test_support
