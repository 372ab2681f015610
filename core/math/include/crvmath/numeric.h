#pragma once

namespace Vudaviz {

class DoubleArray;

// Tolerant equality: both below 1e-13 in magnitude, or |a - b| <= 1e-7 * |a|. The bound scales
// with the first argument only, so the comparison is not symmetric.
CRVMATH_API bool double_equal(double a, double b);

// Same size and every pair (a[i], b[i]) double_equal.
CRVMATH_API bool double_array_equal(const DoubleArray& a, const DoubleArray& b);

// The k-th smallest (k from 0) of n values, selected in place by partitioning. Returns 0.0 and
// leaves the values untouched when k is outside 0 .. n-1.
CRVMATH_API double kth_smallest(double* values, int n, int k);

// Rounds halves away from zero.
CRVMATH_API double round(double x);
CRVMATH_API float roundf(float x);

// strtod in the "C" locale: numbers in files and expressions use '.' whatever locale the
// program has set.
CRVMATH_API double c_strtod(const char* text, char** end);

// Evaluates a flat left-to-right expression of numbers, "pi", "-pi" and degree values ("90d")
// joined by + - * /, without precedence. Numbers are read in the "C" locale.
CRVMATH_API double parse_pi_expressions(const char* text);
// The same; *stray is the character after a value that is neither an operator nor the end and
// so stopped the reading, else '\0'.
CRVMATH_API double parse_pi_expressions(const char* text, char* stray);

} // namespace Vudaviz
