#include <crvbase/configuration.h>
#include <crvbase/platform.h>

#include "number_text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace Vudaviz {

VIZI_LOG_DEFINE(Configuration, "Vudaviz.Core.Base.Configuration")

namespace {

constexpr size_t MAX_KEY_NAME = 1012;

IMutex* class_mutex() {
    static std::unique_ptr<IMutex> mutex(Platform::create_mutex(true));
    return mutex.get();
}

class ClassLock {
public:
    ClassLock() {
        if (IMutex* mutex = class_mutex()) {
            _lock.emplace(*mutex);
            _held = _lock->is_held();
        }
    }
    bool held() const { return _held; }

private:
    std::optional<AcquirableLock> _lock;
    bool _held = false;
};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool starts_number(char c) {
    return c == '-' || is_digit(c);
}

// One "name[:index]" step of a path.
struct PathStep {
    std::string name;
    long index = 0;
    bool has_index = false;
    const char* rest = nullptr; // what follows the step's separator, or null at the end
};

PathStep read_step(const char* p) {
    PathStep step;
    while (is_separator(*p))
        ++p;
    while (*p && !is_separator(*p) && *p != ':')
        step.name += *p++;
    if (*p == ':') {
        step.has_index = true;
        char* end = nullptr;
        step.index = std::strtol(p + 1, &end, 10);
        p = end;
        if (!is_separator(*p))
            return step; // anything else after the index ends the path
    }
    if (is_separator(*p))
        step.rest = p + 1;
    return step;
}

} // namespace

Configuration::Configuration(IConfigSource& source)
    : _source(source), _config_root(IConfigSource::CONFIG_ROOT_NONE) {
    class_mutex();
}

Configuration::~Configuration() = default;

unsigned long Configuration::init_source(const char* file_name) {
    ClassLock lock;
    if (!lock.held()) {
        VIZI_LOG(Configuration).warn("internal error: acquisition error");
        return RESULT_ACQUISITION_ERROR;
    }
    const unsigned long result = _source.init_source(file_name);
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Configuration)
            .warn("Failed to initialize source '%s'", file_name ? file_name : "(null)");
        _config_root = IConfigSource::CONFIG_ROOT_NONE;
        return result;
    }
    _config_root = _source.get_config_root();
    return RESULT_SUCCESS;
}

unsigned long Configuration::init_source(IConfigSource::ConfigRoot root, const char* search_path) {
    ClassLock lock;
    if (!lock.held()) {
        VIZI_LOG(Configuration).warn("internal error: acquisition error");
        return RESULT_ACQUISITION_ERROR;
    }
    _config_root = root;
    const unsigned long result = _source.init_source(root, search_path);
    if (result != RESULT_SUCCESS)
        VIZI_LOG(Configuration)
            .warn("Failed to initialize source: %s", result_code_get_str(ResultCode(result)));
    return result;
}

unsigned long Configuration::commit() {
    return _source.commit();
}

const void* Configuration::find_repository_key(const char* name, const void*) const {
    return _source.open_repository(name);
}

const void* Configuration::find_key(const char* path) const {
    return find_key(nullptr, path);
}

const void* Configuration::find_key(const void* key, const char* path) const {
    ClassLock lock;
    if (!lock.held())
        return nullptr;
    return find_sub_key(key, path);
}

const void* Configuration::find_sub_key(const void* key, const char* path) const {
    while (path && *path) {
        const PathStep step = read_step(path);
        std::string name;
        const void* child =
            key ? _source.find_first(key, &name) : _source.find_first(nullptr, &name);
        long count = 0;
        const long wanted = step.index < 0 ? 0 : step.index;
        for (; child; child = key ? _source.find_next(child, &name) : nullptr) {
            if (!step.name.empty() && name != step.name)
                continue;
            if (count++ == wanted)
                break;
        }
        if (!child)
            return nullptr;
        key = child;
        path = step.rest;
    }
    return key;
}

