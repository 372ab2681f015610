#include "crvmath/parse_utils.h"

#include "c_locale.h"
#include "math_log.h"

#include <crvbase/array.h>
#include <crvbase/result_code.h>

#include <cctype>
#include <cstring>

namespace Vudaviz {
namespace ParseUtils {

namespace {
std::atomic<LoggingCategory*> g_log{nullptr};
const char* const kCategory = "Vudaviz.Core.Math.ParseUtils";

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

void append_values(const double* values, size_t count, std::string* out) {
    out->clear();
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out->append(", ");
        }
        append_c_fixed(out, values[i]);
    }
}
} // namespace

std::string trim_spaces(std::string& s) {
    size_t end = s.size();
    while (end > 0 && is_space(s[end - 1])) {
        --end;
    }
    std::string result;
    bool previous_space = true;
    for (size_t i = 0; i < end; ++i) {
        const char c = s[i];
        if (is_space(c)) {
            if (previous_space) {
                continue;
            }
            previous_space = true;
        } else {
            previous_space = false;
        }
        result.push_back(c);
    }
    return result;
}

unsigned long parse_double_array(const char* text, DoubleArray* out) {
    if (text == nullptr || out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const char* p = text;
    while (*p != '\0') {
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-' && *p != '+') {
            return RESULT_INVALID_ARGUMENT;
        }
        char* end = nullptr;
        const double value = c_strtod(p, &end);
        if (end == p) {
            // A sign with no number behind it: stepping on would never end.
            return RESULT_INVALID_ARGUMENT;
        }
        out->push_back(value);
        p = end;
        if (*p == '\0') {
            return RESULT_SUCCESS;
        }
        if (*p == ',') {
            ++p;
        }
        while (is_space(*p)) {
            ++p;
        }
    }
    return RESULT_SUCCESS;
}

unsigned long double_array_to_string(DoubleArray& values, std::string* out) {
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    append_values(static_cast<const double*>(values.data()), values.size(), out);
    return RESULT_SUCCESS;
}

unsigned long parse_vector_double(const char* text, Vector<double>* out) {
    if (text == nullptr || out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    DoubleArray values;
    const unsigned long result = parse_double_array(text, &values);
    if (result != RESULT_SUCCESS) {
        math_warn(&g_log, kCategory, "Failed to parse string '%s'", text);
        return result;
    }
    out->resize(values.size(), 0.0);
    for (unsigned i = 0; i < values.size(); ++i) {
        out->data[i] = values[i];
    }
    return RESULT_SUCCESS;
}

unsigned long vector_double_to_string(Vector<double>& values, std::string* out) {
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    append_values(values.data, values.size, out);
    return RESULT_SUCCESS;
}

unsigned long matrix_double_to_string(Matrix<double>& values, std::string* out) {
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    append_values(values.data != nullptr ? values.data[0] : nullptr,
                  values.data != nullptr ? size_t(values.rows) * values.cols : 0, out);
    return RESULT_SUCCESS;
}

} // namespace ParseUtils
} // namespace Vudaviz
