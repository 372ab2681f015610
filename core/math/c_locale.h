#pragma once

// Numbers in files and expressions use '.' whatever locale the program has set.
namespace Vudaviz {

// strtod in the "C" locale.
double c_strtod(const char* text, char** end);

} // namespace Vudaviz
