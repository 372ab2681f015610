// Attribute values of the project file: which texts may be stored, and how numbers and
// booleans are written and read.
#pragma once

#include <platform/win_types.h>

#include <string>

namespace xml_text {

// TRUE for UTF-8 made only of characters an XML document may hold.
bool storable(const std::string& text);
// A decimal number with optional spaces around it and an optional sign; -1 when the text is
// not one or does not fit.
int to_int(const std::string& text);
unsigned to_unsigned(const std::string& text);
// "true" and "false" in any case, or a number: zero is false, any other number true. Anything
// else is false.
BOOL to_bool(const std::string& text);
std::string from_bool(BOOL value);

} // namespace xml_text
