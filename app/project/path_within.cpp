#include "path_within.h"

#include <system_error>

namespace fs = std::filesystem;

bool PathWithin(const fs::path& inner, const fs::path& outer, bool& ok) {
    std::error_code error;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, error), error);
    ok = !error;
    const fs::path b = ok ? fs::weakly_canonical(fs::absolute(outer, error), error) : fs::path();
    ok = ok && !error;
    if (!ok)
        return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty())
            continue; // trailing separator
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}
