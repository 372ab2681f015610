#pragma once

#include "../../base/tests/log_recording.h"

#include <algorithm>
#include <string>
#include <vector>

// Records every message of a logging category and its children, down to trace level, for as
// long as it lives.
class LogCapture : public test_support::LogRecording {
public:
    using Record = test_support::LogRecord;

    explicit LogCapture(const char* category = "Vudaviz.Core.RuzAde")
        : LogRecording(category, Vudaviz::LoggingPriority::TRACE) {}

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
};
