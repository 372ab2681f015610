#pragma once

// Numbers in configuration and calibration files use '.' whatever locale the program has set.
namespace Vudaviz {

// strtod in the "C" locale.
double c_strtod(const char* text, char** end);

} // namespace Vudaviz
