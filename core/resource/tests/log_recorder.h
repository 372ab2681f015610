#pragma once

// Records what one logging category writes, for the duration of a test.

#include "../../base/tests/log_recording.h"

#include <algorithm>
#include <string>
#include <vector>

namespace test_support {

class LogRecorder : public LogRecording {
public:
    explicit LogRecorder(const char* category, Vudaviz::LoggingPriority::PriorityLevel level =
                                                   Vudaviz::LoggingPriority::TRACE)
        : LogRecording(category, level) {}

    bool contains(const std::string& text) const {
        const std::vector<std::string> all = messages();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
};

} // namespace test_support
