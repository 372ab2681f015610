#pragma once

#include <string>

// Numbers as configuration text, always in the "C" notation whatever the process locale is.
namespace Vudaviz::number_text {

// Reads the number at the start of text (blanks and a "+" may come first; what follows the
// number is not looked at). RESULT_INVALID_TYPE when the text begins with no number,
// RESULT_OUT_OF_BOUND when the number does not fit; out is written only on success.
unsigned long parse(const char* text, double* out);
unsigned long parse(const char* text, long* out);
unsigned long parse(const char* text, unsigned long* out);

// As "%.12f", "%ld" and "%lu" write them in the "C" locale, never cut.
std::string format(double value);
std::string format(long value);
std::string format(unsigned long value);

} // namespace Vudaviz::number_text
