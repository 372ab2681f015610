#include <crvbase/acquirable.h>
#include <crvbase/logging.h>
#include <crvbase/platform.h>
#include <crvbase/vizi_snprintf.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

namespace Vudaviz {
namespace {

bool read_timestamp_switch() {
    const char* value = std::getenv("VIZI_LOG_TIMESTAMP");
    return value && (strcasecmp(value, "YES") == 0 || strcasecmp(value, "TRUE") == 0);
}

// The process's hierarchy, destroyed when the library is unloaded.
std::unique_ptr<LoggingHierarchy> g_hierarchy;
std::once_flag g_hierarchy_once;

// Outputs are swapped rarely and written often: a record holds this shared while it finds its
// output and writes through it, so an output is never destroyed under a writer.
std::shared_mutex& output_mutex() {
    static std::shared_mutex* const mutex = new std::shared_mutex;
    return *mutex;
}

const int kWrapperBufferSize = 4096;

LoggingPriority::PriorityLevel level_of_word(const std::string& word) {
    static const struct {
        const char* word;
        LoggingPriority::PriorityLevel level;
    } words[] = {
        {"FATAL", LoggingPriority::FATAL},     {"ERROR", LoggingPriority::ERROR},
        {"WARN", LoggingPriority::WARN},       {"INFO", LoggingPriority::INFO},
        {"TRACE", LoggingPriority::TRACE},     {"DEBUG", LoggingPriority::DEBUG},
        {"VERBOSE", LoggingPriority::VERBOSE},
    };
    if (word.empty())
        return LoggingPriority::DEBUG;
    for (const auto& w : words) {
        if (strcasecmp(word.c_str(), w.word) == 0)
            return w.level;
    }
    return LoggingPriority::NOT_SET;
}

std::string lower_case(const char* name) {
    std::string lower = name ? name : "";
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

} // namespace

std::atomic<bool> log_timestamps_enabled{read_timestamp_switch()};

const int LoggingCategory::MAX_CATEGORY_SIZE = 16384;

const char* LoggingPriority::get_priority_name(PriorityLevel level) {
    switch (level) {
    case DISABLED:
        return "<LOGGING DISABLED>";
    case FATAL:
        return "FATAL";
    case ERROR:
        return "ERROR";
    case WARN:
        return "WARN ";
    case INFO:
        return "INFO ";
    case TRACE:
        return "TRACE ";
    case DEBUG:
        return "DEBUG";
    case VERBOSE:
        return "VERBOSE";
    case NOT_SET:
        return "NOT SET";
    }
    return "<NO SUCH PRIORITY>";
}

// ---------------------------------------------------------------- set-up

void LoggingCategory::set_up_hierarchy() {
    // Once per process, also when several threads log first at the same moment.
    std::call_once(g_hierarchy_once, [] {
        g_hierarchy.reset(new (std::nothrow) LoggingHierarchy());
        if (!g_hierarchy || !g_hierarchy->_root) {
            g_hierarchy.reset();
            std::fputs("WARN: Failed to set up logging.\n", stderr);
            return;
        }
        const char* spec = std::getenv("VUDAVIZ_LOG_PRIORITY");
        if (!spec)
            spec = std::getenv("VIZI_LOG_PRIORITY");
        if (!spec)
            return;
        const char* output = std::getenv("VUDAVIZ_LOG_OUTPUT");
        if (!output)
            output = std::getenv("VIZI_LOG_OUTPUT");
        const std::string text = spec;
        std::string category, priority;
        unsigned position = 0;
        while (position != static_cast<unsigned>(std::string::npos)) {
            position = parse_logging_spec(text, position, category, priority);
            if (category.empty())
                break;
            LoggingCategory* cat = g_hierarchy->get_instance(lower_case(category.c_str()));
            if (!cat)
                continue;
            cat->set_priority(level_of_word(priority));
            if (output)
                cat->set_logging_output(new (std::nothrow) FileLoggingOutput(output));
        }
    });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): exported signature, kept by value
unsigned LoggingCategory::parse_logging_spec(std::string spec, unsigned start,
                                             std::string& category, std::string& priority) {
    const unsigned npos = static_cast<unsigned>(std::string::npos);
    category.clear();
    priority.clear();
    if (start >= spec.size())
        return npos;
    const size_t semicolon = spec.find(';', start);
    const size_t comma = spec.find(',', start);
    const size_t category_end = std::min(semicolon, comma);
    category = spec.substr(start, category_end == std::string::npos ? std::string::npos
                                                                    : category_end - start);
    if (comma != std::string::npos && comma < semicolon) {
        priority = spec.substr(comma + 1, semicolon == std::string::npos ? std::string::npos
                                                                         : semicolon - comma - 1);
    }
    if (semicolon == std::string::npos)
        return npos;
    return static_cast<unsigned>(semicolon + 1);
}

LoggingCategory& LoggingCategory::get_instance(const char* name) {
    set_up_hierarchy();
    LoggingCategory* category = nullptr;
    if (g_hierarchy)
        category = g_hierarchy->get_instance(lower_case(name));
    if (!category) {
        // Logging could not be set up: hand out a category that writes nowhere.
        static LoggingCategory* const silent =
            new LoggingCategory("", nullptr, LoggingPriority::DISABLED);
        return *silent;
    }
    return *category;
}

LoggingCategory& LoggingCategory::get_root_category() {
    return get_instance("");
}

void LoggingCategory::set_root_priority(PriorityLevel priority) {
    get_root_category().set_priority(priority);
}

LoggingCategory& vizi_log_category(std::atomic<LoggingCategory*>& cache, const char* name) {
    LoggingCategory* category = cache.load(std::memory_order_acquire);
    if (!category) {
        category = &LoggingCategory::get_instance(name);
        cache.store(category, std::memory_order_release);
    }
    return *category;
}

// ---------------------------------------------------------------- categories

LoggingCategory::LoggingCategory(const std::string& name, LoggingCategory* parent,
                                 PriorityLevel priority)
    : _priority(priority), _parent(parent), _output(nullptr), _name(name) {}

LoggingCategory::~LoggingCategory() {
    delete _output;
}

LoggingCategory::PriorityLevel LoggingCategory::get_priority() const {
    return _priority;
}
void LoggingCategory::set_priority(PriorityLevel priority) {
    _priority = priority;
}
bool LoggingCategory::logging_enabled() const {
    return _priority != LoggingPriority::DISABLED;
}
bool LoggingCategory::logging_disabled() const {
    return _priority == LoggingPriority::DISABLED;
}
const char* LoggingCategory::get_category_name() const {
    return _name.c_str();
}

LoggingCategory::PriorityLevel LoggingCategory::granted_priority() const {
    const LoggingCategory* category = this;
    while (true) {
        const PriorityLevel own = category->_priority;
        if (own != LoggingPriority::NOT_SET)
            return own;
        if (!category->_parent)
            break;
        category = category->_parent;
    }
    const_cast<LoggingCategory*>(category)->log_write_helper("<ROOT CATEGORY NOT SET>",
                                                             LoggingPriority::NOT_SET, nullptr, 0);
    return LoggingPriority::_default_priority;
}

LoggingCategory::PriorityLevel LoggingCategory::effective_priority() const {
    return granted_priority();
}

const char* LoggingCategory::get_granted_priority_name() const {
    return LoggingPriority::get_priority_name(granted_priority());
}

bool LoggingCategory::priority_satisfied(PriorityLevel level) const {
    return granted_priority() >= level;
}
bool LoggingCategory::fatal_enabled() const {
    return priority_satisfied(LoggingPriority::FATAL);
}
bool LoggingCategory::error_enabled() const {
    return priority_satisfied(LoggingPriority::ERROR);
}
bool LoggingCategory::warn_enabled() const {
    return priority_satisfied(LoggingPriority::WARN);
}
bool LoggingCategory::info_enabled() const {
    return priority_satisfied(LoggingPriority::INFO);
}
bool LoggingCategory::trace_enabled() const {
    return priority_satisfied(LoggingPriority::TRACE);
}
bool LoggingCategory::debug_enabled() const {
    return priority_satisfied(LoggingPriority::DEBUG);
}
bool LoggingCategory::verbose_enabled() const {
    return priority_satisfied(LoggingPriority::VERBOSE);
}

void LoggingCategory::set_logging_output(ILoggingOutput* output) {
    if (!output) {
        output = new (std::nothrow) LoggingOutputImpl(nullptr);
        if (!output)
            return;
    }
    std::unique_lock<std::shared_mutex> guard(output_mutex());
    if (output != _output) {
        delete _output;
        _output = output;
    }
}

ILoggingOutput* LoggingCategory::get_logging_output() const {
    for (const LoggingCategory* category = this; category; category = category->_parent) {
        if (category->_output)
            return category->_output;
    }
    return nullptr;
}

void LoggingCategory::remove_logging_output() {
    std::unique_lock<std::shared_mutex> guard(output_mutex());
    delete _output;
    _output = nullptr;
}

bool LoggingCategory::log_write(PriorityLevel level, const char* file, int line, const char* format,
                                va_list args) {
    std::vector<char> message(static_cast<size_t>(MAX_CATEGORY_SIZE));
    vizi_vsnprintf(message.data(), static_cast<unsigned>(message.size()), format, args);
    message.back() = '\0';
    return log_write_helper(message.data(), level, file, line);
}

bool LoggingCategory::log_write_helper(const char* message, PriorityLevel level, const char* file,
                                       int line) {
    const LoggingEvent event(_name, message, level, file, line);
    std::shared_lock<std::shared_mutex> guard(output_mutex());
    ILoggingOutput* output = get_logging_output();
    if (output)
        output->write(event);
    return true;
}

bool LoggingCategory::log_level(PriorityLevel level, const char* format, va_list args) {
    // Nothing is formatted before the level is known to pass.
    if (effective_priority() < level)
        return false;
    log_write(level, nullptr, 0, format, args);
    return true;
}

#define VIZI_CATEGORY_LEVEL(method, LEVEL)                                                         \
    bool LoggingCategory::method(const char* format, ...) {                                        \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        const bool written = log_level(LoggingPriority::LEVEL, format, args);                      \
        va_end(args);                                                                              \
        return written;                                                                            \
    }
VIZI_CATEGORY_LEVEL(fatal, FATAL)
VIZI_CATEGORY_LEVEL(error, ERROR)
VIZI_CATEGORY_LEVEL(warn, WARN)
VIZI_CATEGORY_LEVEL(info, INFO)
VIZI_CATEGORY_LEVEL(debug, DEBUG)
VIZI_CATEGORY_LEVEL(trace, TRACE)
VIZI_CATEGORY_LEVEL(verbose, VERBOSE)
#undef VIZI_CATEGORY_LEVEL

// ---------------------------------------------------------------- hierarchy

LoggingHierarchy::LoggingHierarchy() : _root(nullptr), _mutex(Platform::create_mutex(true)) {
    _root = new (std::nothrow) LoggingCategory("", nullptr, LoggingPriority::_default_priority);
    if (_root)
        _root->set_logging_output(nullptr);
}

LoggingHierarchy::~LoggingHierarchy() {
    clear_all();
    delete _root;
    delete _mutex;
}

LoggingCategory* LoggingHierarchy::find_category(const std::string& name) {
    auto it = _map.find(name);
    return it == _map.end() ? nullptr : it->second;
}

LoggingCategory* LoggingHierarchy::nearest_parent(const std::string& name) {
    std::string prefix = name;
    size_t dot;
    while ((dot = prefix.rfind('.')) != std::string::npos) {
        prefix.erase(dot);
        if (LoggingCategory* found = find_category(prefix))
            return found;
    }
    return _root;
}

LoggingCategory* LoggingHierarchy::get_instance(const std::string& name) {
    if (!_root)
        return nullptr;
    std::unique_ptr<AcquirableLock> lock;
    if (_mutex)
        lock = std::make_unique<AcquirableLock>(*_mutex);
    if (LoggingCategory* found = find_category(name))
        return found;
    LoggingCategory* category = _root;
    if (!name.empty()) {
        category = new (std::nothrow)
            LoggingCategory(name, nearest_parent(name), LoggingPriority::NOT_SET);
        if (!category)
            return nullptr;
    }
    _map[name] = category;
    return category;
}

LoggingCategory& LoggingHierarchy::get_value(const std::string& name) {
    return *find_category(name);
}

LoggingCategory& LoggingHierarchy::get_root_category() {
    return *_root;
}

void LoggingHierarchy::clear_all() {
    std::unique_ptr<AcquirableLock> lock;
    if (_mutex)
        lock = std::make_unique<AcquirableLock>(*_mutex);
    for (auto& entry : _map) {
        if (entry.second != _root)
            delete entry.second;
    }
    _map.clear();
}

// ---------------------------------------------------------------- wrappers

LoggingCategoryWrapper::~LoggingCategoryWrapper() {
    delete[] _text;
}

void LoggingCategoryWrapper::set_text_copy(const char* text) {
    delete[] _text;
    const size_t length = std::strlen(text);
    _text = new (std::nothrow) char[length + 1];
    if (_text)
        std::memcpy(_text, text, length + 1);
}

void LoggingCategoryWrapper::set_text(const char* format, va_list args) {
    char buffer[kWrapperBufferSize];
    vizi_vsnprintf(buffer, sizeof buffer, format, args);
    buffer[sizeof buffer - 1] = '\0';
    set_text_copy(buffer);
}

bool LoggingCategoryWrapper::forward(LoggingPriority::PriorityLevel level, const char* format,
                                     va_list args) {
    if (!_category)
        return false;
    char message[kWrapperBufferSize];
    vizi_vsnprintf(message, sizeof message, format, args);
    message[sizeof message - 1] = '\0';
    return emit(level, message);
}

bool LoggingCategoryWrapper::write(LoggingPriority::PriorityLevel level, const char* format,
                                   const char* a, const char* b) {
    switch (level) {
    case LoggingPriority::FATAL:
        return _category->fatal(format, a, b);
    case LoggingPriority::ERROR:
        return _category->error(format, a, b);
    case LoggingPriority::WARN:
        return _category->warn(format, a, b);
    case LoggingPriority::INFO:
        return _category->info(format, a, b);
    case LoggingPriority::DEBUG:
        return _category->debug(format, a, b);
    case LoggingPriority::TRACE:
        return _category->trace(format, a, b);
    default:
        return _category->verbose(format, a, b);
    }
}

#define VIZI_WRAPPER_LEVEL(method, LEVEL)                                                          \
    bool LoggingCategoryWrapper::method(const char* format, ...) {                                 \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        const bool written = forward(LoggingPriority::LEVEL, format, args);                        \
        va_end(args);                                                                              \
        return written;                                                                            \
    }
VIZI_WRAPPER_LEVEL(fatal, FATAL)
VIZI_WRAPPER_LEVEL(error, ERROR)
VIZI_WRAPPER_LEVEL(warn, WARN)
VIZI_WRAPPER_LEVEL(info, INFO)
VIZI_WRAPPER_LEVEL(debug, DEBUG)
VIZI_WRAPPER_LEVEL(trace, TRACE)
VIZI_WRAPPER_LEVEL(verbose, VERBOSE)
#undef VIZI_WRAPPER_LEVEL

LoggingCategoryPrefixed::LoggingCategoryPrefixed(LoggingCategory* category, const char* format, ...)
    : LoggingCategoryWrapper(category) {
    va_list args;
    va_start(args, format);
    set_text(format, args);
    va_end(args);
}

bool LoggingCategoryPrefixed::emit(LoggingPriority::PriorityLevel level, const char* message) {
    return write(level, "%s: %s", _text ? _text : "", message);
}

LoggingCategoryPostfixed::LoggingCategoryPostfixed(LoggingCategory* category)
    : LoggingCategoryWrapper(category) {
    const char* name = category ? category->get_category_name() : "";
    const char* dot = std::strrchr(name, '.');
    set_text_copy(dot ? dot + 1 : name);
}

LoggingCategoryPostfixed::LoggingCategoryPostfixed(LoggingCategory* category, const char* format,
                                                   ...)
    : LoggingCategoryWrapper(category) {
    va_list args;
    va_start(args, format);
    set_text(format, args);
    va_end(args);
}

bool LoggingCategoryPostfixed::emit(LoggingPriority::PriorityLevel level, const char* message) {
    const char* postfix = _text ? _text : "";
    if (!log_timestamps_enabled)
        return write(level, "%s [%s]", message, postfix);
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamped[kWrapperBufferSize + 16];
    std::snprintf(stamped, sizeof stamped, "%02d:%02d:%02d  %s", local.tm_hour, local.tm_min,
                  local.tm_sec, message);
    return write(level, "%s [%s]", stamped, postfix);
}

} // namespace Vudaviz
