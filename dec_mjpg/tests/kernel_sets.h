// The decoder's kernel sets that this build and processor run, to check each against the others.
#pragma once

#include <vector>

#include "kernels.h"

namespace framedec_test {

inline std::vector<framedec::Kernels> available_kernels() {
    std::vector<framedec::Kernels> sets;
    for (const framedec::Kernels k :
         {framedec::Kernels::Portable, framedec::Kernels::Sse2, framedec::Kernels::Avx2})
        if (framedec::kernels_available(k))
            sets.push_back(k);
    return sets;
}

inline const char* kernels_name(framedec::Kernels k) {
    switch (k) {
    case framedec::Kernels::Portable:
        return "portable";
    case framedec::Kernels::Sse2:
        return "SSE2";
    case framedec::Kernels::Avx2:
        return "AVX2";
    }
    return "?";
}

} // namespace framedec_test
