#include <crvbase/string_utils.h>

#include <cctype>
#include <functional>

namespace Vudaviz {
namespace {

void trim_by(const char* s, const std::function<bool(char)>& is_sep, std::string* out) {
    if (!out)
        return;
    *out = s ? s : "";
    std::string result;
    result.reserve(out->size());
    bool in_run = false;
    for (char ch : *out) {
        if (is_sep(ch)) {
            // Keep the first character of an inner run; leading ones are never kept.
            if (!in_run && !result.empty())
                result += ch;
            in_run = true;
        } else {
            result += ch;
            in_run = false;
        }
    }
    // A trailing run left its first character behind.
    if (in_run && !result.empty())
        result.pop_back();
    *out = result;
}

void split_by(const char* s, const std::function<bool(char)>& is_sep,
              std::deque<std::string>* out) {
    if (!out)
        return;
    std::string piece;
    for (const char* p = s ? s : ""; *p; ++p) {
        if (is_sep(*p)) {
            out->push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    out->push_back(piece);
}

} // namespace

bool StringUtils::in_class(char ch, CharacterClass k) {
    const int c = static_cast<unsigned char>(ch);
    switch (k) {
    case ALNUM:
        return std::isalnum(c);
    case ALPHA:
        return std::isalpha(c);
    case CNTRL:
        return std::iscntrl(c);
    case DIGIT:
        return std::isdigit(c);
    case GRAPH:
        return std::isgraph(c);
    case LOWER:
        return std::islower(c);
    case PRINT:
        return std::isprint(c);
    case PUNCT:
        return std::ispunct(c);
    case SPACE:
        return std::isspace(c);
    case UPPER:
        return std::isupper(c);
    case XDIGIT:
        return std::isxdigit(c);
    }
    return false;
}

void StringUtils::trim(const char* s, char c, std::string* out) {
    trim_by(
        s, [c](char ch) { return ch == c; }, out);
}

void StringUtils::trim(const char* s, CharacterClass k, std::string* out) {
    trim_by(
        s, [k](char ch) { return in_class(ch, k); }, out);
}

void StringUtils::split(const char* s, char c, std::deque<std::string>* out) {
    split_by(
        s, [c](char ch) { return ch == c; }, out);
}

void StringUtils::split(const char* s, CharacterClass k, std::deque<std::string>* out) {
    split_by(
        s, [k](char ch) { return in_class(ch, k); }, out);
}

} // namespace Vudaviz