const void* Configuration::create_sub_key(const void* parent, const char* name, bool commit) {
    if (!name)
        return nullptr;
    std::string text(name, strnlen(name, MAX_KEY_NAME));
    if (!parent) {
        VIZI_LOG(Configuration).warn("Can't create new root key");
        return nullptr;
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return _source.create_key(parent, text.c_str(), commit);
    const long index = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    text.resize(colon);
    if (index < 0)
        return nullptr;
    const void* child = nullptr;
    for (long i = 0; i <= index; ++i) {
        child = _source.find_indexed_sub_key(parent, text.c_str(), int(i));
        if (!child)
            child = _source.create_key(parent, text.c_str(), commit);
        if (!child)
            return nullptr;
    }
    return child;
}

const void* Configuration::create_key(const char* path) {
    if (!path)
        return nullptr;
    // Held for the whole walk, so that two threads never both add the same missing key.
    ClassLock lock;
    if (!lock.held())
        return nullptr;
    const void* key = nullptr;
    const char* p = path;
    while (p) {
        const PathStep step = read_step(p);
        if (step.name.empty() && !step.has_index)
            break;
        const char* step_end = step.rest ? step.rest - 1 : p + std::strlen(p);
        const std::string text(p, step_end);
        const bool last = !step.rest || read_step(step.rest).name.empty();
        const void* found = find_sub_key(key, text.c_str());
        if (found && (!last || !step.has_index)) {
            key = found;
        } else {
            std::string name = step.name;
            if (step.has_index)
                name += ":" + std::to_string(step.index);
            key = create_sub_key(key, name.c_str(), true);
            if (!key)
                return nullptr;
        }
        if (last)
            break;
        p = step.rest;
    }
    return key;
}

unsigned long Configuration::delete_key(const void* key) {
    if (!key)
        return RESULT_INVALID_ARGUMENT;
    return _source.delete_key(key);
}

unsigned long Configuration::delete_key(const char* path) {
    if (!path)
        return RESULT_INVALID_ARGUMENT;
    const void* key = find_key(path);
    return key ? _source.delete_key(key) : RESULT_INVALID_ARGUMENT;
}

unsigned long Configuration::delete_key(const void* key, const char* path) {
    if (!key || !path)
        return RESULT_INVALID_ARGUMENT;
    const void* found = find_key(key, path);
    return found ? _source.delete_key(found) : RESULT_INVALID_ARGUMENT;
}

const void* Configuration::find_value(const void* key, const char* path, const char* value_name,
                                      std::string* data) const {
    if (path) {
        key = find_key(key, path);
        if (!key)
            return nullptr;
    } else if (!key) {
        return nullptr;
    }
    std::string name;
    std::string text;
    const void* value = _source.find_first_value(key, &name, &text);
    if (value_name) {
        while (value && name != value_name)
            value = _source.find_next_value(value, &name, &text);
    }
    if (value && data)
        *data = text;
    return value;
}

unsigned long Configuration::get_value(const void* key, const char* path, const char* value_name,
                                       std::string* out) const {
    std::string text;
    if (!find_value(key, path, value_name, &text))
        return RESULT_NOT_FOUND;
    if (out)
        *out = text;
    return RESULT_SUCCESS;
}

namespace {

template <class T>
unsigned long read_number(const Configuration& config, const void* key, const char* path,
                          const char* value_name, T* out) {
    std::string text;
    const unsigned long found = config.get_value(key, path, value_name, &text);
    if (found != RESULT_SUCCESS)
        return found;
    T value{};
    const unsigned long result = number_text::parse(text.c_str(), &value);
    if (result == RESULT_SUCCESS && out)
        *out = value;
    return result;
}

} // namespace

unsigned long Configuration::get_value(const void* key, const char* path, const char* value_name,
                                       double* out) const {
    return read_number(*this, key, path, value_name, out);
}

unsigned long Configuration::get_value(const void* key, const char* path, const char* value_name,
                                       long* out) const {
    return read_number(*this, key, path, value_name, out);
}

unsigned long Configuration::get_value(const void* key, const char* path, const char* value_name,
                                       unsigned long* out) const {
    return read_number(*this, key, path, value_name, out);
}

unsigned long Configuration::get_value(const char* path, const char* value_name,
                                       std::string* out) const {
    if (!path)
        return RESULT_NOT_FOUND;
    return get_value(nullptr, path, value_name, out);
}

unsigned long Configuration::get_value(const char* path, const char* value_name,
                                       double* out) const {
    if (!path)
        return RESULT_NOT_FOUND;
    return get_value(nullptr, path, value_name, out);
}

unsigned long Configuration::get_value(const char* path, const char* value_name, long* out) const {
    if (!path)
        return RESULT_NOT_FOUND;
    return get_value(nullptr, path, value_name, out);
}

unsigned long Configuration::get_value(const char* path, const char* value_name,
                                       unsigned long* out) const {
    if (!path)
        return RESULT_NOT_FOUND;
    return get_value(nullptr, path, value_name, out);
}

unsigned long Configuration::set_value(const void* key, const char* path, const char* value_name,
                                       const char* data, bool commit) {
    if (path)
        key = find_key(key, path);
    if (!key)
        return RESULT_NOT_FOUND;
    return _source.set_value(key, value_name, data, commit);
}

unsigned long Configuration::set_value(const void* key, const char* path, const char* value_name,
                                       double value, bool commit) {
    return set_value(key, path, value_name, number_text::format(value).c_str(), commit);
}

unsigned long Configuration::set_value(const void* key, const char* path, const char* value_name,
                                       long value, bool commit) {
    return set_value(key, path, value_name, number_text::format(value).c_str(), commit);
}

unsigned long Configuration::set_value(const void* key, const char* path, const char* value_name,
                                       unsigned long value, bool commit) {
    return set_value(key, path, value_name, number_text::format(value).c_str(), commit);
}

unsigned long Configuration::set_value(const void* key, const char* path, const char* value_name,
                                       int value, bool commit) {
    return set_value(key, path, value_name, long(value), commit);
}

unsigned long Configuration::set_value(const char* path, const char* value_name, const char* data,
                                       bool commit) {
    const void* key = path ? find_key(path) : nullptr;
    if (!key) {
        VIZI_LOG(Configuration).warn("Can't find key '%s'", path ? path : "(null)");
        return RESULT_NOT_FOUND;
    }
    return _source.set_value(key, value_name, data, commit);
}

unsigned long Configuration::set_value(const char* path, const char* value_name, double value,
                                       bool commit) {
    return set_value(path, value_name, number_text::format(value).c_str(), commit);
}

unsigned long Configuration::set_value(const char* path, const char* value_name, long value,
                                       bool commit) {
    return set_value(path, value_name, number_text::format(value).c_str(), commit);
}

unsigned long Configuration::set_value(const char* path, const char* value_name,
                                       unsigned long value, bool commit) {
    return set_value(path, value_name, number_text::format(value).c_str(), commit);
}

unsigned long Configuration::set_value(const char* path, const char* value_name, int value,
                                       bool commit) {
    return set_value(path, value_name, long(value), commit);
}

unsigned long Configuration::delete_value(const void* key, const char* value_name) {
    if (!key || !value_name)
        return RESULT_INVALID_ARGUMENT;
    const void* value = find_value(key, nullptr, value_name, nullptr);
    if (!value)
        return RESULT_NOT_FOUND;
    return _source.delete_value(value);
}

unsigned long Configuration::delete_value(const char* path, const char* value_name) {
    if (!path || !value_name)
        return RESULT_INVALID_ARGUMENT;
    const void* key = find_key(path);
    return key ? delete_value(key, value_name) : RESULT_INVALID_ARGUMENT;
}

unsigned long Configuration::delete_value(const void* key, const char* path,
                                          const char* value_name) {
    if (!key || !path || !value_name)
        return RESULT_INVALID_ARGUMENT;
    const void* found = find_key(key, path);
    return found ? delete_value(found, value_name) : RESULT_INVALID_ARGUMENT;
}

unsigned long Configuration::get_series(const void* key, const char* path, const char* value_name,
                                        long* values, unsigned* count) const {
    if (!key || !value_name || !values || !count)
        return RESULT_INVALID_ARGUMENT;
    std::string text;
    const unsigned long result = get_value(key, path, value_name, &text);
    if (result != RESULT_SUCCESS)
        return result;
    return parse_long_series(text.c_str(), values, count);
}

unsigned long Configuration::get_series(const char* path, const char* value_name, long* values,
                                        unsigned* count) const {
    if (!path || !value_name || !values || !count)
        return RESULT_INVALID_ARGUMENT;
    std::string text;
    const unsigned long result = get_value(nullptr, path, value_name, &text);
    if (result != RESULT_SUCCESS)
        return result;
    return parse_long_series(text.c_str(), values, count);
}

unsigned long Configuration::parse_long_series(const char* text, long* values, unsigned* count) {
    if (!text || !values || !count)
        return RESULT_INVALID_ARGUMENT;
    const unsigned room = *count;
    unsigned stored = 0;
    auto skip_to = [](const char* p, bool stop_at_colon) {
        while (*p && !starts_number(*p) && !(stop_at_colon && *p == ':'))
            ++p;
        return p;
    };
    // Reads a number at p; null when p holds a lone "-".
    auto read = [](const char* p, long* out) -> const char* {
        char* end = nullptr;
        *out = std::strtol(p, &end, 10);
        return end == p ? nullptr : end;
    };
    const char* p = skip_to(text, false);
    while (*p && stored < room) {
        long first = 0;
        const char* after = read(p, &first);
        if (!after) {
            p = skip_to(p + 1, false);
            continue;
        }
        p = skip_to(after, true);
        if (*p != ':') {
            values[stored++] = first;
            continue;
        }
        p = skip_to(p + 1, true);
        long last = 0;
        after = starts_number(*p) ? read(p, &last) : nullptr;
        if (!after) {
            p = skip_to(p, false);
            continue;
        }
        const long step = first <= last ? 1 : -1;
        for (long v = first; stored < room; v += step) {
            values[stored++] = v;
            if (v == last)
                break;
        }
        p = skip_to(after, false);
    }
    *count = stored;
    return RESULT_SUCCESS;
}

const void* Configuration::find_key_with_value(const char* path, const char* value_name,
                                               const char* value) const {
    ClassLock lock;
    if (!lock.held())
        return nullptr;
    const void* key = path ? find_sub_key(nullptr, path) : nullptr;
    if (!key) {
        VIZI_LOG(Configuration).warn("Can't find key '%s'", path ? path : "(null)");
        return nullptr;
    }
    return find_indexed_key_with_value(key, 0, value_name, value);
}

const void* Configuration::find_key_with_value(const void* key, const char* path,
                                               const char* value_name, const char* value) const {
    ClassLock lock;
    if (!lock.held())
        return nullptr;
    const void* found = find_sub_key(key, path);
    if (!found)
        return nullptr;
    return find_indexed_key_with_value(found, 0, value_name, value);
}

const void* Configuration::find_indexed_key_with_value(const void* key, int index,
                                                       const char* value_name,
                                                       const char* value) const {
    std::string key_name;
    if (!key || !_source.get_key_name(key, &key_name)) {
        VIZI_LOG(Configuration).warn("Failure in find_indexed_key_with_value");
        return nullptr;
    }
    if (!value)
        return nullptr;
    int count = 0;
    for (const void* sibling = key; sibling;) {
        std::string text;
        if (find_value(sibling, nullptr, value_name, &text) && text == value) {
            if (count++ == index)
                return sibling;
        }
        std::string name;
        do {
            sibling = _source.find_next(sibling, &name);
        } while (sibling && name != key_name);
    }
    return nullptr;
}

} // namespace Vudaviz
