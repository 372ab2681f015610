#pragma once

// Plain functions with unmangled names over the base library's logging, arrays, result codes,
// user configuration and units, for callers that cannot use its classes. Usable from C.

#ifdef __cplusplus
namespace Vudaviz {
class LoggingCategory;
class Array;
class DoubleArray;
} // namespace Vudaviz
typedef Vudaviz::LoggingCategory vizi_log_category_t;
typedef Vudaviz::Array vizi_array_t;
typedef Vudaviz::DoubleArray vizi_doublearray_t;
extern "C" {
#else
#include <stdbool.h>
typedef struct vizi_log_category vizi_log_category_t;
typedef struct vizi_array vizi_array_t;
typedef struct vizi_doublearray vizi_doublearray_t;
#endif

// Messages are formatted into 4000 characters (longer ones are cut) and then logged.
CRVBASE_API vizi_log_category_t* vizi_log__get_instance(const char* category);
CRVBASE_API void vizi_log__set_priority(vizi_log_category_t* category, int priority);
// "<file>:<line>: <message>" at debug or warning priority.
CRVBASE_API void vizi_log__debug(const char* category, const char* format, const char* file,
                                 int line, ...) __attribute__((format(printf, 2, 5)));
CRVBASE_API void vizi_log__warn(const char* category, const char* format, const char* file,
                                int line, ...) __attribute__((format(printf, 2, 5)));
CRVBASE_API bool vizi_log__info(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same function as vizi_log__info under a second name.
CRVBASE_API bool vizi_log__io_prof(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
CRVBASE_API bool vizi_log__warn_no_debug(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

CRVBASE_API unsigned vizi_array__get_size(vizi_array_t* array);
CRVBASE_API unsigned vizi_array__get_capacity(vizi_array_t* array);
CRVBASE_API const void* vizi_array__get_data(vizi_array_t* array);
CRVBASE_API void vizi_array__set_size(vizi_array_t* array, unsigned n);
CRVBASE_API void vizi_array__clear(vizi_array_t* array);
CRVBASE_API unsigned long vizi_array__remove(vizi_array_t* array, unsigned index, unsigned count);

// A new array holding copies of the values; null when memory runs out.
CRVBASE_API vizi_doublearray_t* vizi_doublearray__create(const double* values, unsigned count);
CRVBASE_API void vizi_doublearray__delete(vizi_doublearray_t* array);
// 0.0 when index is not below the size.
CRVBASE_API double vizi_doublearray__get(vizi_doublearray_t* array, unsigned index);
// An index not below the size changes nothing.
CRVBASE_API void vizi_doublearray__set(vizi_doublearray_t* array, unsigned index, double value);
CRVBASE_API unsigned long vizi_doublearray__push_back(vizi_doublearray_t* array, double value);

CRVBASE_API const char* vizi_result__get_name(unsigned long code);
CRVBASE_API const char* vizi_result__get_description(unsigned long code);

CRVBASE_API unsigned long vizi_user_config__set_value(const char* key, const char* value, int flag);
// RESULT_BUFFER_TOO_SMALL, the buffer untouched, when the value and its terminator do not fit
// in length characters; otherwise the rest of the buffer is filled with terminators. Without a
// user configuration file a setting that was never set leaves the buffer as it was, with
// RESULT_SUCCESS.
CRVBASE_API unsigned long vizi_user_config__get_value(const char* key, char* buffer,
                                                      unsigned length);

CRVBASE_API unsigned long vizi_units__set_default(int kind, const char* name);
CRVBASE_API unsigned long vizi_units__get_default(int kind, char* buffer, unsigned length);
CRVBASE_API unsigned long vizi_units__convert_to_default(int kind, const char* source_units,
                                                         double value, double* out);
CRVBASE_API unsigned long vizi_units__convert_from_default(int kind, const char* output_units,
                                                           double value, double* out);
CRVBASE_API unsigned long vizi_units__convert(int kind, const char* source_units, double value,
                                              const char* output_units, double* out);

// Just past the last "\" of path, or path itself when it has none; nothing is copied.
CRVBASE_API char* vizi_win32_basename(char* path);

#ifdef __cplusplus
}
#endif
