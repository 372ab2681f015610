#include <camera_pages/page_text_translator.h>

#include <platform/profile.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr DWORD kTranslationBuffer = 256;

DWORD lookup(const char* section, const char* key, char* out, DWORD size, const char* file) {
    return GetPrivateProfileStringA(section, key, key, out, size, file);
}

DWORD lookup(const wchar_t* section, const wchar_t* key, wchar_t* out, DWORD size,
             const wchar_t* file) {
    return GetPrivateProfileStringW(section, key, key, out, size, file);
}

} // namespace

template <class Char>
typename BasicPageTextTranslator<Char>::String
BasicPageTextTranslator<Char>::translate_text(const String& text, const String& section) const {
    String result;
    size_t at = 0;
    while (true) {
        const size_t nl = text.find(Char('\n'), at);
        const String piece = text.substr(at, nl == String::npos ? String::npos : nl - at);
        Char buffer[kTranslationBuffer];
        const DWORD n =
            lookup(section.c_str(), piece.c_str(), buffer, kTranslationBuffer, file_.c_str());
        result += n == 0 ? piece : String(buffer, n);
        if (nl == String::npos)
            break;
        result += Char('\n');
        at = nl + 1;
    }
    return result;
}

template class BasicPageTextTranslator<char>;
template class BasicPageTextTranslator<wchar_t>;

std::string TarvexLanguageFile(const std::string& model) {
    char windows[4096];
    const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    const std::string dir = n < sizeof windows ? std::string(windows, n) : std::string();
    return dir + "\\TWAIN_32\\" + model + "\\km518.lrc";
}

std::string TarvexSection(const std::string& page_word) {
    return page_word + "_" + std::to_string(GetSystemDefaultLangID());
}

std::wstring TarvpageLanguageFile(const std::wstring& model) {
    wchar_t windows[4096];
    const UINT n = GetWindowsDirectoryW(windows, 4096);
    const std::wstring dir = n < 4096 ? std::wstring(windows, n) : std::wstring();
    wchar_t number[16];
    std::swprintf(number, 16, L"%04d", int(GetSystemDefaultLangID()));
    return dir + L"\\TWAIN_32\\" + model + L"\\" + model + L"_" + number + L".lrc";
}
