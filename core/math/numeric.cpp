#include "crvmath/numeric.h"

#include <crvbase/array.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Vudaviz {

bool double_equal(double a, double b) {
    if (std::fabs(a) < 1e-13 && std::fabs(b) < 1e-13) {
        return true;
    }
    return std::fabs(a - b) <= 1e-7 * std::fabs(a);
}

bool double_array_equal(const DoubleArray& a, const DoubleArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (unsigned i = 0; i < a.size(); ++i) {
        if (!double_equal(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

double kth_smallest(double* values, int n, int k) {
    // A negative k would index before the array.
    if (values == nullptr || k < 0 || k >= n) {
        return 0.0;
    }
    if (n <= 1) {
        return values[k];
    }
    int l = 0;
    int r = n - 1;
    while (l < r) {
        const double x = values[k];
        int i = l;
        int j = r;
        do {
            while (values[i] < x) {
                ++i;
            }
            while (x < values[j]) {
                --j;
            }
            if (i <= j) {
                std::swap(values[i], values[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j < k) {
            l = i;
        }
        if (k < i) {
            r = j;
        }
    }
    return values[k];
}

namespace {
// Beyond the 32-bit range the truncation through an int would be undefined; the C library's
// rounding (also halves away from zero) serves there.
constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483648.0;
} // namespace

double round(double x) {
    if (!(x > kInt32Low - 1.0 && x < kInt32High)) {
        return std::round(x);
    }
    const int32_t t = static_cast<int32_t>(x);
    const double f = x - t;
    // One step beyond the truncated value may leave the 32-bit range.
    if (f >= 0.5) {
        return static_cast<double>(int64_t{t} + 1);
    }
    if (f <= -0.5) {
        return static_cast<double>(int64_t{t} - 1);
    }
    return static_cast<double>(t);
}

float roundf(float x) {
    if (!(x > static_cast<float>(kInt32Low) && x < static_cast<float>(kInt32High))) {
        return std::round(x);
    }
    const int32_t t = static_cast<int32_t>(x);
    const float f = x - static_cast<float>(t);
    if (f >= 0.5f) {
        return static_cast<float>(int64_t{t} + 1);
    }
    if (f <= -0.5f) {
        return static_cast<float>(int64_t{t} - 1);
    }
    return static_cast<float>(t);
}

double parse_pi_expressions(const char* text) {
    char stray = '\0';
    return parse_pi_expressions(text, &stray);
}

double parse_pi_expressions(const char* text, char* stray) {
    *stray = '\0';
    constexpr double kPi = 3.141592653589793;
    constexpr double kDegree = 0.017453292519943295;
    double result = 0.0;
    if (text == nullptr) {
        return result;
    }
    char op = '+';
    const char* p = text;
    while (*p != '\0') {
        char* end = nullptr;
        double v = c_strtod(p, &end);
        if (end == p) {
            if (std::strncmp(p, "pi", 2) == 0) {
                v = kPi;
                end = const_cast<char*>(p + 2);
            } else if (std::strncmp(p, "-pi", 3) == 0) {
                v = -kPi;
                end = const_cast<char*>(p + 3);
            } else {
                break;
            }
        }
        p = end;
        if (*p == 'd') {
            v *= kDegree;
            ++p;
        }
        switch (op) {
        case '+':
            result = result + v;
            break;
        case '-':
            result = result - v;
            break;
        case '*':
            result = v * result;
            break;
        default:
            result = result / v;
            break;
        }
        if (*p != '+' && *p != '-' && *p != '*' && *p != '/') {
            *stray = *p;
            break;
        }
        op = *p++;
    }
    return result;
}

} // namespace Vudaviz
