#include <platform/profile.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);
    return content;
}

// One line of a file: its text without the line end, and the line end as it was.
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> split_lines(const std::string& content) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < content.size()) {
        const size_t nl = content.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(at), ""});
            break;
        }
        size_t text_end = nl;
        if (text_end > at && content[text_end - 1] == '\r')
            --text_end;
        lines.push_back(
            {content.substr(at, text_end - at), content.substr(text_end, nl + 1 - text_end)});
        at = nl + 1;
    }
    return lines;
}

// The section a line opens, or nullopt when it opens none.
std::optional<std::string_view> section_of(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    std::string_view name = t.substr(1);
    if (const size_t close = name.find(']'); close != std::string_view::npos)
        name = name.substr(0, close);
    return trim(name);
}

// The key a line sets, or nullopt.
std::optional<std::string_view> key_of(std::string_view line, std::string_view* value = nullptr) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    if (value)
        *value = trim(line.substr(eq + 1));
    return trim(line.substr(0, eq));
}

std::optional<std::string> lookup(const std::string& content, std::string_view section,
                                  std::string_view key) {
    bool inside = false;
    bool seen = false;
    for (const Line& line : split_lines(content)) {
        if (auto name = section_of(line.text)) {
            if (seen)
                return std::nullopt; // only the first section of the name counts
            inside = same_name(*name, section);
            seen = inside;
            continue;
        }
        if (!inside)
            continue;
        std::string_view value;
        auto k = key_of(line.text, &value);
        if (!k || !same_name(*k, key))
            continue;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::string dir_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool replace_file(const std::string& path, const std::string& content) {
    std::string temp = dir_of(path) + "/.profile_XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    const bool ok = written == content.size() && ::fsync(fd) == 0;
    struct stat old {};
    if (ok && ::stat(path.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    else if (ok)
        ::fchmod(fd, 0644);
    if (::close(fd) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool write_profile(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !file || !*file)
        return false;
    const std::string path = profile::ResolveWindowsPath(file);
    std::string content = read_file(path).value_or("");
    std::vector<Line> lines = split_lines(content);
    const std::string eol = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";

    // Where the first section of the name starts and ends, and its key's line.
    size_t begin = lines.size(), end = lines.size(), key_line = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = section_of(lines[i].text)) {
            if (begin != lines.size()) {
                end = i;
                break;
            }
            if (same_name(*name, section))
                begin = i;
            continue;
        }
        if (begin != lines.size() && key && key_line == lines.size())
            if (auto k = key_of(lines[i].text); k && same_name(*k, key))
                key_line = i;
    }
    const bool have_section = begin != lines.size();
    if (!key) {
        if (!have_section)
            return true;
        lines.erase(lines.begin() + std::ptrdiff_t(begin), lines.begin() + std::ptrdiff_t(end));
    } else if (!value) {
        if (key_line == lines.size())
            return true;
        lines.erase(lines.begin() + std::ptrdiff_t(key_line));
    } else if (key_line != lines.size()) {
        lines[key_line].text = std::string(key) + "=" + value;
    } else if (have_section) {
        // After the section's last line that is not blank.
        size_t at = end;
        while (at > begin + 1 && trim(lines[at - 1].text).empty())
            --at;
        if (lines[at - 1].end.empty())
            lines[at - 1].end = eol;
        lines.insert(lines.begin() + std::ptrdiff_t(at), Line{std::string(key) + "=" + value, eol});
    } else {
        if (!lines.empty() && lines.back().end.empty())
            lines.back().end = eol;
        lines.push_back({std::string("[") + section + "]", eol});
        lines.push_back({std::string(key) + "=" + value, eol});
    }
    std::string out;
    for (const Line& line : lines)
        out += line.text + line.end;
    return replace_file(path, out);
}

std::string windows_directory() {
    if (const char* dir = std::getenv("QK318_WINDOWS_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/qk318/windows";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/qk318/windows";
}

std::string narrow_or_empty(const wchar_t* text) {
    return text ? profile::ToUtf8(text) : std::string();
}

} // namespace

namespace profile {

std::string ResolveWindowsPath(const std::string& windows_path) {
    std::string path = windows_path;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.empty())
        return path;
    std::string resolved = path.front() == '/' ? "/" : "";
    bool searching = true;
    size_t at = 0;
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos)
            next = path.size();
        const std::string part = path.substr(at, next - at);
        at = next + 1;
        if (part.empty())
            continue;
        std::string found = part;
        const std::string base = resolved.empty() ? "." : resolved;
        struct stat st {};
        if (searching && part != "." && part != ".." &&
            ::stat((resolved + part).c_str(), &st) != 0) {
            searching = false;
            if (DIR* dir = ::opendir(base.c_str())) {
                while (dirent* entry = ::readdir(dir)) {
                    if (same_name(entry->d_name, part)) {
                        found = entry->d_name;
                        searching = true;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        resolved += found;
        if (at <= path.size())
            resolved += '/';
    }
    return resolved;
}

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): wchar_t is 32 bits wide, not a char
        uint32_t c = uint32_t(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        int extra = b < 0x80           ? 0
                    : (b >> 5) == 0x6  ? 1
                    : (b >> 4) == 0xE  ? 2
                    : (b >> 3) == 0x1E ? 3
                                       : -1;
        if (extra < 0 || end - p <= extra) {
            out += wchar_t(0xFFFD);
            ++p;
            continue;
        }
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            out += wchar_t(0xFFFD);
            ++p;
            continue;
        }
        out += wchar_t(c);
        p += extra + 1;
    }
    return out;
}

DWORD CopyTruncated(const std::string& text, char* buffer, DWORD size) {
    if (!buffer || size == 0)
        return 0;
    size_t n = text.size();
    if (n > size - 1) {
        n = size - 1;
        // Never leave the first bytes of a character without the rest.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return DWORD(n);
}

} // namespace profile

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value,
                               char* result, DWORD size, const char* file) {
    std::optional<std::string> value;
    if (section && key && file && *file)
        if (auto content = read_file(profile::ResolveWindowsPath(file)))
            value = lookup(*content, section, key);
    if (!value) {
        std::string_view d = default_value ? default_value : "";
        while (!d.empty() && d.back() == ' ')
            d.remove_suffix(1);
        value = std::string(d);
    }
    return profile::CopyTruncated(*value, result, size);
}

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                               const wchar_t* default_value, wchar_t* result, DWORD size,
                               const wchar_t* file) {
    if (!result || size == 0)
        return 0;
    // The whole value first, so that the cut falls on a character of the wide result.
    const std::string s = narrow_or_empty(section), k = narrow_or_empty(key),
                      f = narrow_or_empty(file), d = narrow_or_empty(default_value);
    std::string value;
    std::optional<std::string> found;
    if (section && key && file && *file)
        if (auto content = read_file(profile::ResolveWindowsPath(f)))
            found = lookup(*content, s, k);
    if (found) {
        value = *found;
    } else {
        value = d;
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
    }
    std::wstring wide = profile::FromUtf8(value);
    if (wide.size() > size - 1)
        wide.resize(size - 1);
    std::wmemcpy(result, wide.data(), wide.size());
    result[wide.size()] = L'\0';
    return DWORD(wide.size());
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file) {
    return write_profile(section, key, value, file) ? TRUE : FALSE;
}

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file) {
    if (!section || !file)
        return FALSE;
    const std::string s = profile::ToUtf8(section), f = profile::ToUtf8(file);
    const std::string k = narrow_or_empty(key), v = narrow_or_empty(value);
    return write_profile(s.c_str(), key ? k.c_str() : nullptr, value ? v.c_str() : nullptr,
                         f.c_str())
               ? TRUE
               : FALSE;
}

UINT GetWindowsDirectoryA(char* buffer, UINT size) {
    const std::string dir = windows_directory();
    if (!buffer || size <= dir.size())
        return UINT(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return UINT(dir.size());
}

UINT GetWindowsDirectoryW(wchar_t* buffer, UINT size) {
    const std::wstring dir = profile::FromUtf8(windows_directory());
    if (!buffer || size <= dir.size())
        return UINT(dir.size() + 1);
    std::wmemcpy(buffer, dir.c_str(), dir.size() + 1);
    return UINT(dir.size());
}
