#include <slateo/menu_item.h>

#include <algorithm>
#include <cwchar>
#include <string>

namespace BoardContentsInterface {

namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The drive of a path as the stored form writes it: "X:" at its start.
std::wstring drive_of(const std::wstring& path) {
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : std::wstring();
}

void go_up(std::wstring& result) {
    const size_t n = result.size();
    if ((n >= 1 && result[n - 1] == L':') || (n >= 2 && result[n - 2] == L':'))
        return; // a drive has nothing above it
    long sep = -1;
    for (long i = static_cast<long>(n) - 2; i >= 0; --i)
        if (is_separator(result[i])) {
            sep = i;
            break;
        }
    size_t start = static_cast<size_t>(sep + 1);
    size_t end = start;
    while (end < n && !is_separator(result[end]))
        ++end;
    if (result.empty() || result.compare(start, end - start, L"..") == 0)
        result += L"..\\"; // already above the base: one more level up
    else
        result.resize(start);
}

} // namespace

int ChangeFilePath(const wchar_t* base, const wchar_t* path, wchar_t* out, int length) {
    std::wstring result = base ? base : L"";
    if (path) {
        const std::wstring p = path;
        size_t i = 0;
        const std::wstring drive = drive_of(p);
        if (!drive.empty()) {
            result = drive + L"\\";
            i = 2;
        }
        while (i < p.size()) {
            const wchar_t c = p[i];
            const wchar_t next = i + 1 < p.size() ? p[i + 1] : L'\0';
            if (c == L'.') {
                if (next != L'.' || (i + 2 < p.size() && p[i + 2] == L'.')) {
                    ++i;
                } else {
                    go_up(result);
                    i += 2;
                }
            } else if (is_separator(c)) {
                if (next == L'\\') {
                    const std::wstring d = drive_of(result);
                    result = d.empty() ? L"\\\\" : d;
                    i += 2;
                } else {
                    ++i;
                }
            } else {
                size_t end = i;
                while (end < p.size() && !is_separator(p[end]))
                    ++end;
                if (!result.empty() && !is_separator(result.back()))
                    result += L'\\';
                result.append(p, i, end - i);
                i = end;
            }
        }
    }
    if (out && length > 0) {
        const size_t n = std::min(result.size(), static_cast<size_t>(length - 1));
        result.copy(out, n);
        out[n] = L'\0';
    }
    return static_cast<int>(result.size());
}

} // namespace BoardContentsInterface
