// Collects the records written to one logging category, for tests that compare messages.
#pragma once

#include "../../base/tests/log_recording.h"

#include <string>
#include <vector>

namespace Vudaviz::testing {

// While it lives, the category writes every record of `level` and above into lines().
class LogCapture : public test_support::LogRecording {
public:
    LogCapture(const char* category, LoggingPriority::PriorityLevel level)
        : LogRecording(category, level) {}
    std::vector<std::string> lines() const { return messages(); }
};

} // namespace Vudaviz::testing
