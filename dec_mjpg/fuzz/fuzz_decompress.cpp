// Fuzz target of the FOURCC entry point over untrusted frames. Built only with clang (libFuzzer);
// the tests run a seeded mutation loop on every compiler.
#include <cstdlib>

#include "decode_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    if (!framedec_fuzz::decode_input(data, size))
        std::abort();
    return 0;
}
