#pragma once

namespace Vudaviz {

class CRVBASE_API LoggingPriority {
public:
    // Larger is more verbose; a category granted P writes records of level L when P >= L.
    enum PriorityLevel {
        DISABLED = 0,
        FATAL = 100,
        ERROR = 200,
        WARN = 300,
        INFO = 400,
        TRACE = 450,
        DEBUG = 500,
        VERBOSE = 600,
        NOT_SET = 1000,
    };
    static const PriorityLevel _default_priority = INFO;

    static const char* get_priority_name(PriorityLevel level);
};

} // namespace Vudaviz
