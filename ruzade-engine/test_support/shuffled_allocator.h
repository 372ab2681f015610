// An engine allocator that scatters blocks over a large address range in an order drawn from a
// seed, so that two runs of one search lay their records out in different address orders. A
// result that leaned on addresses (a tie broken by where a record lies, a merge in address order)
// then changes from one seed to the next.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzade_test {

// Installs the allocator for the rest of the program, before any engine memory is taken; false
// when its address range cannot be reserved. Safe to call from several threads.
bool install_shuffled_allocator();

// Draws the placement of every later block from `seed`. Blocks are taken from many areas, some
// growing upwards and some downwards, and freed blocks come back at random, so even one seed
// gives no order that follows the time of allocation.
void shuffle_allocations(uint64_t seed);

// Blocks handed out so far.
size_t shuffled_allocations();

} // namespace ruzade_test
