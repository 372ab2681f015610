#include "c_locale.h"

#include <crvmath/numeric.h>

#include <cstdio>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace Vudaviz {

namespace {
locale_t c_locale() {
    // Made once, kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

double c_strtod(const char* text, char** end) {
    const locale_t locale = c_locale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return std::strtod(text, end);
    }
    return strtod_l(text, end, locale);
}

void append_c_fixed(std::string* out, double value) {
    char text[512];
    const locale_t locale = c_locale();
    const locale_t previous = locale == static_cast<locale_t>(nullptr)
                                  ? static_cast<locale_t>(nullptr)
                                  : uselocale(locale);
    std::snprintf(text, sizeof text, "%f", value);
    if (previous != static_cast<locale_t>(nullptr)) {
        uselocale(previous);
    }
    out->append(text);
}

} // namespace Vudaviz
