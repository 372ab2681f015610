// Private records and helpers shared by every source file of the recognition engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruzade/ruzade.h"

// ---- Locks ------------------------------------------------------------------------------------

// All zero is a valid, not yet used lock: its mutex is made the first time it is taken.
struct _VIZI_RuzadeLock {
    void* mutex;   // a recursive mutex, or null until first use
    uint32_t held; // 1 while some thread holds the lock; informational only
};

// Global locks besides keypoint_ref_lock. Lock order: list_ref_lock or polygon_removal_lock,
// then the list-entry pool's lock, then keypoint_ref_lock, then a keypoint pool's lock.
extern _VIZI_RuzadeLock list_ref_lock;
extern _VIZI_RuzadeLock polygon_removal_lock;
extern _VIZI_RuzadeLock descriptor_layout_lock;

// Releases the mutex of a lock that lives in a record about to be freed; the lock is then all
// zero again. No thread may hold or wait for it.
void lock_release_mutex(_VIZI_RuzadeLock* lock);

// Holds a lock for a scope.
class RuzadeLockGuard {
public:
    explicit RuzadeLockGuard(_VIZI_RuzadeLock* lock) : lock_(lock) { VIZI_ruzade_lock(lock_); }
    ~RuzadeLockGuard() { VIZI_ruzade_unlock(lock_); }
    RuzadeLockGuard(const RuzadeLockGuard&) = delete;
    RuzadeLockGuard& operator=(const RuzadeLockGuard&) = delete;

private:
    _VIZI_RuzadeLock* lock_;
};

// ---- Block pools ------------------------------------------------------------------------------

// Fixed-size elements handed out from blocks of 32; released elements go to a free list whose
// link is the element's first word. Blocks are never returned to the allocator.
struct _VIZI_RuzadePool {
    _VIZI_RuzadeLock lock;
    uint32_t element_size;
    uint32_t left_in_block;
    unsigned char* next_in_block;
    void* free_list;
};

inline constexpr uint32_t kPoolBlockElements = 32;

// The five pools of the engine: list entries, and keypoints of each type (index = type).
extern _VIZI_RuzadePool list_entry_pool;
extern _VIZI_RuzadePool keypoint_pools[4];

void* pool_alloc(_VIZI_RuzadePool* pool);
void* pool_take(_VIZI_RuzadePool* pool); // caller holds the pool's lock
void pool_release(_VIZI_RuzadePool* pool, void* element);
void pool_release_unlocked(_VIZI_RuzadePool* pool, void* element);

// ---- Bump arena -------------------------------------------------------------------------------

struct _VIZI_RuzadeArena {
    uint32_t chunk_size;
    uint32_t alignment; // a power of two
    unsigned char* next;
    uint32_t left;
    void* chunks; // chain of every chunk; each begins with the link word
};

void arena_init(_VIZI_RuzadeArena* arena, uint32_t chunk_size, uint32_t alignment);
void* arena_alloc(_VIZI_RuzadeArena* arena, uint32_t n);
void arena_release_all(_VIZI_RuzadeArena* arena);

// ---- Keypoints --------------------------------------------------------------------------------

// 64 bytes of fixed fields, then the descriptor, then (at the next 4-byte boundary) its squared
// magnitude. Pooled records start on 16-byte boundaries, so descriptors do too.
struct _VIZI_RuzadeKeypoint {
    uint32_t ref_count;      // guarded by keypoint_ref_lock
    float x;                 // column; the first pixel's centre is 0.5
    float y;                 // row
    int32_t user1;           // the finder stores the level column of the extremum
    int32_t user2;           // the finder stores the level row of the extremum
    float scale;             // in picture pixels
    float orientation;       // radians in [-pi, pi]
    uint8_t orientation_bin; // 0..35
    _VIZI_RuzadeKeypointType type;
    uint16_t reserved_pad;
    float dip;
    uint8_t reserved[28];
    uint8_t descriptor[]; // length by type; then the u32 squared magnitude
};
static_assert(offsetof(_VIZI_RuzadeKeypoint, descriptor) == 64, "descriptor must start at 64");

inline constexpr uint32_t kKeypointTypeCount = 4;
inline constexpr uint32_t kKeypointDescriptorLength[kKeypointTypeCount] = {0, 128, 36, 512};

