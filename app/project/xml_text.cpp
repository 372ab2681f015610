#include "xml_text.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace xml_text {

namespace {

bool allowed(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string_view trimmed(const std::string& text) {
    std::string_view view(text);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front())))
        view.remove_prefix(1);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back())))
        view.remove_suffix(1);
    return view;
}

// A whole number within [low, high] with an optional sign.
bool parse_integer(const std::string& text, long long low, long long high, long long& value) {
    std::string_view view = trimmed(text);
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    if (view.empty() || view.front() == '+')
        return false;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size() && value >= low &&
           value <= high;
}

bool same_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    }
    return true;
}

} // namespace

bool storable(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        uint32_t c = *p;
        int more = 0;
        uint32_t least = 0;
        if (c < 0x80) {
            more = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, more = 1, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, more = 2, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, more = 3, least = 0x10000;
        } else {
            return false;
        }
        ++p;
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (*p & 0x3F);
        }
        if (c < least || (c >= 0xD800 && c <= 0xDFFF) || !allowed(c))
            return false;
    }
    return true;
}

int to_int(const std::string& text) {
    long long value = 0;
    if (!parse_integer(text, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), value))
        return -1;
    return static_cast<int>(value);
}

unsigned to_unsigned(const std::string& text) {
    long long value = 0;
    if (!parse_integer(text, 0, std::numeric_limits<uint32_t>::max(), value))
        return static_cast<unsigned>(-1);
    return static_cast<unsigned>(value);
}

BOOL to_bool(const std::string& text) {
    std::string_view view = trimmed(text);
    if (same_word(view, "true"))
        return TRUE;
    if (same_word(view, "false"))
        return FALSE;
    // The sign does not change whether a number is zero.
    if (!view.empty() && (view.front() == '+' || view.front() == '-'))
        view.remove_prefix(1);
    if (view.empty() ||
        !(std::isdigit(static_cast<unsigned char>(view.front())) || view.front() == '.'))
        return FALSE; // no words such as "inf" or "nan"
    double value = 0;
    const auto [end, error] =
        std::from_chars(view.data(), view.data() + view.size(), value, std::chars_format::general);
    if (error != std::errc() || end != view.data() + view.size())
        return FALSE;
    return value != 0 ? TRUE : FALSE;
}

std::string from_bool(BOOL value) {
    return value ? "true" : "false";
}

} // namespace xml_text
