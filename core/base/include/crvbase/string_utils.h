#pragma once

#include <deque>
#include <string>

namespace Vudaviz {

class CRVBASE_API StringUtils {
public:
    enum CharacterClass {
        ALNUM = 0,
        ALPHA = 1,
        CNTRL = 2,
        DIGIT = 3,
        GRAPH = 4,
        LOWER = 5,
        PRINT = 6,
        PUNCT = 7,
        SPACE = 8,
        UPPER = 9,
        XDIGIT = 10,
    };

    // Drops leading and trailing c and collapses each inner run of c to its first character.
    static void trim(const char* s, char c, std::string* out);
    static void trim(const char* s, CharacterClass k, std::string* out);
    // Appends the pieces between separators, empty ones included, to out.
    static void split(const char* s, char c, std::deque<std::string>* out);
    static void split(const char* s, CharacterClass k, std::deque<std::string>* out);

    // Whether ch belongs to class k; no character belongs to an unknown class.
    static bool in_class(char ch, CharacterClass k);
};

} // namespace Vudaviz