inline uint32_t keypoint_descriptor_length(_VIZI_RuzadeKeypointType type) {
    return type < kKeypointTypeCount ? kKeypointDescriptorLength[type] : 0;
}
// Byte offset of the squared magnitude from the descriptor's start.
inline uint32_t descriptor_magnitude_offset(uint32_t length) {
    return (length + 3u) & ~3u;
}
// Pool element size: fixed fields, padded descriptor and magnitude, rounded up to 32 bytes.
inline uint32_t keypoint_element_size(_VIZI_RuzadeKeypointType type) {
    return (64u + descriptor_magnitude_offset(keypoint_descriptor_length(type)) + 4u + 31u) & ~31u;
}
inline uint32_t* descriptor_magnitude(uint8_t* descriptor, uint32_t length) {
    return reinterpret_cast<uint32_t*>(descriptor + descriptor_magnitude_offset(length));
}
inline const uint32_t* descriptor_magnitude(const uint8_t* descriptor, uint32_t length) {
    return reinterpret_cast<const uint32_t*>(descriptor + descriptor_magnitude_offset(length));
}
inline uint32_t* keypoint_magnitude(_VIZI_RuzadeKeypoint* kp) {
    return descriptor_magnitude(kp->descriptor, keypoint_descriptor_length(kp->type));
}
inline uint32_t keypoint_magnitude(const _VIZI_RuzadeKeypoint* kp) {
    return *descriptor_magnitude(kp->descriptor, keypoint_descriptor_length(kp->type));
}

// Adds one reference under keypoint_ref_lock.
void keypoint_ref(_VIZI_RuzadeKeypoint* kp);
// Drops one reference under keypoint_ref_lock and returns the record to its pool at 0.
void keypoint_unref(_VIZI_RuzadeKeypoint* kp);
// Same, for a caller that already holds keypoint_ref_lock.
void keypoint_unref_locked(_VIZI_RuzadeKeypoint* kp);

// ---- Keypoint lists ---------------------------------------------------------------------------

struct _VIZI_RuzadeKeypointListEntry {
    _VIZI_RuzadeKeypointListEntry* prev;
    _VIZI_RuzadeKeypointListEntry* next;
    _VIZI_RuzadeKeypoint* keypoint; // the entry holds one reference
};

struct _VIZI_RuzadeKeypointList {
    uint32_t ref_count; // guarded by list_ref_lock
    uint32_t width;
    uint32_t height;
    uint32_t count;
    _VIZI_RuzadeKeypointType type;
    _VIZI_RuzadeKeypointListEntry* first;
    _VIZI_RuzadeKeypointListEntry* last;
};

struct _VIZI_RuzadeKeypointPolygonEdge {
    int32_t upward; // 1 when the second point has the larger y
    int32_t x1;
    int32_t x2;
    int32_t y1;
    int32_t y2; // all in tenths of a pixel
};

struct _VIZI_RuzadeKeypointPolygon {
    uint32_t edge_count;
    _VIZI_RuzadeKeypointPolygonEdge* edges;
};

// ---- Option records ---------------------------------------------------------------------------

// The defaults that a null option record stands for.
extern const _VIZI_RuzadeFindKeyOptions kFindKeyOptionDefaults;
extern const _VIZI_RuzadeDatabaseNewOptions kDatabaseNewOptionDefaults;
extern const _VIZI_RuzadeDatabaseAddOptions kDatabaseAddOptionDefaults;
extern const _VIZI_RuzadeDatabaseMatchOptions kDatabaseMatchOptionDefaults;

// Checks what no option name reaches: the descriptor size (1 to kMaxDescriptorLength bytes)
// and the four smoothing weight sets. A record filled field by field must pass it before use.
bool find_key_options_supported(const _VIZI_RuzadeFindKeyOptions* options);
// Each weight below 32768 and the seven taps summing to at most 65536, so that the filters'
// 32-bit sums cannot overflow for samples up to 32767.
bool smoothing_weights_supported(const uint16_t weights[4]);

// Largest neighbour count a query entry has room for.
inline constexpr uint32_t kMaxNeighbors = 63;
// Largest descriptor that the finder's buffers hold (x-index × y-index × ori-index).
inline constexpr uint32_t kMaxDescriptorLength = 512;

// ---- Kernel table -----------------------------------------------------------------------------
// Descriptor arguments point at descriptor records (bytes, then the u32 squared magnitude at the
// next 4-byte boundary). Image strides are in bytes.

using KernelSqdistFixed = uint32_t (*)(const uint8_t* a, const uint8_t* b);
using KernelSqdistN = uint32_t (*)(const uint8_t* a, const uint8_t* b, uint32_t length);
using KernelGradientMapFloat = void (*)(float* samples, float* bins, uint32_t stride,
                                        uint32_t width, uint32_t height);
using KernelGradientMap = void (*)(const uint16_t* source, uint32_t stride, uint32_t width,
                                   uint32_t height, uint16_t* magnitudes, uint16_t* bins);
using KernelMany = void (*)(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                            uint32_t* results, uint32_t length);
using KernelSmooth = void (*)(const uint16_t* source, uint16_t* destination, uint32_t stride,
                              uint32_t width, uint32_t height, const uint16_t* weights);
using KernelDifference = void (*)(const uint16_t* a, const uint16_t* b, uint16_t* destination,
                                  uint32_t stride, uint32_t width, uint32_t height);
