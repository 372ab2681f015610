#pragma once

#include "crvmath/matrix.h"

#include <string>

namespace Vudaviz {

class DoubleArray;

// Lists of doubles in text: each value as "%f" in the "C" locale, joined by ", ". Parsing takes
// numbers separated by a comma, by white space, or by a comma and white space.
namespace ParseUtils {

// s without leading and trailing white space, each inner run of white space cut to its first
// character.
CRVMATH_API std::string trim_spaces(std::string& s);

// Appends the numbers of text to out (out is not cleared). RESULT_INVALID_ARGUMENT for a null
// argument or malformed text; the values read before the fault stay appended.
CRVMATH_API unsigned long parse_double_array(const char* text, DoubleArray* out);
CRVMATH_API unsigned long double_array_to_string(DoubleArray& values, std::string* out);

// out receives exactly the numbers of text, or stays as it was when the text is malformed.
CRVMATH_API unsigned long parse_vector_double(const char* text, Vector<double>* out);
CRVMATH_API unsigned long vector_double_to_string(Vector<double>& values, std::string* out);
// The elements row by row; the shape is not written.
CRVMATH_API unsigned long matrix_double_to_string(Matrix<double>& values, std::string* out);

} // namespace ParseUtils
} // namespace Vudaviz
