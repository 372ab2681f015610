// An engine allocator whose addresses grow with the time of first use. The recognition
// benchmark's fingerprint runs on it: builds that still broke ties by the addresses of records
// gave their answers in this order, so their hashes compare with today's.
#pragma once

#include <cstddef>

namespace ruzade_test {

enum class Reuse {
    // A freed block serves only a later request of the same size: an allocation of a size another
    // build never makes moves no other object's order (comparing two builds).
    same_size,
    // No address is handed out twice; large freed blocks give their pages back (comparing two
    // runs in one process).
    never,
};

// Installs the allocator for the rest of the program, before any engine memory is taken; false
// when its address range cannot be reserved. Safe to call from several threads.
bool install_ordered_allocator(Reuse reuse);

// Bytes handed out so far.
size_t ordered_allocator_used();

} // namespace ruzade_test
