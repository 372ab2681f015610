// Reader and writer objects: the private layout shared by the engine's file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ruzade/ruzade.h"

namespace ruzade_io {

enum Status : int {
    kSuccess = 0,
    kIoError = 1,
    kEndOfFile = 2,
    kBadFormat = 3,
    kTooShort = 4,
    kOutOfMemory = 5,
    kInvalidArgument = 6,
};

// What a memory writer gives when its buffer cannot grow: a code outside the named ones (its
// text is "***unknown***"), which callers of the memory writer know by its number.
constexpr int kBufferCannotGrow = 7;

// What grows and shrinks a memory writer's block: the C library's realloc, so that the caller
// frees the block with free(). Tests put in one that fails.
extern void* (*memory_writer_realloc)(void* block, size_t size);

// Every reader and writer starts with the two callbacks of the public header's record, so that
// the engine calls them through exactly the type a caller's own object was written for; each
// source appends its own state. Readers store the delivered byte count; writers pass a null count.
using IoObject = _VIZI_RuzadeIoObjectFields;
using TransferFn = int (*)(void* io, void* buffer, uint32_t length, uint32_t* count);
using DestroyFn = void (*)(void* io);
static_assert(std::is_same_v<TransferFn, decltype(IoObject::transfer)> &&
              std::is_same_v<DestroyFn, decltype(IoObject::destroy)>);

inline IoObject* io_of(_VIZI_RuzadeReader* r) {
    return reinterpret_cast<IoObject*>(r);
}
inline IoObject* io_of(_VIZI_RuzadeWriter* w) {
    return reinterpret_cast<IoObject*>(w);
}

// Makes a reader or writer around callbacks of the caller's own (used by tests to inject
// failures). `extra` bytes of zeroed state follow the two callbacks. Null without memory.
IoObject* io_object_new(TransferFn transfer, DestroyFn destroy, size_t extra);
// Releases an object made by io_object_new (the destroy callback of such objects may call it).
void io_object_free(void* io);

// Reads exactly `length` bytes: kSuccess, the transfer's failure status, or kTooShort when
// fewer bytes came. A zero length reads nothing and succeeds.
int read_exact(_VIZI_RuzadeReader* reader, void* buffer, uint32_t length);
// Writes `length` bytes through the writer; zero writes nothing and succeeds.
int write_all(_VIZI_RuzadeWriter* writer, const void* buffer, uint32_t length);

// Whether the reader is the engine's own file reader, whose transfers no caller sees, so that
// a format may read several fields in one.
bool reader_reads_ahead(_VIZI_RuzadeReader* reader);

int read_u32_be(_VIZI_RuzadeReader* reader, uint32_t* value);
int read_u16_be(_VIZI_RuzadeReader* reader, uint16_t* value);
int write_u32_be(_VIZI_RuzadeWriter* writer, uint32_t value);
int write_u16_be(_VIZI_RuzadeWriter* writer, uint16_t value);

inline void store_u32_be(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline uint32_t load_u32_be(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// A file-name writer writes into a temporary file beside its target and replaces the target
// only when every write succeeded, so a failed save never destroys the previous file.
// Commits now: true when the target now holds everything written; any later write fails.
// Other writers have nothing to commit and give true.
bool writer_commit(_VIZI_RuzadeWriter* writer);
// Drops what a file-name writer has written; the target stays as it was.
void writer_abandon(_VIZI_RuzadeWriter* writer);

} // namespace ruzade_io
