// Keypoint table: entries indexed by a k-d tree over their byte descriptors, searched
// best-bin-first. Private to the engine; the database and the file formats read these records.
#pragma once

#include <cstdint>

#include "match_support.h"

extern "C" {

struct KeypointTableChunk {
    uint32_t remaining; // bytes still free in data
    uint8_t* next_free;
    KeypointTableChunk* next;
    alignas(16) uint8_t data[]; // 64 KB, or what a build's nodes need
};

// A chain of chunks of 64 KB (a build's nodes take one larger chunk); nothing is returned except
// by freeing every chunk.
struct KeypointTablePool {
    KeypointTableChunk* head;
};

struct KeypointTableEntry {
    _VIZI_RuzadeKeypoint* keypoint; // one reference held by the table
    void* datum;
    KeypointTableEntry* next; // the table's list, newest first
};

struct KeypointTableBucket {
    void* datum;
    _VIZI_RuzadeKeypoint* keypoint;
    KeypointTableBucket* next;
};

// 32 bytes, so that searches touch few cache lines; the way to the root is kept by whoever
// walks down.
struct KeypointTableNode {
    // Bit 0 marks a leaf; a leaf of a 128-byte key keeps its magnitude block in the other bits.
    uintptr_t word1;
    union {
        struct {
            int16_t feature;
            int16_t value;
            KeypointTableNode* lesser;
            KeypointTableNode* greater;
        } inner;
        struct {
            _VIZI_RuzadeKeypoint* keypoint;
            void* datum;
            KeypointTableBucket* bucket;
        } leaf;
    };
};

struct KeypointTablePacked;

struct _VIZI_RuzadeKeypointTable {
    KeypointTableNode* root;
    KeypointTableEntry* entries;
    uint32_t count;
    uint32_t rebuild_needed;
    uint32_t removal_pending;
    uint32_t feature_vector_length;
    KeypointTablePool entry_pool;
    KeypointTablePool node_pool;
    uint32_t (*magnitudes)[4];
    uint32_t next_magnitude;
    _VIZI_RuzadeDatabase* owner;
    // Search copy of the current tree: made by each build; dropped by removals and remade by
    // the next refresh or search.
    KeypointTablePacked* packed;
};

} // extern "C"

namespace ruzade {

// Scratch memory of table searches, kept across the searches of one matching run.
struct LookupScratch {
    void* memory = nullptr;
    size_t bytes = 0;
    LookupScratch() = default;
    LookupScratch(const LookupScratch&) = delete;
    LookupScratch& operator=(const LookupScratch&) = delete;
    ~LookupScratch();
};

// Whether searches of the table only read it (built, with its search copy): then searches may run
// on several threads at once, each with its own scratch.
bool keypoint_table_searchable(const _VIZI_RuzadeKeypointTable* table);
// Grows the scratch to what a search with these options needs; false without memory.
bool lookup_scratch_reserve(const _VIZI_RuzadeKeypointTable* table,
                            const _VIZI_RuzadeKeypointLookupOptions* options,
                            LookupScratch* scratch);

uint32_t keypoint_table_lookup_with(_VIZI_RuzadeKeypointTable* table,
                                    const _VIZI_RuzadeKeypoint* query, uint32_t k,
                                    _VIZI_RuzadeKeypointLookupResult* results,
                                    const _VIZI_RuzadeKeypointLookupOptions* options,
                                    LookupScratch* scratch);

} // namespace ruzade
