#include <crvbase/array.h>
#include <crvbase/flat_functions.h>
#include <crvbase/logging.h>
#include <crvbase/result_code.h>
#include <crvbase/units.h>
#include <crvbase/user_config.h>
#include <crvbase/vizi_snprintf.h>

#include "user_config_lookup.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

using namespace Vudaviz;

namespace {

constexpr unsigned MESSAGE_SIZE = 4000;

struct Message {
    char text[MESSAGE_SIZE];
    Message(const char* format, va_list args) {
        vizi_vsnprintf(text, MESSAGE_SIZE, format, args);
        text[MESSAGE_SIZE - 1] = '\0';
    }
};

LoggingCategory* category_of(const char* name) {
    return name ? &LoggingCategory::get_instance(name) : nullptr;
}

// Copies text and its terminator into a caller's buffer of length characters, the rest
// filled with terminators.
unsigned long copy_out(const std::string& text, char* buffer, unsigned length) {
    if (!buffer)
        return RESULT_INVALID_ARGUMENT;
    if (text.size() + 1 > length)
        return RESULT_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size());
    std::memset(buffer + text.size(), 0, length - text.size());
    return RESULT_SUCCESS;
}

// "<file>:<line>: <message>"
void log_located(LoggingPriority::PriorityLevel level, const char* category, const char* format,
                 const char* file, int line, va_list args) {
    LoggingCategory* target = category_of(category);
    if (!target || !format)
        return;
    const Message message(format, args);
    LoggingCategoryPrefixed prefixed(target, "%s:%d", file ? file : "", line);
    if (level == LoggingPriority::DEBUG)
        prefixed.debug("%s", message.text);
    else
        prefixed.warn("%s", message.text);
}

bool log_plain(LoggingPriority::PriorityLevel level, const char* category, const char* format,
               va_list args) {
    LoggingCategory* target = category_of(category);
    if (!target || !format)
        return false;
    const Message message(format, args);
    return level == LoggingPriority::INFO ? target->info("%s", message.text)
                                          : target->warn("%s", message.text);
}

UnitType unit_type(int kind) {
    return static_cast<UnitType>(kind);
}

} // namespace

extern "C" {

vizi_log_category_t* vizi_log__get_instance(const char* category) {
    return category_of(category);
}

void vizi_log__set_priority(vizi_log_category_t* category, int priority) {
    // A number outside the priority scale names no priority at all.
    if (category && priority >= LoggingPriority::DISABLED && priority <= LoggingPriority::NOT_SET)
        category->set_priority(static_cast<LoggingPriority::PriorityLevel>(priority));
}

void vizi_log__debug(const char* category, const char* format, const char* file, int line, ...) {
    va_list args;
    va_start(args, line);
    log_located(LoggingPriority::DEBUG, category, format, file, line, args);
    va_end(args);
}

void vizi_log__warn(const char* category, const char* format, const char* file, int line, ...) {
    va_list args;
    va_start(args, line);
    log_located(LoggingPriority::WARN, category, format, file, line, args);
    va_end(args);
}

bool vizi_log__info(const char* category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool written = log_plain(LoggingPriority::INFO, category, format, args);
    va_end(args);
    return written;
}

bool vizi_log__io_prof(const char* category, const char* format, ...)
    __attribute__((alias("vizi_log__info")));

bool vizi_log__warn_no_debug(const char* category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool written = log_plain(LoggingPriority::WARN, category, format, args);
    va_end(args);
    return written;
}

unsigned vizi_array__get_size(vizi_array_t* array) {
    return array ? array->size() : 0;
}

unsigned vizi_array__get_capacity(vizi_array_t* array) {
    return array ? array->capacity() : 0;
}

const void* vizi_array__get_data(vizi_array_t* array) {
    return array ? array->data() : nullptr;
}

void vizi_array__set_size(vizi_array_t* array, unsigned n) {
    if (array)
        array->set_size(n);
}

void vizi_array__clear(vizi_array_t* array) {
    if (array)
        array->clear();
}

unsigned long vizi_array__remove(vizi_array_t* array, unsigned index, unsigned count) {
    return array ? array->remove(index, count) : RESULT_INVALID_ARGUMENT;
}

vizi_doublearray_t* vizi_doublearray__create(const double* values, unsigned count) {
    if (!values && count)
        return nullptr;
    std::unique_ptr<DoubleArray> array(new (std::nothrow) DoubleArray());
    if (!array || array->push_back_data(values, count) != RESULT_SUCCESS)
        return nullptr;
    return array.release();
}

void vizi_doublearray__delete(vizi_doublearray_t* array) {
    delete array;
}

double vizi_doublearray__get(vizi_doublearray_t* array, unsigned index) {
    double value = 0.0;
    if (array)
        array->get(index, &value);
    return value;
}

void vizi_doublearray__set(vizi_doublearray_t* array, unsigned index, double value) {
    if (array)
        array->set(index, value);
}

unsigned long vizi_doublearray__push_back(vizi_doublearray_t* array, double value) {
    return array ? array->push_back(value) : RESULT_INVALID_ARGUMENT;
}

const char* vizi_result__get_name(unsigned long code) {
    return result_code_get_name(static_cast<ResultCode>(code));
}

const char* vizi_result__get_description(unsigned long code) {
    return result_code_get_str(static_cast<ResultCode>(code));
}

unsigned long vizi_user_config__set_value(const char* key, const char* value, int flag) {
    return UserConfig::set_user_config(key, value, flag != 0);
}

unsigned long vizi_user_config__get_value(const char* key, char* buffer, unsigned length) {
    std::optional<std::string> value;
    const unsigned long result = UserConfig::look_up_user_config(key, &value);
    if (result != RESULT_SUCCESS)
        return result;
    if (!buffer)
        return RESULT_INVALID_ARGUMENT;
    // Without a user configuration file the buffer keeps the caller's default.
    if (!value)
        return RESULT_SUCCESS;
    return copy_out(*value, buffer, length);
}

unsigned long vizi_units__set_default(int kind, const char* name) {
    if (!name)
        return RESULT_INVALID_ARGUMENT;
    return Units::set_default_units(unit_type(kind), name);
}

unsigned long vizi_units__get_default(int kind, char* buffer, unsigned length) {
    std::string name;
    const unsigned long result = Units::get_default_units(unit_type(kind), &name);
    if (result != RESULT_SUCCESS)
        return result;
    return copy_out(name, buffer, length);
}

unsigned long vizi_units__convert_to_default(int kind, const char* source_units, double value,
                                             double* out) {
    if (!source_units)
        return RESULT_INVALID_ARGUMENT;
    return Units::convert_to_default_units(unit_type(kind), source_units, value, out);
}

unsigned long vizi_units__convert_from_default(int kind, const char* output_units, double value,
                                               double* out) {
    if (!output_units)
        return RESULT_INVALID_ARGUMENT;
    return Units::convert_to_specified_units(unit_type(kind), output_units, value, out);
}

unsigned long vizi_units__convert(int kind, const char* source_units, double value,
                                  const char* output_units, double* out) {
    if (!source_units || !output_units)
        return RESULT_INVALID_ARGUMENT;
    return Units::convert_units(unit_type(kind), source_units, value, output_units, out);
}

char* vizi_win32_basename(char* path) {
    if (!path)
        return nullptr;
    char* last = std::strrchr(path, '\\');
    return last ? last + 1 : path;
}

} // extern "C"
