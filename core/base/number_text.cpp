#include "number_text.h"

#include <crvbase/result_code.h>

#include <charconv>
#include <cstring>
#include <system_error>

namespace Vudaviz::number_text {

namespace {

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    return p;
}

template <class T> unsigned long parse_number(const char* text, T* out) {
    if (!text)
        return RESULT_INVALID_ARGUMENT;
    const char* p = skip_blanks(text);
    // from_chars takes no "+", and a "+-" must not turn into a negative number.
    if (*p == '+' && p[1] != '-')
        ++p;
    const char* end = p + std::strlen(p);
    T value{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(p, end, value, std::chars_format::general);
    else
        r = std::from_chars(p, end, value, 10);
    if (r.ec == std::errc::invalid_argument)
        return RESULT_INVALID_TYPE;
    if (r.ec == std::errc::result_out_of_range)
        return RESULT_OUT_OF_BOUND;
    if (r.ec != std::errc())
        return RESULT_INVALID_TYPE;
    if (out)
        *out = value;
    return RESULT_SUCCESS;
}

} // namespace

unsigned long parse(const char* text, double* out) {
    return parse_number(text, out);
}

unsigned long parse(const char* text, long* out) {
    return parse_number(text, out);
}

unsigned long parse(const char* text, unsigned long* out) {
    // A negative number is no unsigned number, though strtoul would wrap it round.
    if (text && *skip_blanks(text) == '-')
        return RESULT_OUT_OF_BOUND;
    return parse_number(text, out);
}

std::string format(double value) {
    // Large enough for every double in fixed notation with twelve decimals.
    char buffer[400];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12);
    return std::string(buffer, r.ptr);
}

std::string format(long value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string format(unsigned long value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

} // namespace Vudaviz::number_text
