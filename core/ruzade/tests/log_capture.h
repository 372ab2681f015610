#pragma once

#include <crvbase/logging.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records every message of a logging category and its children, down to trace level, for as
// long as it lives.
class LogCapture {
public:
    struct Record {
        Vudaviz::LoggingPriority::PriorityLevel priority;
        std::string message;
    };

    explicit LogCapture(const char* category = "Vudaviz.Core.RuzAde")
        : _category(Vudaviz::LoggingCategory::get_instance(category)),
          _saved_priority(_category.get_priority()), _records(std::make_shared<Records>()) {
        _category.set_logging_output(new Output(_records));
        _category.set_priority(Vudaviz::LoggingPriority::TRACE);
    }
    ~LogCapture() {
        _category.remove_logging_output();
        _category.set_priority(_saved_priority);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Record> records() const {
        std::lock_guard<std::mutex> hold(_records->mutex);
        return _records->list;
    }
    // Messages at the priority that contain the text.
    size_t count(Vudaviz::LoggingPriority::PriorityLevel priority, const std::string& text) const {
        const auto all = records();
        return std::count_if(all.begin(), all.end(), [&](const Record& r) {
            return r.priority == priority && r.message.find(text) != std::string::npos;
        });
    }
    size_t warnings(const std::string& text) const {
        return count(Vudaviz::LoggingPriority::WARN, text);
    }
    size_t traces(const std::string& text) const {
        return count(Vudaviz::LoggingPriority::TRACE, text);
    }
    size_t size() const { return records().size(); }
    void clear() {
        std::lock_guard<std::mutex> hold(_records->mutex);
        _records->list.clear();
    }

private:
    struct Records {
        std::mutex mutex;
        std::vector<Record> list;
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
    Vudaviz::LoggingPriority::PriorityLevel _saved_priority;
    std::shared_ptr<Records> _records;
};
