#include "c_number.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace Vudaviz {

double c_strtod(const char* text, char** end) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text, end, c_locale);
}

} // namespace Vudaviz