using KernelDoubleHorizontal = void (*)(uint32_t count, const uint16_t* source,
                                        uint16_t* destination, const uint16_t* weights);
using KernelDoubleVertical = void (*)(uint32_t count, const uint16_t* source,
                                      uint16_t* destination0, uint16_t* destination1,
                                      uint32_t stride, const uint16_t* weights);
using KernelDoubleVerticalFrom8 = void (*)(uint32_t count, const uint8_t* source,
                                           uint16_t* destination0, uint16_t* destination1,
                                           uint32_t stride, const uint16_t* weights);

// Fourteen slots in this order.
struct KernelTable {
    KernelSqdistFixed sqdist_128;                    // 0
    KernelSqdistFixed sqdist_36;                     // 1
    KernelSqdistN sqdist_n;                          // 2
    KernelGradientMapFloat gradient_map_float;       // 3 (no caller)
    KernelGradientMap gradient_map;                  // 4
    KernelMany sqdist_many;                          // 5
    KernelMany sqdist_many_magnitudes;               // 6
    KernelMany dot_many;                             // 7
    KernelSmooth smooth_vertical;                    // 8
    KernelSmooth smooth_horizontal;                  // 9
    KernelDifference difference;                     // 10
    KernelDoubleHorizontal double_horizontal;        // 11
    KernelDoubleVertical double_vertical;            // 12
    KernelDoubleVerticalFrom8 double_vertical_from8; // 13
};

// Feature bits of cpu_simd_features. AVX2 is reported only when the system saves its state.
inline constexpr unsigned kSimdMmx = 1, kSimdSse = 2, kSimdSse2 = 4, kSimdAvx2 = 8;

extern KernelTable kernel_table;           // the active table
extern KernelTable kernel_table_reference; // the portable kernels, which define the results

// Fills the table once per process (thread-safe); later calls return at once.
void kernel_table_init();
void kernel_table_fill_reference(KernelTable* table);
// Builds the active table for a feature set and a value of VIZI_ASM_IMPLEMENTATION (null when
// unset), without touching the process's table.
void kernel_table_build(KernelTable* active, unsigned features, const char* asm_variable);
unsigned cpu_simd_features();
void cpuid_query(uint32_t leaf, uint32_t out[4]);

// The variant tables: entries that a variant does not provide are null.
const KernelTable& kernel_table_sse2();
const KernelTable& kernel_table_avx2();

// Slot entry points; kernel_table_init must have run.
uint32_t kernel_sqdist_128(const uint8_t* a, const uint8_t* b);
uint32_t kernel_sqdist_36(const uint8_t* a, const uint8_t* b);
uint32_t kernel_sqdist_n(const uint8_t* a, const uint8_t* b, uint32_t length);
void kernel_gradient_map(const uint16_t* source, uint32_t stride, uint32_t width, uint32_t height,
                         uint16_t* magnitudes, uint16_t* bins);
void kernel_sqdist_many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                        uint32_t* results, uint32_t length);
void kernel_sqdist_many_magnitudes(const uint8_t* query, uint32_t count,
                                   const uint8_t* const* candidates, uint32_t* results,
                                   uint32_t length);
void kernel_dot_many(const uint8_t* query, uint32_t count, const uint8_t* const* candidates,
                     uint32_t* results, uint32_t length);
void kernel_smooth_vertical(const uint16_t* source, uint16_t* destination, uint32_t stride,
                            uint32_t width, uint32_t height, const uint16_t* weights);
void kernel_smooth_horizontal(const uint16_t* source, uint16_t* destination, uint32_t stride,
                              uint32_t width, uint32_t height, const uint16_t* weights);
void kernel_difference(const uint16_t* a, const uint16_t* b, uint16_t* destination, uint32_t stride,
                       uint32_t width, uint32_t height);
void kernel_double_horizontal(uint32_t count, const uint16_t* source, uint16_t* destination,
                              const uint16_t* weights);
void kernel_double_vertical(uint32_t count, const uint16_t* source, uint16_t* destination0,
                            uint16_t* destination1, uint32_t stride, const uint16_t* weights);
void kernel_double_vertical_from8(uint32_t count, const uint8_t* source, uint16_t* destination0,
                                  uint16_t* destination1, uint32_t stride, const uint16_t* weights);

// The answer of an internal step that may hand back nothing: null with `out_of_memory` clear
// means nothing to hand back (no match, unusable input), null with it set a failed allocation.
// The flat interface answers null for both, as its callers expect; inside they stay apart.
template <class T> struct Found {
    T* value = nullptr;
    bool out_of_memory = false;

    static Found nothing() { return {}; }
    static Found no_memory() { return {nullptr, true}; }
    // A freshly allocated object: null only when memory ran out.
    static Found allocated(T* made) { return {made, made == nullptr}; }
};
