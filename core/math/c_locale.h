#pragma once

#include <string>

namespace Vudaviz {

// Appends value as "%f" writes it in the "C" locale, whatever locale the program has set.
void append_c_fixed(std::string* out, double value);

} // namespace Vudaviz
