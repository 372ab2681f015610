// The plumbing shared by the engine allocators of the tests: a reserved address range, a header
// in front of each block, pages of large freed blocks given back, and the engine's four
// allocation hooks served by an allocator's own take and give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzade_test::engine_hooks {

// Bytes in front of each block, keeping the 16-byte alignment the engine expects.
constexpr size_t kHeader = 16;

// An address range of `bytes`, reserved without backing; null when the system refuses it.
uint8_t* reserve(size_t bytes);

// Writes `value` into the header of the block laid at `start`; the address handed out.
void* stamp(uint8_t* start, size_t value);
// What stamp wrote for the block handed out at `p`.
size_t stamp_of(const void* p);

// Returns the whole pages inside a freed block of `bytes` at `p` to the system when the block is
// large enough to hold some (from 64 KiB on); the addresses stay reserved.
void give_back_pages(void* p, size_t bytes);

// What differs between the allocators. The hooks built on it: calloc is take and zero (null for
// no bytes or on overflow), realloc always moves to a new block (null and the block freed for
// size 0), and a block from outside [begin, end) was taken from the C library before the hooks
// were installed, so it goes back there.
struct Allocator {
    void* (*take)(size_t size);
    void (*give)(void* p);             // a block of ours
    size_t (*capacity)(const void* p); // bytes a block of ours holds
    const uint8_t* begin;
    const uint8_t* end;
};

// Points the engine's allocation hooks at `allocator` for the rest of the program.
void install(const Allocator& allocator);

} // namespace ruzade_test::engine_hooks
