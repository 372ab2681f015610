// Text between the bytes of files and the library's wide strings, in the process's character set
// (its LC_CTYPE), which stands in for the system's code page. Nothing is lost: a byte that is not
// text in that set becomes the wide character of the same value, and such a character is written
// back as that byte.
#pragma once

#include <string>
#include <string_view>

namespace slateo_text {

std::wstring ToWide(std::string_view bytes);
// The same into `out`, whose storage is reused (for text read line by line).
void ToWide(std::string_view bytes, std::wstring& out);
std::string ToBytes(std::wstring_view text);

} // namespace slateo_text
