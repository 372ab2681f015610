#pragma once

#include <crvbase/logging_output.h>
#include <crvbase/logging_priority.h>

#include <atomic>
#include <cstdarg>
#include <map>
#include <memory>
#include <string>

#define VIZI_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

namespace Vudaviz {

class LoggingHierarchy;
class IMutex;

// A named logger. Categories form a tree by their dotted names; a category without a priority
// of its own takes that of its nearest ancestor. Made only by the hierarchy.
class CRVBASE_API LoggingCategory {
public:
    using PriorityLevel = LoggingPriority::PriorityLevel;

    // Size of the buffer a record's message is formatted into, terminator included.
    static const int MAX_CATEGORY_SIZE;

    static LoggingCategory& get_instance(const char* name);
    static LoggingCategory& get_root_category();
    static void set_root_priority(PriorityLevel priority);
    // Cuts the next "category[,priority]" entry of a ";"-separated spec; returns the position
    // after the entry's ";" or std::string::npos.
    static unsigned parse_logging_spec(std::string spec, unsigned start, std::string& category,
                                       std::string& priority);

    bool fatal(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool error(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool warn(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool info(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool debug(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool trace(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool verbose(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);

    bool fatal_enabled() const;
    bool error_enabled() const;
    bool warn_enabled() const;
    bool info_enabled() const;
    bool trace_enabled() const;
    bool debug_enabled() const;
    bool verbose_enabled() const;
    bool priority_satisfied(PriorityLevel level) const;

    // The category's own priority field, without inheritance.
    bool logging_enabled() const;
    bool logging_disabled() const;
    PriorityLevel get_priority() const;
    void set_priority(PriorityLevel priority);

    // The effective priority: the first one set on the way to the root.
    PriorityLevel granted_priority() const;
    const char* get_granted_priority_name() const;
    const char* get_category_name() const;

    // Takes ownership; null means a new standard-error output with the default layout.
    void set_logging_output(ILoggingOutput* output);
    // The own output, else the nearest ancestor's, else null.
    ILoggingOutput* get_logging_output() const;
    void remove_logging_output();

    LoggingCategory(const LoggingCategory&) = delete;
    LoggingCategory& operator=(const LoggingCategory&) = delete;
    ~LoggingCategory();

protected:
    LoggingCategory(const std::string& name, LoggingCategory* parent, PriorityLevel priority);
    bool log_write(PriorityLevel level, const char* file, int line, const char* format,
                   va_list args);

private:
    friend class LoggingHierarchy;

    static void set_up_hierarchy();
    bool log_write_helper(const char* message, PriorityLevel level, const char* file, int line);
    PriorityLevel effective_priority() const;
    bool log_level(PriorityLevel level, const char* format, va_list args);

    std::atomic<PriorityLevel> _priority;
    LoggingCategory* _parent;
    ILoggingOutput* _output;
    std::string _name;
};

// The process's tree of categories by lower-case name.
class CRVBASE_API LoggingHierarchy {
public:
    LoggingHierarchy();
    LoggingHierarchy(const LoggingHierarchy&) = delete;
    LoggingHierarchy& operator=(const LoggingHierarchy&) = delete;
    ~LoggingHierarchy();

    // Null when the hierarchy has no root or the category cannot be made.
    LoggingCategory* get_instance(const std::string& name);
    // The category registered under exactly that name, which must be registered.
    LoggingCategory& get_value(const std::string& name);
    LoggingCategory& get_root_category();
    void clear_all();

private:
    friend class LoggingCategory;

    LoggingCategory* find_category(const std::string& name);
    LoggingCategory* nearest_parent(const std::string& name);

    std::map<std::string, LoggingCategory*> _map;
    LoggingCategory* _root;
    IMutex* _mutex;
};

// The seven output calls shared by the two wrappers: each formats its message (cut to 4095
// characters) and hands it to the wrapper's emit.
class CRVBASE_API LoggingCategoryWrapper {
public:
    LoggingCategoryWrapper(const LoggingCategoryWrapper&) = delete;
    LoggingCategoryWrapper& operator=(const LoggingCategoryWrapper&) = delete;
    virtual ~LoggingCategoryWrapper();

    bool fatal(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool error(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool warn(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool info(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool debug(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool trace(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);
    bool verbose(const char* format, ...) VIZI_PRINTF_FORMAT(2, 3);

protected:
    explicit LoggingCategoryWrapper(LoggingCategory* category) : _category(category) {}
    // Keeps a copy of the formatted text (cut to 4095 characters).
    void set_text(const char* format, va_list args);
    void set_text_copy(const char* text);
    virtual bool emit(LoggingPriority::PriorityLevel level, const char* message) = 0;
    // Writes "<a><b><c>" at the level through the category.
    bool write(LoggingPriority::PriorityLevel level, const char* format, const char* a,
               const char* b);

    LoggingCategory* _category;
    char* _text = nullptr;

private:
    bool forward(LoggingPriority::PriorityLevel level, const char* format, va_list args);
};

// Writes "<prefix>: <message>" through a category.
class CRVBASE_API LoggingCategoryPrefixed : public LoggingCategoryWrapper {
public:
    LoggingCategoryPrefixed(LoggingCategory* category, const char* format, ...)
        VIZI_PRINTF_FORMAT(3, 4);

protected:
    bool emit(LoggingPriority::PriorityLevel level, const char* message) override;
};

// Writes "<message> [<postfix>]" (with "hh:mm:ss  " in front when time stamps are on).
class CRVBASE_API LoggingCategoryPostfixed : public LoggingCategoryWrapper {
public:
    // The postfix is the category's name after its last ".".
    explicit LoggingCategoryPostfixed(LoggingCategory* category);
    LoggingCategoryPostfixed(LoggingCategory* category, const char* format, ...)
        VIZI_PRINTF_FORMAT(3, 4);

protected:
    bool emit(LoggingPriority::PriorityLevel level, const char* message) override;
};

// Whether LoggingCategoryPostfixed puts the wall-clock time in front of its records; set once
// when the library loads from VIZI_LOG_TIMESTAMP ("YES" or "TRUE", any case).
CRVBASE_API extern std::atomic<bool> log_timestamps_enabled;

// Looks a category up once and keeps it in `cache`; safe when several threads ask first.
CRVBASE_API LoggingCategory& vizi_log_category(std::atomic<LoggingCategory*>& cache,
                                               const char* name);

} // namespace Vudaviz

// A class that logs holds two static members named after it:
//   class Image { VIZI_LOG_DECLARE(Image) ... };
//   VIZI_LOG_DEFINE(Image, "Vudaviz.Core.Resource.Image")       (in the .cpp)
//   VIZI_LOG(Image).warn("...");                                 (category fetched on first use)
#define VIZI_LOG_DECLARE(Class)                                                                    \
    static std::atomic<::Vudaviz::LoggingCategory*> Class##__vizi_log;                             \
    static const char* const Class##__vizi_log_category_name;
#define VIZI_LOG_DEFINE(Class, name)                                                               \
    std::atomic<::Vudaviz::LoggingCategory*> Class::Class##__vizi_log{nullptr};                    \
    const char* const Class::Class##__vizi_log_category_name = name;
#define VIZI_LOG(Class)                                                                            \
    ::Vudaviz::vizi_log_category(Class##__vizi_log, Class##__vizi_log_category_name)
