// The Windows calls the property pages use to read and write ini-form text files (profile
// strings), to find the Windows folder and to learn the system's language. Narrow strings are
// UTF-8, wide ones wchar_t; files are UTF-8. Paths may use backslashes, and every part of a path
// is found without regard to case, as on Windows ("km518" and "KM518" are one folder).
#pragma once

#include <platform/win_types.h>

#include <string>

typedef unsigned int UINT;
typedef WORD LANGID;

// The value of key in section, blanks around it and one pair of enclosing quotes removed; else
// default (without its trailing blanks). Section and key names compare without regard to case,
// and the first section and key of a name win. At most size - 1 characters are copied (a UTF-8
// character is never cut), the result is terminated, and the count copied is returned.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value,
                               char* result, DWORD size, const char* file);
DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                               const wchar_t* default_value, wchar_t* result, DWORD size,
                               const wchar_t* file);

// Sets key in section to value, adding the section or key when missing; a null value removes
// the key, a null key the whole section. Every other line stays as it was. The file is replaced
// in one step, so a reader sees the old or the new file, never a part.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file);
BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file);

// $QK318_WINDOWS_DIR, else $XDG_DATA_HOME/qk318/windows, else ~/.local/share/qk318/windows.
// Returns the length copied, or when size is too small the size needed with the terminator.
UINT GetWindowsDirectoryA(char* buffer, UINT size);
UINT GetWindowsDirectoryW(wchar_t* buffer, UINT size);

// From the locale (LC_ALL, LC_MESSAGES, LANG): ko 1042, en 1033, ja 1041, ...; 1033 when the
// locale names no known language.
LANGID GetSystemDefaultLangID();

namespace profile {

// The native path of a Windows-form path: backslashes become slashes and each existing part
// is taken in the case it has on disk; parts that do not exist stay as given.
std::string ResolveWindowsPath(const std::string& path);

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// Copies text into buffer (size characters with the terminator), cutting at a character
// boundary; returns the characters copied.
DWORD CopyTruncated(const std::string& text, char* buffer, DWORD size);

} // namespace profile

#define GetPrivateProfileString GetPrivateProfileStringA
#define WritePrivateProfileString WritePrivateProfileStringA
#define GetWindowsDirectory GetWindowsDirectoryA
