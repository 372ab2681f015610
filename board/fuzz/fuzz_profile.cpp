// Fuzz target of the profile reader and writer. Built only with clang (libFuzzer); the tests run
// a seeded loop of the same check on every compiler.
#include "profile_round_trip.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    if (!profile_fuzz::round_trip(data, size))
        std::abort();
    return 0;
}
