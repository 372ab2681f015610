#include "text_codepage.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace slateo_text {

std::wstring ToWide(std::string_view bytes) {
    std::wstring out;
    ToWide(bytes, out);
    return out;
}

void ToWide(std::string_view bytes, std::wstring& out) {
    out.clear();
    // Most text converts in one call; text with a NUL, a byte that is not text or a character
    // cut short at its end takes the careful way below, from its start.
    if (!bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) == nullptr) {
        out.resize(bytes.size());
        std::mbstate_t state{};
        const char* next = bytes.data();
        const size_t n = mbsnrtowcs(out.data(), &next, bytes.size(), out.size(), &state);
        if (n != static_cast<size_t>(-1) && next == bytes.data() + bytes.size() &&
            std::mbsinit(&state)) {
            out.resize(n);
            return;
        }
        out.clear();
    }
    out.reserve(bytes.size());
    std::mbstate_t state{};
    size_t i = 0;
    while (i < bytes.size()) {
        wchar_t c = 0;
        const size_t n = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
        if (n == 0) { // an embedded NUL
            out.push_back(L'\0');
            ++i;
        } else if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // Not text here (or cut short at the end): keep the byte's value.
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
            state = std::mbstate_t{};
            ++i;
        } else {
            out.push_back(c);
            i += n;
        }
    }
}

std::string ToBytes(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    for (wchar_t c : text) {
        const size_t n = std::wcrtomb(buf, c, &state);
        if (n == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};
            out.push_back(c >= 0 && c <= 0xFF ? static_cast<char>(c) : '?');
        } else {
            out.append(buf, n);
        }
    }
    return out;
}

} // namespace slateo_text
