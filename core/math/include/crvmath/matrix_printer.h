#pragma once

#include <cstdarg>
#include <cstdio>

// Debugging output of row-major double arrays. In the format, "%{options}" draws a matrix (the
// next argument is its const double* data; a "?" option value takes the next int) as a framed
// grid beside the text and the other matrices of the same line, "%u" an unsigned number; a
// new-line character writes the line. Options, separated by ":": justify, format, threshold,
// width/columns/cols, height/rows, spacing, homogeneous, diagonal, transpose.
CRVMATH_API void matrix_vfprintf(FILE* stream, const char* format, va_list args);
CRVMATH_API void matrix_fprintf(FILE* stream, const char* format, ...);
// To standard error.
CRVMATH_API void matrix_printf(const char* format, ...);

// "name = [ a b ;\n c d ]\n" on standard output.
CRVMATH_API void matrix_matlab_dump(const char* name, int m, int n, const double* a);
// m lines of n numbers; row r starts at element r * stride.
CRVMATH_API void matrix_ascii_dump(const char* path, int m, int n, int stride, const double* a);
CRVMATH_API void matrix_ascii_dump_size_t(const char* path, int m, int n, int stride,
                                          const unsigned int* a);
