#include "keypoint_table.h"

#include "database_internal.h"
#include "search_pool.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

using ruzade::Keypoint;

constexpr uint32_t kChunkBytes = 65536;
constexpr uint32_t kSampleSize = 100;
constexpr uintptr_t kLeafBit = 1;

// ---- 64 KB chunk pools ----

void advise_huge_pages(void* block, size_t bytes);

// A chunk of 64 KB, or larger where the whole of a build's nodes go in one.
bool pool_add_chunk(KeypointTablePool* pool, uint32_t bytes = kChunkBytes) {
    bytes = std::max(bytes, kChunkBytes);
    const size_t size = offsetof(KeypointTableChunk, data) + bytes;
    auto* c = static_cast<KeypointTableChunk*>(vizi_ruzade_malloc(size));
    if (!c)
        return false;
    advise_huge_pages(c, size);
    c->remaining = bytes;
    c->next_free = c->data;
    c->next = pool->head;
    pool->head = c;
    return true;
}

void pool_free_all(KeypointTablePool* pool) {
    for (KeypointTableChunk* c = pool->head; c;) {
        KeypointTableChunk* next = c->next;
        vizi_ruzade_free(c);
        c = next;
    }
    pool->head = nullptr;
}

// Pool records are 8-byte aligned: nodes stay small, as searches walk many.
template <class T> constexpr uint32_t pooled_size() {
    return (sizeof(T) + 7u) & ~7u;
}

template <class T> T* pool_get(KeypointTablePool* pool) {
    constexpr uint32_t need = pooled_size<T>();
    if (!pool->head || pool->head->remaining < need) {
        if (!pool_add_chunk(pool))
            return nullptr;
    }
    KeypointTableChunk* c = pool->head;
    T* p = reinterpret_cast<T*>(c->next_free);
    c->next_free += need;
    c->remaining -= need;
    return p;
}

// ---- tree helpers ----

bool is_leaf(const KeypointTableNode* n) {
    return (n->word1 & kLeafBit) != 0;
}

uint32_t* leaf_magnitudes(const KeypointTableNode* n) {
    return reinterpret_cast<uint32_t*>(n->word1 & ~kLeafBit);
}

// Calls fn(node) for every node, depth first, lesser side first; false when the walk's stack
// could not be had.
template <class Fn> bool walk_nodes(const KeypointTableNode* root, Fn&& fn) {
    if (!root)
        return true;
    // The tree can be deep on unlucky data: an explicit stack instead of recursion.
    uint32_t cap = 64, depth = 0;
    auto* stack = static_cast<const KeypointTableNode**>(
        vizi_ruzade_malloc(cap * sizeof(KeypointTableNode*)));
    if (!stack)
        return false;
    stack[depth++] = root;
    while (depth) {
        const KeypointTableNode* n = stack[--depth];
        fn(n);
        if (is_leaf(n))
            continue;
        if (depth + 2 > cap) {
            auto* grown = static_cast<const KeypointTableNode**>(
                vizi_ruzade_realloc(stack, 2 * cap * sizeof(KeypointTableNode*)));
            if (!grown) {
                vizi_ruzade_free(stack);
                return false;
            }
            stack = grown;
            cap *= 2;
        }
        stack[depth++] = n->inner.greater;
        stack[depth++] = n->inner.lesser;
    }
    vizi_ruzade_free(stack);
    return true;
}

// Calls fn(keypoint, datum) for the leaf key and every bucket key of every leaf.
template <class Fn> bool walk_keys(const KeypointTableNode* root, Fn&& fn) {
    return walk_nodes(root, [&](const KeypointTableNode* n) {
        if (!is_leaf(n))
            return;
        fn(n->leaf.keypoint, n->leaf.datum);
        for (const KeypointTableBucket* b = n->leaf.bucket; b; b = b->next)
            fn(b->keypoint, b->datum);
    });
}

// ---- search copy of the tree ----

} // namespace

// The tree as searches read it: inner nodes of 12 bytes in depth-first order, the keys of each
// leaf side by side in the same order, and for 128-byte tables each quarter of the descriptors in
// one array, so that a search touches few cache lines. Same tree, same keys, same order.
struct KeypointTablePacked {
    struct Inner {
        int16_t feature;
        int16_t value;
        // References: an inner node's number, or with kLeafRef set the number of a leaf's first key
        // (and kBucketRef when the leaf has a bucket).
        uint32_t child[2]; // lesser, greater
    };
    struct Key {
        _VIZI_RuzadeKeypoint* keypoint;
        void* datum;
        const uint32_t* magnitudes; // the leaf's block, or null
        uint32_t leaf_end;          // at a leaf's first key: one past the leaf's last key
    };
    uint32_t root;
    uint32_t num_keys;
    Inner* inner;
    Key* keys;
    uint8_t* quarters; // 128-byte tables: quarter q of key i at (q * num_keys + i) * 32; else null
    uint32_t* quarter_magnitudes; // with quarters: magnitude q of key i at q * num_keys + i
    bool all_magnitudes;          // every key has a magnitude block
};

namespace {

constexpr uint32_t kLeafRef = 0x80000000u;
constexpr uint32_t kBucketRef = 0x40000000u;
constexpr uint32_t kKeyMask = kBucketRef - 1;

// Asks for huge pages under the 2 MB pages inside a large block: a build writes tens of megabytes
// of fresh memory, and faulting them in page by page costs as much as the build itself.
void advise_huge_pages(void* block, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (block && to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

size_t align_up(size_t n) {
    return (n + 63) & ~size_t(63);
}

void drop_packed(_VIZI_RuzadeKeypointTable* t) {
    vizi_ruzade_free(t->packed);
    t->packed = nullptr;
}

// The search copy's block for the given counts, its keys not yet filled; null when memory cannot
// be had or the counts do not fit the references.
KeypointTablePacked* allocate_packed(uint32_t num_inner, uint32_t num_keys, bool quartered) {
    if (num_keys > kKeyMask || num_inner > kKeyMask)
        return nullptr;
    const size_t head = align_up(sizeof(KeypointTablePacked));
    const size_t inner_bytes = align_up(size_t(num_inner) * sizeof(KeypointTablePacked::Inner));
    const size_t key_bytes = align_up(size_t(num_keys) * sizeof(KeypointTablePacked::Key));
    const size_t quarter_bytes = quartered ? size_t(num_keys) * (128 + 16) : 0;
    // 64 spare bytes let the block start on a cache line whatever the allocator returns.
    auto* raw = static_cast<uint8_t*>(
        vizi_ruzade_malloc(head + inner_bytes + key_bytes + quarter_bytes + 64));
    if (!raw)
        return nullptr;
    advise_huge_pages(raw, head + inner_bytes + key_bytes + quarter_bytes + 64);
    auto* p = reinterpret_cast<KeypointTablePacked*>(raw);
    uint8_t* base = reinterpret_cast<uint8_t*>(align_up(reinterpret_cast<uintptr_t>(raw) + head));
    p->inner = reinterpret_cast<KeypointTablePacked::Inner*>(base);
    p->keys = reinterpret_cast<KeypointTablePacked::Key*>(base + inner_bytes);
    p->quarters = quartered ? base + inner_bytes + key_bytes : nullptr;
    p->quarter_magnitudes =
        quartered ? reinterpret_cast<uint32_t*>(p->quarters + size_t(num_keys) * 128) : nullptr;
    p->all_magnitudes = true;
    p->num_keys = num_keys;
    p->root = 0;
    return p;
}

// Key i's quarters and their magnitudes, where the staged distance reads them.
void copy_quarters(KeypointTablePacked* p, uint32_t i, const uint8_t* d, const uint32_t* mags) {
    for (uint32_t q = 0; q < 4; ++q) {
        std::memcpy(p->quarters + (size_t(q) * p->num_keys + i) * 32, d + 32 * q, 32);
        p->quarter_magnitudes[size_t(q) * p->num_keys + i] = mags[q];
    }
}

// Makes the search copy of t's tree in one block; null when memory cannot be had. Builds make
// their copy as they go; this one serves a tree patched by removals.
KeypointTablePacked* pack_tree(const _VIZI_RuzadeKeypointTable* t) {
    uint32_t num_inner = 0, num_keys = 0;
    if (!walk_nodes(t->root, [&](const KeypointTableNode* n) {
            if (!is_leaf(n)) {
                ++num_inner;
                return;
            }
            ++num_keys;
            for (const KeypointTableBucket* b = n->leaf.bucket; b; b = b->next)
                ++num_keys;
        }))
        return nullptr;
    KeypointTablePacked* p = allocate_packed(num_inner, num_keys, t->feature_vector_length == 128);
    if (!p)
        return nullptr;

    struct Task {
        const KeypointTableNode* node;
        uint32_t* ref;
    };
    uint32_t cap = 64, depth = 0;
    auto* stack = static_cast<Task*>(vizi_ruzade_malloc(cap * sizeof(Task)));
    if (!stack) {
        vizi_ruzade_free(p);
        return nullptr;
    }
    uint32_t next_inner = 0, next_key = 0;
    auto add_key = [&](_VIZI_RuzadeKeypoint* kp, void* datum, const uint32_t* mags) {
        p->keys[next_key] = {kp, datum, mags, 0};
        p->all_magnitudes = p->all_magnitudes && mags;
        ++next_key;
    };
    stack[depth++] = {t->root, &p->root};
    while (depth) {
        const Task task = stack[--depth];
        const KeypointTableNode* n = task.node;
        if (is_leaf(n)) {
            const uint32_t first = next_key;
            *task.ref = first | kLeafRef | (n->leaf.bucket ? kBucketRef : 0);
            const uint32_t* mags = leaf_magnitudes(n);
            add_key(n->leaf.keypoint, n->leaf.datum, mags);
            for (const KeypointTableBucket* b = n->leaf.bucket; b; b = b->next)
                add_key(b->keypoint, b->datum, mags);
            p->keys[first].leaf_end = next_key;
            continue;
        }
        const uint32_t index = next_inner++;
        *task.ref = index;
        KeypointTablePacked::Inner& in = p->inner[index];
        in.feature = n->inner.feature;
        in.value = n->inner.value;
        if (depth + 2 > cap) {
            auto* grown = static_cast<Task*>(vizi_ruzade_realloc(stack, 2 * cap * sizeof(Task)));
            if (!grown) {
                vizi_ruzade_free(stack);
                vizi_ruzade_free(p);
                return nullptr;
            }
            stack = grown;
            cap *= 2;
        }
        stack[depth++] = {n->inner.greater, &in.child[1]};
        stack[depth++] = {n->inner.lesser, &in.child[0]};
    }
    vizi_ruzade_free(stack);
    // Only keys that may take the staged distance have their quarters read. The descriptors lie
    // all over memory: each is fetched a few keys ahead of its copy.
    constexpr uint32_t kAhead = 8;
    for (uint32_t i = 0; p->quarters && i < num_keys; ++i) {
        if (i + kAhead < num_keys) {
            const uint8_t* ahead = ruzade::kp_descriptor(p->keys[i + kAhead].keypoint);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        const KeypointTablePacked::Key& key = p->keys[i];
        if (key.magnitudes)
            copy_quarters(p, i, ruzade::kp_descriptor(key.keypoint), key.magnitudes);
    }
    return p;
}

void fill_magnitudes(uint32_t* block, const uint8_t* d) {
    for (int q = 0; q < 4; ++q) {
        uint32_t s = 0;
        for (int i = 0; i < 32; ++i)
            s += uint32_t(d[q * 32 + i]) * d[q * 32 + i];
        block[q] = s;
    }
}

template <uint32_t kLength>
void accumulate(const uint8_t* d, uint32_t length, uint32_t* sum, uint32_t* sq) {
    const uint32_t n = kLength ? kLength : length;
    for (uint32_t i = 0; i < n; ++i) {
        sum[i] += d[i];
        sq[i] += uint32_t(d[i]) * d[i];
    }
}

// One key of a build, numbered in the entry list's order.
struct BuildKey {
    _VIZI_RuzadeKeypoint* keypoint;
    void* datum;
};

inline const uint8_t* descriptor_of(const BuildKey& key) {
    return ruzade::kp_descriptor(key.keypoint);
}

// The dividing byte of n <= 256 descriptors of 128 bytes: the byte of greatest score n*Q - S^2
// (lowest on ties) with that score and the byte's sum. Pairs of descriptors share the
// multiply-adds, a byte of one beside the same byte of the other. At this n every figure fits 32
// bits: S <= 256 * 255 < 2^16 and n*Q <= 256 * 256 * 255^2 < 2^32, and the score is never
// negative.
__attribute__((target("avx2"))) uint32_t choose_128_avx2(const uint8_t* const* d, uint32_t n,
                                                         uint32_t* feature, uint32_t* sum) {
    static const uint8_t kZeros[128] = {};
    alignas(32) uint32_t scores[128];
    alignas(32) uint16_t sums[128];
    const __m256i count = _mm256_set1_epi32(int(n));
    for (uint32_t f = 0; f < 128; f += 32) {
        const __m256i zero = _mm256_setzero_si256();
        __m256i s_lo = zero, s_hi = zero, q[4] = {zero, zero, zero, zero};
        for (uint32_t j = 0; j < n; j += 2) {
            // An odd last descriptor is paired with zeros.
            const uint8_t* second = j + 1 < n ? d[j + 1] : kZeros;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d[j] + f));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + f));
            const __m256i a_lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a));
            const __m256i a_hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1));
            const __m256i b_lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b));
            const __m256i b_hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1));
            s_lo = _mm256_add_epi16(s_lo, _mm256_add_epi16(a_lo, b_lo));
            s_hi = _mm256_add_epi16(s_hi, _mm256_add_epi16(a_hi, b_hi));
            const __m256i p0 = _mm256_unpacklo_epi16(a_lo, b_lo);
            const __m256i p1 = _mm256_unpackhi_epi16(a_lo, b_lo);
            const __m256i p2 = _mm256_unpacklo_epi16(a_hi, b_hi);
            const __m256i p3 = _mm256_unpackhi_epi16(a_hi, b_hi);
            q[0] = _mm256_add_epi32(q[0], _mm256_madd_epi16(p0, p0));
            q[1] = _mm256_add_epi32(q[1], _mm256_madd_epi16(p1, p1));
            q[2] = _mm256_add_epi32(q[2], _mm256_madd_epi16(p2, p2));
            q[3] = _mm256_add_epi32(q[3], _mm256_madd_epi16(p3, p3));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + f), s_lo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + f + 16), s_hi);
        // The unpacks work within 128-bit halves: q[r] holds bytes 16 * (r / 2) + 4 * (r % 2) +
        // {0..3} in its low half and the same plus 8 in its high half; the sums widened the same
        // way line up with them.
        const __m256i s[4] = {_mm256_unpacklo_epi16(s_lo, zero), _mm256_unpackhi_epi16(s_lo, zero),
                              _mm256_unpacklo_epi16(s_hi, zero), _mm256_unpackhi_epi16(s_hi, zero)};
        for (uint32_t r = 0; r < 4; ++r) {
            const __m256i score =
                _mm256_sub_epi32(_mm256_mullo_epi32(count, q[r]), _mm256_mullo_epi32(s[r], s[r]));
            uint32_t* at = scores + f + 16 * (r / 2) + 4 * (r % 2);
            _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(score));
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 8), _mm256_extracti128_si256(score, 1));
        }
    }
    __m256i best = _mm256_setzero_si256();
    for (uint32_t i = 0; i < 128; i += 8)
        best =
            _mm256_max_epu32(best, _mm256_load_si256(reinterpret_cast<const __m256i*>(scores + i)));
    best = _mm256_max_epu32(best, _mm256_permute2x128_si256(best, best, 1));
    best = _mm256_max_epu32(best, _mm256_shuffle_epi32(best, 0x4E));
    best = _mm256_max_epu32(best, _mm256_shuffle_epi32(best, 0xB1));
    *feature = 0;
    for (uint32_t i = 0; i < 128; i += 8) {
        const __m256i same = _mm256_cmpeq_epi32(
            best, _mm256_load_si256(reinterpret_cast<const __m256i*>(scores + i)));
        if (const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(same))) {
            *feature = i + uint32_t(__builtin_ctz(unsigned(mask)));
            break;
        }
    }
    *sum = sums[*feature];
    return scores[*feature];
}

// As for the engine's other vectorised kernels, VIZI_ASM_IMPLEMENTATION set to anything but
// "asm" keeps to the portable code.
bool have_avx2() {
    static const bool yes = [] {
        const char* choice = std::getenv("VIZI_ASM_IMPLEMENTATION");
        return __builtin_cpu_supports("avx2") && (!choice || std::strcmp(choice, "asm") == 0);
    }();
    return yes;
}

// Score n*Q - S^2 of every byte over the keys[0..n); returns the best feature and its score,
// lowest index on ties.
uint64_t choose_feature(const BuildKey* keys, uint32_t n, uint32_t length, uint32_t* feature,
                        uint32_t* value) {
    if (length == 128 && n && n <= 256 && have_avx2()) {
        const uint8_t* d[256];
        for (uint32_t j = 0; j < n; ++j)
            d[j] = descriptor_of(keys[j]);
        uint32_t sum;
        const uint32_t best = choose_128_avx2(d, n, feature, &sum);
        *value = sum / n;
        return best;
    }
    uint64_t sum[512], sq[512];
    std::fill_n(sum, length, 0);
    std::fill_n(sq, length, 0);
    for (uint32_t done = 0; done < n;) {
        // 32-bit partial sums vectorise twice as wide; 65536 squares of 255 stay below 2^32.
        uint32_t sum32[512], sq32[512];
        std::fill_n(sum32, length, 0);
        std::fill_n(sq32, length, 0);
        const uint32_t block_end = n - done > 65536 ? done + 65536 : n;
        for (; done < block_end; ++done) {
            const uint8_t* d = descriptor_of(keys[done]);
            if (length == 128)
                accumulate<128>(d, length, sum32, sq32);
            else
                accumulate<0>(d, length, sum32, sq32);
        }
        for (uint32_t i = 0; i < length; ++i) {
            sum[i] += sum32[i];
            sq[i] += sq32[i];
        }
    }
    uint64_t best = 0;
    *feature = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint64_t score = uint64_t(n) * sq[i] - sum[i] * sum[i];
        if (score > best) {
            best = score;
            *feature = i;
        }
    }
    *value = n ? static_cast<uint32_t>(sum[*feature] / n) : 0;
    return best;
}

// The tree is divided depth first, lesser side first, so that nodes and keys come out in the
// order the search copy keeps them: both are written as they are made.
//
// The keys sit in two arrays; a division reads a range of one and writes its two parts into
// the same range of the other. A range lists its keys in the order in which the entry list, as
// divided so far, would hold them: forward, or with `reversed` from the end. Dividing a list
// reverses each part (every key goes to the front of its part's list), so the lesser part,
// written forward in the order met, is reversed, and the greater part, written backward from the
// range's end, is forward. The first kSampleSize keys of that order choose the division.
struct Builder {
    _VIZI_RuzadeKeypointTable* table;
    uint32_t length;
    BuildKey* keys[2];
    KeypointTablePool pool;
    uint32_t (*magnitudes)[4];
    uint32_t next_magnitude;
    KeypointTablePacked* packed;       // null when its memory could not be had
    KeypointTablePacked::Inner* inner; // where inner nodes go: the copy's, or a part's own run
    uint32_t next_inner, next_key;
    bool all_magnitudes; // every leaf made so far has a magnitude block
    uint32_t threads;    // for dividing large ranges: more than 1 only on the calling thread
};

struct DivideTask {
    uint32_t begin, end;
    uint32_t side; // which array holds the range
    bool reversed; // the list's order runs from end - 1 down to begin
    KeypointTableNode** slot;
    uint32_t* ref; // the search copy's reference to the node, or a spare word without a copy
};

// The leaf of a range whose keys all share one descriptor (or of a single key): the list's first
// key, the others in its bucket, each put at the bucket's front as the list is read.
bool make_leaf(Builder& b, const DivideTask& t) {
    const BuildKey* src = b.keys[t.side];
    const uint32_t n = t.end - t.begin;
    auto at = [&](uint32_t j) -> const BuildKey& {
        return t.reversed ? src[t.end - 1 - j] : src[t.begin + j];
    };
    auto* node = pool_get<KeypointTableNode>(&b.pool);
    if (!node)
        return false;
    const BuildKey& first = at(0);
    node->word1 = kLeafBit;
    node->leaf.keypoint = first.keypoint;
    node->leaf.datum = first.datum;
    node->leaf.bucket = nullptr;
    const uint32_t* mags = nullptr;
    if (b.length == 128 && first.keypoint->type == 1) {
        uint32_t* block = b.magnitudes[b.next_magnitude++];
        fill_magnitudes(block, ruzade::kp_descriptor(first.keypoint));
        node->word1 = reinterpret_cast<uintptr_t>(block) | kLeafBit;
        mags = block;
    }
    for (uint32_t j = 1; j < n; ++j) {
        auto* bucket = pool_get<KeypointTableBucket>(&b.pool);
        if (!bucket)
            return false;
        const BuildKey& k = at(j);
        *bucket = {k.datum, k.keypoint, node->leaf.bucket};
        node->leaf.bucket = bucket;
    }
    *t.slot = node;
    KeypointTablePacked* p = b.packed;
    if (!p)
        return true;
    const uint32_t start = b.next_key;
    *t.ref = start | kLeafRef | (n > 1 ? kBucketRef : 0);
    b.all_magnitudes = b.all_magnitudes && mags;
    // The bucket holds the list's later keys last first.
    for (uint32_t j = 0; j < n; ++j) {
        const BuildKey& k = at(j == 0 ? 0 : n - j);
        const uint32_t i = b.next_key++;
        p->keys[i] = {k.keypoint, k.datum, mags, 0};
        if (mags && p->quarters)
            copy_quarters(p, i, ruzade::kp_descriptor(k.keypoint), mags);
    }
    p->keys[start].leaf_end = b.next_key;
    return true;
}

// Ranges from this size up are divided on the pool when the builder has threads.
constexpr uint32_t kParallelDivideKeys = 32768;

// Divides the range t of src into dst as the one-thread pass does, on several threads: each
// slice of the list, in the order met, marks and counts its lesser keys, then writes its keys
// where that pass puts them; `lesser_end` gets the end of the lesser part. False without
// memory for the marks.
bool divide_on_pool(const BuildKey* src, BuildKey* dst, const DivideTask& t, uint32_t feature,
                    uint32_t value, uint32_t threads, uint32_t* lesser_end) {
    const uint32_t n = t.end - t.begin;
    auto* marks = static_cast<uint8_t*>(vizi_ruzade_malloc(n));
    if (!marks)
        return false;
    constexpr uint32_t kMaxSlices = 256;
    const uint32_t slices = std::min(kMaxSlices, 4 * threads);
    const uint32_t length = (n + slices - 1) / slices;
    uint32_t lesser[kMaxSlices] = {};
    auto at = [&](uint32_t j) -> const BuildKey& {
        return t.reversed ? src[t.end - 1 - j] : src[t.begin + j];
    };
    ruzade::run_sliced(slices, threads, 1, [&](uint32_t, uint32_t first, uint32_t last) {
        for (uint32_t s = first; s < last; ++s) {
            const uint32_t from = std::min(n, s * length), to = std::min(n, from + length);
            uint32_t count = 0;
            for (uint32_t j = from; j < to; ++j) {
                if (j + 16 < to)
                    __builtin_prefetch(descriptor_of(at(j + 16)) + feature);
                marks[j] = descriptor_of(at(j))[feature] <= value;
                count += marks[j];
            }
            lesser[s] = count;
        }
    });
    uint32_t lo_at[kMaxSlices], hi_at[kMaxSlices];
    uint32_t lo = t.begin, hi = t.end;
    for (uint32_t s = 0; s < slices; ++s) {
        const uint32_t from = std::min(n, s * length), to = std::min(n, from + length);
        lo_at[s] = lo;
        hi_at[s] = hi;
        lo += lesser[s];
        hi -= to - from - lesser[s];
    }
    ruzade::run_sliced(slices, threads, 1, [&](uint32_t, uint32_t first, uint32_t last) {
        for (uint32_t s = first; s < last; ++s) {
            const uint32_t from = std::min(n, s * length), to = std::min(n, from + length);
            uint32_t l = lo_at[s], h = hi_at[s];
            for (uint32_t j = from; j < to; ++j) {
                const uint32_t is_lesser = marks[j];
                dst[is_lesser ? l : h - 1] = at(j);
                l += is_lesser;
                h -= 1 - is_lesser;
            }
        }
    });
    vizi_ruzade_free(marks);
    *lesser_end = lo;
    return true;
}

// Divides one range: a leaf, or an inner node whose parts are returned for dividing.
bool divide(Builder& b, const DivideTask& t, DivideTask* lesser, DivideTask* greater, bool* inner) {
    *inner = false;
    const uint32_t n = t.end - t.begin;
    if (n == 1)
        return make_leaf(b, t);
    const BuildKey* src = b.keys[t.side];
    const uint32_t sample = std::min(n, kSampleSize);
    uint32_t feature, value;
    uint64_t score = choose_feature(t.reversed ? src + t.end - sample : src + t.begin, sample,
                                    b.length, &feature, &value);
    if (score == 0 && sample < n) {
        // A sample without variation may still head a list that varies further on: only keys
        // identical to the leaf's may share its bucket (they share its magnitude block too).
        score = choose_feature(src + t.begin, n, b.length, &feature, &value);
    }
    if (score == 0)
        return make_leaf(b, t);
    BuildKey* dst = b.keys[t.side ^ 1];
    uint32_t lo = t.begin, hi = t.end;
    // Both ends written, one kept: no branch on the comparison, which the processor cannot
    // predict. lo < hi before every key, so neither write lands on a placed key.
    auto place = [&](const BuildKey& k) {
        dst[lo] = k;
        dst[hi - 1] = k;
        const uint32_t is_lesser = descriptor_of(k)[feature] <= value;
        lo += is_lesser;
        hi -= 1 - is_lesser;
    };
    // The bytes read lie all over memory: each is fetched some keys ahead.
    constexpr uint32_t kAhead = 16;
    auto fetch = [&](const BuildKey& k) { __builtin_prefetch(descriptor_of(k) + feature); };
    const bool pooled = b.threads > 1 && n >= kParallelDivideKeys &&
                        divide_on_pool(src, dst, t, feature, value, b.threads, &lo);
    if (pooled) {
        hi = lo;
    } else if (t.reversed) {
        for (uint32_t i = t.end; i-- > t.begin;) {
            if (i >= t.begin + kAhead)
                fetch(src[i - kAhead]);
            place(src[i]);
        }
    } else {
        for (uint32_t i = t.begin; i < t.end; ++i) {
            if (i + kAhead < t.end)
                fetch(src[i + kAhead]);
            place(src[i]);
        }
    }
    const uint32_t nl = lo - t.begin, ng = t.end - lo;
    if (!nl || !ng) {
        std::fprintf(stderr,
                     "failed to divide list: nlesser=%u, ngreater=%u; dividing_feature=%u, "
                     "dividing_value=%u\n",
                     nl, ng, feature, value);
        return false;
    }
    auto* node = pool_get<KeypointTableNode>(&b.pool);
    if (!node)
        return false;
    node->word1 = 0;
    node->inner.feature = static_cast<int16_t>(feature);
    node->inner.value = static_cast<int16_t>(value);
    node->inner.lesser = node->inner.greater = nullptr;
    *t.slot = node;
    uint32_t* child_refs = nullptr;
    if (b.packed) {
        const uint32_t index = b.next_inner++;
        *t.ref = index;
        KeypointTablePacked::Inner& in = b.inner[index];
        in.feature = node->inner.feature;
        in.value = node->inner.value;
        child_refs = in.child;
    }
    *lesser = {
        t.begin, lo, t.side ^ 1, true, &node->inner.lesser, child_refs ? &child_refs[0] : t.ref};
    *greater = {
        lo, t.end, t.side ^ 1, false, &node->inner.greater, child_refs ? &child_refs[1] : t.ref};
    *inner = true;
    return true;
}

// Divides a range and everything under it; an explicit stack keeps deep trees off the call
// stack. With `fixed` the stack is given, room for the range's size plus one (a division leaves
// both parts non-empty, so the tree is at most that deep); else it grows as needed.
bool divide_range(Builder& b, const DivideTask& first, DivideTask* fixed = nullptr) {
    uint32_t cap = fixed ? first.end - first.begin + 1 : 64, depth = 0;
    auto* stack =
        fixed ? fixed : static_cast<DivideTask*>(vizi_ruzade_malloc(cap * sizeof(DivideTask)));
    if (!stack)
        return false;
    bool ok = true;
    stack[depth++] = first;
    while (ok && depth) {
        const DivideTask t = stack[--depth];
        DivideTask lesser, greater;
        bool inner;
        ok = divide(b, t, &lesser, &greater, &inner);
        if (!ok || !inner)
            continue;
        if (depth + 2 > cap) {
            auto* grown = fixed ? nullptr
                                : static_cast<DivideTask*>(
                                      vizi_ruzade_realloc(stack, 2 * cap * sizeof(DivideTask)));
            if (!grown) {
                ok = false;
                break;
            }
            stack = grown;
            cap *= 2;
        }
        // Greater pushed first so the lesser side is divided first.
        stack[depth++] = greater;
        stack[depth++] = lesser;
    }
    if (!fixed)
        vizi_ruzade_free(stack);
    return ok;
}

// Room for the nodes of n keys in one chunk: n keys make at most n leaves and n - 1 inner nodes,
// or fewer nodes and some bucket records (smaller than nodes). Tables too large for one chunk go
// on in ordinary chunks.
uint32_t node_chunk_bytes(uint32_t n) {
    return uint32_t(
        std::min<uint64_t>(2 * uint64_t(n) * pooled_size<KeypointTableNode>(), uint64_t(1) << 30));
}

// ---- building on several threads ----
//
// The top of the tree is divided on the calling thread until its open ranges are small enough to
// share out; each such part is then divided on the pool, its inner nodes numbered from 0 in a
// run of its own, and the runs are finally put in depth-first order behind the top's nodes, so
// that the search copy comes out word for word as one thread makes it. Everything that depends
// on a part's place is known before it is divided: its keys go to the copy at the range's own
// numbers (depth-first order keeps every range's keys together, in range order), and its leaves
// take their magnitude blocks from the range's numbers too (a leaf holds at least one key). All
// memory is taken on the calling thread, in the same order whatever the thread count.

// Tables from this size up are built on several threads where the pool has more than one.
constexpr uint32_t kParallelBuildKeys = 8192;
// A part's reference, while the top is divided: kPartRef and the part's number.
constexpr uint32_t kPartRef = kBucketRef;

struct BuildPart {
    DivideTask task;   // its range; task.ref points at root_ref
    uint32_t root_ref; // its root: number 0 of its run, or a leaf
    uint32_t inner_count;
    uint32_t offset; // where its run goes in the copy
    size_t stack;    // where its stack starts in the shared block
    Builder builder;
    bool ok;
};

// Gives the top's nodes and the parts their places, depth first from `ref`; returns the copy's
// reference. The top is at most a few hundred nodes deep.
uint32_t place_top(const KeypointTablePacked::Inner* top, BuildPart* parts, uint32_t ref,
                   KeypointTablePacked::Inner* out, uint32_t* next) {
    if (ref & kLeafRef)
        return ref;
    if (ref & kPartRef) {
        BuildPart& part = parts[ref & kKeyMask];
        part.offset = *next;
        *next += part.inner_count;
        return part.root_ref & kLeafRef ? part.root_ref : part.root_ref + part.offset;
    }
    const uint32_t index = (*next)++;
    out[index].feature = top[ref].feature;
    out[index].value = top[ref].value;
    out[index].child[0] = place_top(top, parts, top[ref].child[0], out, next);
    out[index].child[1] = place_top(top, parts, top[ref].child[1], out, next);
    return index;
}

bool divide_parallel(Builder& b, uint32_t count, KeypointTableNode** root, uint32_t threads) {
    KeypointTablePacked* p = b.packed;
    // Ranges of at most `small` keys are not divided further on the calling thread, and there
    // are at most max_parts parts, so that the top stays small.
    const uint32_t max_parts = 16 * threads;
    const uint32_t small = std::max<uint32_t>(count / (4 * threads), 1024);
    auto* top = static_cast<KeypointTablePacked::Inner*>(
        vizi_ruzade_malloc(max_parts * sizeof(KeypointTablePacked::Inner)));
    auto* parts = static_cast<BuildPart*>(vizi_ruzade_malloc(max_parts * sizeof(BuildPart)));
    auto* open = static_cast<DivideTask*>(vizi_ruzade_malloc(max_parts * sizeof(DivideTask)));
    auto* runs = static_cast<KeypointTablePacked::Inner*>(
        vizi_ruzade_malloc(size_t(count) * sizeof(KeypointTablePacked::Inner)));
    auto* stacks = static_cast<DivideTask*>(
        vizi_ruzade_malloc((size_t(count) + max_parts) * sizeof(DivideTask)));
    bool ok = top && parts && open && runs && stacks;
    uint32_t num_parts = 0, num_open = 0, top_root = 0;

    // The top: open ranges are divided, depth first, until each is small or the parts would be
    // too many.
    Builder tb = b;
    tb.inner = top;
    tb.next_inner = 0;
    tb.threads = threads;
    if (ok)
        open[num_open++] = {0, count, 0, false, root, &top_root};
    while (ok && num_open) {
        const DivideTask t = open[--num_open];
        const uint32_t n = t.end - t.begin;
        if (n <= small || num_parts + num_open + 2 > max_parts || tb.next_inner == max_parts) {
            BuildPart& part = parts[num_parts];
            part.task = t;
            part.task.ref = &part.root_ref;
            part.builder.pool = {nullptr};
            part.builder.all_magnitudes = true;
            part.ok = false;
            part.inner_count = 0;
            *t.ref = kPartRef | num_parts;
            ++num_parts;
            continue;
        }
        tb.next_key = t.begin;
        tb.next_magnitude = t.begin;
        DivideTask lesser, greater;
        bool inner;
        ok = divide(tb, t, &lesser, &greater, &inner);
        if (ok && inner) {
            open[num_open++] = greater;
            open[num_open++] = lesser;
        }
    }
    b.pool = tb.pool;
    b.all_magnitudes = tb.all_magnitudes;

    // The parts, each with its own nodes chunk (a range of n keys takes at most 2n - 1 nodes or
    // bucket records), run of inner nodes and stack.
    size_t stack_at = 0;
    for (uint32_t i = 0; ok && i < num_parts; ++i) {
        BuildPart& part = parts[i];
        const uint32_t n = part.task.end - part.task.begin;
        part.builder = b;
        part.builder.pool = {nullptr};
        part.builder.inner = runs + part.task.begin;
        part.builder.next_inner = 0;
        part.builder.next_key = part.task.begin;
        part.builder.next_magnitude = part.task.begin;
        part.builder.all_magnitudes = true;
        ok = pool_add_chunk(&part.builder.pool, node_chunk_bytes(n));
        part.stack = stack_at;
        stack_at += n + 1;
    }
    // Largest first, so that no thread is left with a large part at the end.
    uint32_t order[ruzade::kMaxSearchThreads * 16];
    for (uint32_t i = 0; i < num_parts; ++i)
        order[i] = i;
    std::sort(order, order + num_parts, [&](uint32_t x, uint32_t y) {
        return parts[x].task.end - parts[x].task.begin > parts[y].task.end - parts[y].task.begin;
    });
    if (ok) {
        ruzade::run_sliced(num_parts, threads, 1, [&](uint32_t, uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) {
                BuildPart& part = parts[order[i]];
                part.ok = divide_range(part.builder, part.task, stacks + part.stack);
                part.inner_count = part.builder.next_inner;
            }
        });
    }
    for (uint32_t i = 0; i < num_parts; ++i) {
        BuildPart& part = parts[i];
        ok = ok && part.ok;
        b.all_magnitudes = b.all_magnitudes && part.builder.all_magnitudes;
        // Every chunk joins the build's pool, to be kept or freed with it.
        while (KeypointTableChunk* c = part.builder.pool.head) {
            part.builder.pool.head = c->next;
            c->next = b.pool.head;
            b.pool.head = c;
        }
    }
    if (ok) {
        uint32_t next = 0;
        p->root = place_top(top, parts, top_root, p->inner, &next);
        ruzade::run_sliced(num_parts, threads, 1, [&](uint32_t, uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) {
                const BuildPart& part = parts[i];
                const KeypointTablePacked::Inner* run = runs + part.task.begin;
                KeypointTablePacked::Inner* out = p->inner + part.offset;
                for (uint32_t j = 0; j < part.inner_count; ++j) {
                    out[j] = run[j];
                    for (uint32_t& c : out[j].child)
                        c += c & kLeafRef ? 0 : part.offset;
                }
            }
        });
    }
    vizi_ruzade_free(top);
    vizi_ruzade_free(parts);
    vizi_ruzade_free(open);
    vizi_ruzade_free(runs);
    vizi_ruzade_free(stacks);
    b.next_magnitude = count;
    return ok;
}

// Builds a new tree and its search copy; on failure the previous tree (if any) stays in place
// and searchable. Without memory for the copy the tree is still built, and the next search tries
// to copy it again.
bool build(_VIZI_RuzadeKeypointTable* t) {
    Builder b{};
    b.table = t;
    b.length = std::min<uint32_t>(t->feature_vector_length, 512);
    uint32_t count = 0;
    for (const KeypointTableEntry* e = t->entries; e; e = e->next)
        ++count;
    const uint32_t threads = count >= kParallelBuildKeys ? ruzade::search_threads() : 1;
    // A build on several threads gives each part its own chunk; the top takes ordinary ones.
    if (!pool_add_chunk(&b.pool, threads > 1 ? kChunkBytes : node_chunk_bytes(count)))
        return false;
    KeypointTableNode* root = nullptr;
    BuildKey* keys = nullptr;
    bool ok = true;
    if (count) {
        b.magnitudes = static_cast<uint32_t(*)[4]>(vizi_ruzade_malloc(sizeof(uint32_t[4]) * count));
        keys = static_cast<BuildKey*>(vizi_ruzade_malloc(2 * sizeof(BuildKey) * count));
        ok = b.magnitudes && keys;
        advise_huge_pages(b.magnitudes, sizeof(uint32_t[4]) * count);
        advise_huge_pages(keys, 2 * sizeof(BuildKey) * count);
    }
    if (ok && count) {
        b.keys[0] = keys;
        b.keys[1] = keys + count;
        uint32_t i = 0;
        for (const KeypointTableEntry* e = t->entries; e; e = e->next, ++i)
            keys[i] = {e->keypoint, e->datum};
        // Every key ends in a leaf and every inner node has two sides: fewer inner nodes than keys.
        b.packed = allocate_packed(count - 1, count, t->feature_vector_length == 128);
        b.inner = b.packed ? b.packed->inner : nullptr;
        b.all_magnitudes = true;
        if (b.packed && threads > 1) {
            ok = divide_parallel(b, count, &root, threads);
        } else {
            uint32_t spare_ref = 0;
            ok = divide_range(b,
                              {0, count, 0, false, &root, b.packed ? &b.packed->root : &spare_ref});
        }
        if (b.packed)
            b.packed->all_magnitudes = b.all_magnitudes;
    }
    vizi_ruzade_free(keys);
    if (!ok) {
        pool_free_all(&b.pool);
        vizi_ruzade_free(b.magnitudes);
        vizi_ruzade_free(b.packed);
        return false;
    }
    pool_free_all(&t->node_pool);
    vizi_ruzade_free(t->magnitudes);
    t->node_pool = b.pool;
    t->magnitudes = b.magnitudes;
    t->next_magnitude = b.next_magnitude;
    t->root = root;
    t->rebuild_needed = 0;
    drop_packed(t);
    t->packed = b.packed;
    return true;
}

bool ensure_built(_VIZI_RuzadeKeypointTable* t) {
    return !t->rebuild_needed || build(t);
}

// Replaces the entry list by one entry per key still in the tree, dropping removed keys.
bool compact(_VIZI_RuzadeKeypointTable* t) {
    if (!t->removal_pending)
        return true;
    KeypointTablePool pool{nullptr};
    if (!pool_add_chunk(&pool))
        return false;
    KeypointTableEntry* head = nullptr;
    KeypointTableEntry** tail = &head;
    bool ok = true;
    const bool walked = walk_keys(t->root, [&](Keypoint* kp, void* datum) {
        if (!ok)
            return;
        auto* e = pool_get<KeypointTableEntry>(&pool);
        if (!e) {
            ok = false;
            return;
        }
        *e = {kp, datum, nullptr};
        *tail = e;
        tail = &e->next;
    });
    if (!ok || !walked) {
        pool_free_all(&pool);
        return false;
    }
    for (KeypointTableEntry* e = head; e; e = e->next)
        ruzade::kp_ref(e->keypoint);
    for (KeypointTableEntry* e = t->entries; e; e = e->next)
        ruzade::kp_unref(e->keypoint);
    pool_free_all(&t->entry_pool);
    t->entry_pool = pool;
    t->entries = head;
    t->removal_pending = 0;
    return true;
}

// Removal without a tree (its build failed): the entry list is then the whole truth, because a
// removal is pending only while the tree is current. The stale tree may hold the removed keys,
// so it is dropped until a build succeeds.
uint32_t purge(_VIZI_RuzadeKeypointTable* t, const Keypoint* kp, VIZI_RuzadeKeypointTableTest test,
               void* arg) {
    uint32_t removed = 0;
    for (KeypointTableEntry** link = &t->entries; *link;) {
        KeypointTableEntry* e = *link;
        if (e->keypoint == kp && test(e->datum, arg)) {
            *link = e->next;
            ruzade::kp_unref(e->keypoint);
            ++removed;
            --t->count;
        } else {
            link = &e->next;
        }
    }
    if (removed) {
        t->root = nullptr;
        drop_packed(t);
    }
    return removed;
}

// ---- best-bin-first queue ----

struct QueueSlot {
    uint32_t ref;
    uint32_t bound;
};

// Best-bin-first gathering: descends from the root, then from the queue's head again and again
// until the queue is empty or max_check candidates are in; returns how many, their key numbers
// in `candidates` in the order they were found. The queue is a binary heap of 2^e - 1 entries in
// slots[1..]: a full heap overwrites entries of its last level in turn. Everything lives in
// locals so that the compiler keeps the heap's count in a register across the slot stores.
// With kAnyDisabled false no key record is read unless its leaf has a bucket: the walk touches
// only inner nodes and the queue.
template <bool kAnyDisabled>
uint32_t gather(const KeypointTablePacked* tree, const uint8_t* query, uint32_t max_check,
                uint32_t exponent, QueueSlot* slots, uint32_t* candidates,
                const _VIZI_RuzadeDatabase* owner) {
    const KeypointTablePacked::Inner* inner = tree->inner;
    const KeypointTablePacked::Key* keys = tree->keys;
    auto disabled = [&](uint32_t key) {
        return kAnyDisabled && VIZI_ruzade_database_check_neighbor_disabled(
                                   const_cast<_VIZI_RuzadeDatabase*>(owner), keys[key].datum);
    };
    const uint32_t capacity = (1u << exponent) - 1;
    const uint32_t last_level = 1u << (exponent - 1);
    uint32_t count = 0, counter = 0, gathered = 0;
    uint32_t ref = tree->root, bound = 0;
    // Every queued bound is at least 1 (a step to the far side costs at least 1), so slot 0 with
    // bound 0 stops each rise at the root without a test of the index.
    slots[0] = {0, 0};
    for (;;) {
        while (!(ref & kLeafRef)) {
            const KeypointTablePacked::Inner& n = inner[ref];
            // Which side the query takes is a coin toss for the branch predictor: select instead.
            const int diff = int(query[n.feature]) - n.value;
            const int greater = diff > 0;
            const int step = diff - 1 + greater; // diff on the greater side, diff - 1 on the lesser
            const uint32_t far_bound = bound + uint32_t(step * step);
            const uint32_t far = n.child[1 - greater];
            ref = n.child[greater];
            uint32_t i;
            if (count < capacity) {
                i = ++count;
            } else {
                i = count - (counter & (last_level - 1));
                ++counter;
            }
            // Rising by moving parents down into the hole gives the same layout as swapping.
            // Bounds only grow down the heap, so the entry rises past the first `r` of its
            // ancestors that are larger. Up to two steps are taken without branching on the
            // comparisons, which the processor cannot predict; the rare longer rises loop.
            const QueueSlot entry{far, far_bound};
            const QueueSlot parent = slots[i / 2], grandparent = slots[i / 4];
            if (slots[i / 8].bound > far_bound) {
                while (slots[i / 2].bound > far_bound) {
                    slots[i] = slots[i / 2];
                    i /= 2;
                }
                slots[i] = entry;
            } else {
                const bool one = parent.bound > far_bound, two = grandparent.bound > far_bound;
                slots[i] = one ? parent : entry;
                slots[i / 2] = two ? grandparent : one ? entry : parent;
                slots[i / 4] = two ? entry : grandparent;
            }
        }
        uint32_t key = ref & kKeyMask;
        // Fetching the key's first quarter now overlaps with the rest of the search.
        if (tree->quarters)
            __builtin_prefetch(tree->quarters + size_t(key) * 32);
        if (!disabled(key))
            candidates[gathered++] = key;
        if (ref & kBucketRef) {
            const uint32_t end = keys[key].leaf_end;
            for (++key; key < end && gathered < max_check; ++key)
                if (!disabled(key))
                    candidates[gathered++] = key;
        }
        if (!count || gathered >= max_check)
            break;
        // Pop: the hole runs down the smaller children to the bottom, then the moved entry rises
        // past every entry not smaller than it: the layout of a plain sift-down, with fewer
        // branches.
        ref = slots[1].ref;
        bound = slots[1].bound;
        const QueueSlot moved = slots[count--];
        uint32_t i = 1;
        // Two levels a step while all four grandchildren are in the heap: their bounds are read
        // together with the children's, so that one level's choice does not wait for the next
        // level's loads.
        while (4 * i + 3 <= count) {
            const uint32_t c = 2 * i;
            const uint32_t b0 = slots[c].bound, b1 = slots[c + 1].bound;
            const uint32_t g0 = slots[2 * c].bound, g1 = slots[2 * c + 1].bound;
            const uint32_t g2 = slots[2 * c + 2].bound, g3 = slots[2 * c + 3].bound;
            const uint32_t right = b1 < b0;
            const uint32_t l = right ? g2 : g0, r = right ? g3 : g1;
            const uint32_t child = c + right;
            const uint32_t grandchild = 2 * child + (r < l);
            slots[i] = slots[child];
            slots[child] = slots[grandchild];
            i = grandchild;
        }
        for (uint32_t c = 2 * i; c <= count; c = 2 * i) {
            c += (c + 1 <= count && slots[c + 1].bound < slots[c].bound) ? 1 : 0;
            slots[i] = slots[c];
            i = c;
        }
        while (slots[i / 2].bound >= moved.bound) {
            slots[i] = slots[i / 2];
            i /= 2;
        }
        slots[i] = moved;
    }
    return gathered;
}

struct Search {
    const KeypointTablePacked* tree;
    const uint8_t* query;
    uint32_t* candidates;
    uint32_t gathered;
};

// A candidate's (partial) distance in the high half, its place in gathering order in the low
// half: one integer comparison orders by distance, then by gathering order.
inline uint64_t scored(uint32_t distance, uint32_t index) {
    return uint64_t(distance) << 32 | index;
}
inline uint32_t scored_distance(uint64_t v) {
    return uint32_t(v >> 32);
}
inline uint32_t scored_index(uint64_t v) {
    return uint32_t(v);
}

// Moves the `keep` smallest of v[0..n), whose values are distinct, to the front in no order.
// The partition swaps without branching on the comparison, which the processor cannot predict.
void select_smallest(uint64_t* v, uint32_t n, uint32_t keep) {
    uint32_t lo = 0,
             hi = n; // everything before lo is smaller than [lo, hi), everything after hi larger
    while (keep > lo && keep < hi) {
        if (hi - lo == 2) {
            if (v[lo] > v[lo + 1])
                std::swap(v[lo], v[lo + 1]);
            return;
        }
        // The median of three distinct values is neither the least nor the greatest of the range,
        // so both sides of the partition are non-empty.
        const uint64_t a = v[lo], b = v[lo + (hi - lo) / 2], c = v[hi - 1];
        const uint64_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        uint32_t store = lo;
        for (uint32_t i = lo; i < hi; ++i) {
            const uint64_t x = v[i];
            const uint32_t not_greater = x <= pivot;
            v[i] = v[store];
            v[store] = x;
            store += not_greater;
        }
        if (store > keep)
            hi = store;
        else
            lo = store;
    }
}

// Survivors kept before stages 2, 3 and 4 of the staged 128-byte distance.
void stage_keeps(uint32_t n, uint32_t keep[3]) {
    static const uint32_t rows[4][3] = {{65, 25, 10}, {65, 25, 10}, {85, 30, 15}, {95, 35, 15}};
    const uint32_t* r = rows[std::min<uint32_t>((n - 1) / 128, 3)];
    for (int i = 0; i < 3; ++i)
        keep[i] = r[i];
}

uint32_t score_candidates(const Search& s, uint32_t k, uint32_t length, uint64_t* scores,
                          const uint8_t** ptrs, uint32_t* out) {
    const uint32_t n = s.gathered;
    const uint32_t* cand = s.candidates;
    const KeypointTablePacked* tree = s.tree;
    uint32_t alive = n;
    bool staged = length == 128 && k <= 8 && n >= 1 && n <= 511 && tree->quarters;
    for (uint32_t i = 0; staged && !tree->all_magnitudes && i < n; ++i)
        staged = tree->keys[cand[i]].magnitudes != nullptr;
    if (staged) {
        uint32_t keep[3];
        stage_keeps(n, keep);
        for (int stage = 0; stage < 4; ++stage) {
            if (stage > 0 && alive > keep[stage - 1]) {
                select_smallest(scores, alive, keep[stage - 1]);
                alive = keep[stage - 1];
            }
            uint32_t qmag = 0;
            const uint8_t* q = s.query + 32 * stage;
            for (int j = 0; j < 32; ++j)
                qmag += uint32_t(q[j]) * q[j];
            const uint8_t* quarter = tree->quarters + size_t(stage) * tree->num_keys * 32;
            const uint32_t* mags = tree->quarter_magnitudes + size_t(stage) * tree->num_keys;
            if (stage == 0) {
                for (uint32_t i = 0; i < n; ++i)
                    ptrs[i] = quarter + size_t(cand[i]) * 32;
                ruzade::dot_many(q, n, ptrs, out, 32);
                for (uint32_t i = 0; i < n; ++i)
                    scores[i] = scored(mags[cand[i]] - 2u * out[i] + qmag, i);
                continue;
            }
            for (uint32_t i = 0; i < alive; ++i)
                ptrs[i] = quarter + size_t(cand[scored_index(scores[i])]) * 32;
            ruzade::dot_many(q, alive, ptrs, out, 32);
            for (uint32_t i = 0; i < alive; ++i) {
                const uint32_t index = scored_index(scores[i]);
                scores[i] = scored(
                    scored_distance(scores[i]) + (mags[cand[index]] - 2u * out[i] + qmag), index);
            }
        }
    } else {
        for (uint32_t i = 0; i < n; ++i)
            ptrs[i] = ruzade::kp_descriptor(tree->keys[cand[i]].keypoint);
        ruzade::sqdist_many(s.query, n, ptrs, out, length);
        for (uint32_t i = 0; i < n; ++i)
            scores[i] = scored(out[i], i);
    }
    const uint32_t take = std::min(k, alive);
    std::partial_sort(scores, scores + take, scores + alive);
    return take;
}

} // namespace

extern "C" {

_VIZI_RuzadeKeypointTableOptions* VIZI_ruzade_keypoint_table_options_new(void) {
    auto* o = static_cast<_VIZI_RuzadeKeypointTableOptions*>(
        vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypointTableOptions)));
    if (o)
        o->feature_vector_length = 128;
    return o;
}

_VIZI_RuzadeKeypointLookupOptions* VIZI_ruzade_keypoint_lookup_options_new(void) {
    auto* o = static_cast<_VIZI_RuzadeKeypointLookupOptions*>(
        vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypointLookupOptions)));
    if (o)
        *o = ruzade::default_lookup_options();
    return o;
}

_VIZI_RuzadeKeypointTable*
VIZI_ruzade_keypoint_table_new(const _VIZI_RuzadeKeypointTableOptions* options,
                               _VIZI_RuzadeDatabase* owner) {
    auto* t = static_cast<_VIZI_RuzadeKeypointTable*>(
        vizi_ruzade_calloc(1, sizeof(_VIZI_RuzadeKeypointTable)));
    if (!t)
        return nullptr;
    t->feature_vector_length = options ? options->feature_vector_length : 128;
    t->owner = owner;
    if (!pool_add_chunk(&t->entry_pool) || !pool_add_chunk(&t->node_pool)) {
        pool_free_all(&t->entry_pool);
        pool_free_all(&t->node_pool);
        vizi_ruzade_free(t);
        return nullptr;
    }
    ruzade::kernels_ready();
    return t;
}

void VIZI_ruzade_keypoint_table_destroy(_VIZI_RuzadeKeypointTable* t) {
    if (!t)
        return;
    // Removed keys stay in the entry list with their references until compaction, so dropping the
    // list's references releases exactly what the table holds.
    for (KeypointTableEntry* e = t->entries; e; e = e->next)
        ruzade::kp_unref(e->keypoint);
    pool_free_all(&t->entry_pool);
    pool_free_all(&t->node_pool);
    vizi_ruzade_free(t->magnitudes);
    drop_packed(t);
    vizi_ruzade_free(t);
}

int32_t VIZI_ruzade_keypoint_table_insert(_VIZI_RuzadeKeypointTable* t, _VIZI_RuzadeKeypoint* kp,
                                          void* datum) {
    return ruzade::keypoint_table_insert_checked(t, kp, datum) ? 1 : 0;
}

uint32_t VIZI_ruzade_keypoint_table_remove_pattern(_VIZI_RuzadeKeypointTable* t,
                                                   _VIZI_RuzadeKeypoint* kp,
                                                   VIZI_RuzadeKeypointTableTest test, void* arg) {
    if (!t || !kp || !test)
        return 0;
    if (!ensure_built(t))
        return purge(t, kp, test, arg);
    if (!t->root)
        return 0;
    const uint8_t* d = ruzade::kp_descriptor(kp);
    KeypointTableNode* parent = nullptr;
    KeypointTableNode* n = t->root;
    while (!is_leaf(n)) {
        parent = n;
        n = d[n->inner.feature] > n->inner.value ? n->inner.greater : n->inner.lesser;
    }
    uint32_t removed = 0;
    while (n->leaf.keypoint == kp && test(n->leaf.datum, arg)) {
        ++removed;
        --t->count;
        KeypointTableBucket* b = n->leaf.bucket;
        if (!b) {
            if (!parent) {
                t->root = nullptr;
            } else {
                KeypointTableNode* sibling =
                    parent->inner.lesser == n ? parent->inner.greater : parent->inner.lesser;
                *parent = *sibling;
            }
            t->removal_pending = 1;
            drop_packed(t);
            return removed;
        }
        n->leaf.keypoint = b->keypoint;
        n->leaf.datum = b->datum;
        n->leaf.bucket = b->next; // the record's memory goes with the node pool
    }
    for (KeypointTableBucket** link = &n->leaf.bucket; *link;) {
        KeypointTableBucket* b = *link;
        if (b->keypoint == kp && test(b->datum, arg)) {
            *link = b->next;
            ++removed;
            --t->count;
        } else {
            link = &b->next;
        }
    }
    if (removed) {
        t->removal_pending = 1;
        drop_packed(t);
    }
    return removed;
}

static int same_datum(void* datum, void* arg) {
    return datum == arg;
}

uint32_t VIZI_ruzade_keypoint_table_remove(_VIZI_RuzadeKeypointTable* t, _VIZI_RuzadeKeypoint* kp,
                                           void* datum) {
    return VIZI_ruzade_keypoint_table_remove_pattern(t, kp, same_datum, datum);
}

uint32_t VIZI_ruzade_keypoint_table_lookup_exact(_VIZI_RuzadeKeypointTable* t,
                                                 const _VIZI_RuzadeKeypoint* kp,
                                                 uint32_t max_results,
                                                 _VIZI_RuzadeKeypointLookupResult* out) {
    if (!t || !kp || !ensure_built(t) || !t->root || !max_results)
        return 0;
    const uint8_t* d = ruzade::kp_descriptor(kp);
    const KeypointTableNode* n = t->root;
    while (!is_leaf(n))
        n = d[n->inner.feature] > n->inner.value ? n->inner.greater : n->inner.lesser;
    uint32_t found = 0;
    if (n->leaf.keypoint == kp)
        out[found++] = {n->leaf.keypoint, 0, n->leaf.datum};
    for (const KeypointTableBucket* b = n->leaf.bucket; b && found < max_results; b = b->next)
        if (b->keypoint == kp)
            out[found++] = {b->keypoint, 0, b->datum};
    return found;
}

uint32_t VIZI_ruzade_keypoint_table_lookup(_VIZI_RuzadeKeypointTable* t,
                                           const _VIZI_RuzadeKeypoint* query, uint32_t k,
                                           _VIZI_RuzadeKeypointLookupResult* results,
                                           const _VIZI_RuzadeKeypointLookupOptions* options) {
    ruzade::LookupScratch scratch;
    return ruzade::keypoint_table_lookup_with(t, query, k, results, options, &scratch);
}

void VIZI_ruzade_keypoint_table_foreach(_VIZI_RuzadeKeypointTable* t,
                                        VIZI_RuzadeKeypointTableForeachFunc fn, void* arg) {
    if (!t || !fn || !compact(t))
        return;
    for (KeypointTableEntry* e = t->entries; e; e = e->next) {
        void* replaced = fn(e->keypoint, e->datum, arg);
        if (replaced != e->datum) {
            e->datum = replaced;
            t->rebuild_needed = 1;
        }
    }
}

void* VIZI_ruzade_keypoint_table_maybe_refresh(_VIZI_RuzadeKeypointTable* t) {
    if (!t)
        return nullptr;
    // After removals the tree stands but its search copy went: remade here, not by a search.
    if (!t->rebuild_needed && t->root && !t->packed)
        t->packed = pack_tree(t);
    if (!t->rebuild_needed)
        return nullptr;
    if (!build(t))
        return nullptr;
    // An emptied table has no root but its rebuild succeeded all the same.
    return t->root ? static_cast<void*>(t->root) : static_cast<void*>(t);
}

uint32_t VIZI_ruzade_keypoint_table_count(const _VIZI_RuzadeKeypointTable* t) {
    return t ? t->count : 0;
}

uint32_t VIZI_ruzade_keypoint_table_get_feature_vector_length(const _VIZI_RuzadeKeypointTable* t) {
    return t ? t->feature_vector_length : 0;
}

} // extern "C"

namespace ruzade {

LookupScratch::~LookupScratch() {
    vizi_ruzade_free(memory);
}

namespace {

// Scratch of one search: the queue, then per candidate its number, score, descriptor address and
// partial distance.
struct ScratchLayout {
    uint32_t span;
    size_t bytes;
};

ScratchLayout scratch_layout(const _VIZI_RuzadeKeypointTable* t,
                             const _VIZI_RuzadeKeypointLookupOptions& opts, uint32_t exponent) {
    // No search can gather more keys than the table holds.
    const uint32_t room = std::min(opts.max_check, t->count);
    const uint32_t span = (room + 1) & ~1u; // keeps the scores 8-byte aligned
    return {span, size_t(span) * (sizeof(uint32_t) + sizeof(uint64_t) + sizeof(const uint8_t*) +
                                  sizeof(uint32_t)) +
                      (size_t(1) << exponent) * sizeof(QueueSlot)};
}

uint32_t queue_exponent(const _VIZI_RuzadeKeypointLookupOptions& opts) {
    return std::clamp<uint32_t>(opts.queue_exponent, 1, 24);
}

bool grow_scratch(LookupScratch* buffer, size_t bytes) {
    if (buffer->bytes >= bytes)
        return true;
    void* grown = vizi_ruzade_realloc(buffer->memory, bytes);
    if (!grown)
        return false;
    buffer->memory = grown;
    buffer->bytes = bytes;
    return true;
}

} // namespace

bool keypoint_table_searchable(const _VIZI_RuzadeKeypointTable* t) {
    return t && !t->rebuild_needed && t->root && t->packed;
}

bool lookup_scratch_reserve(const _VIZI_RuzadeKeypointTable* t,
                            const _VIZI_RuzadeKeypointLookupOptions* options,
                            LookupScratch* scratch) {
    const _VIZI_RuzadeKeypointLookupOptions opts = options ? *options : default_lookup_options();
    return grow_scratch(scratch, scratch_layout(t, opts, queue_exponent(opts)).bytes);
}

uint32_t keypoint_table_lookup_with(_VIZI_RuzadeKeypointTable* t, const _VIZI_RuzadeKeypoint* query,
                                    uint32_t k, _VIZI_RuzadeKeypointLookupResult* results,
                                    const _VIZI_RuzadeKeypointLookupOptions* options,
                                    LookupScratch* buffer) {
    if (!t || !query || !results || !k)
        return 0;
    const _VIZI_RuzadeKeypointLookupOptions opts = options ? *options : default_lookup_options();
    if (!ensure_built(t) && !t->root)
        return 0;
    if (!t->root || !opts.max_check)
        return 0;
    if (!t->packed && !(t->packed = pack_tree(t)))
        return 0;
    const uint32_t exponent = queue_exponent(opts);
    const uint32_t length = t->feature_vector_length;
    const ScratchLayout layout = scratch_layout(t, opts, exponent);
    const uint32_t span = layout.span;
    const uint32_t room = std::min(opts.max_check, t->count);
    if (!grow_scratch(buffer, layout.bytes))
        return 0;
    auto* slots = static_cast<QueueSlot*>(buffer->memory);
    auto* candidates = reinterpret_cast<uint32_t*>(slots + (size_t(1) << exponent));
    auto* scores = reinterpret_cast<uint64_t*>(candidates + span);
    auto* ptrs = reinterpret_cast<const uint8_t**>(scores + span);
    auto* out = reinterpret_cast<uint32_t*>(ptrs + span);

    const uint8_t* q = kp_descriptor(query);
    Search s{t->packed, q, candidates,
             t->owner && t->owner->num_disabled > 0
                 ? gather<true>(t->packed, q, room, exponent, slots, candidates, t->owner)
                 : gather<false>(t->packed, q, room, exponent, slots, candidates, nullptr)};
    if (!s.gathered)
        return 0;
    uint32_t take = score_candidates(s, k, length, scores, ptrs, out);
    for (uint32_t i = 0; i < take; ++i) {
        const KeypointTablePacked::Key& c = t->packed->keys[candidates[scored_index(scores[i])]];
        results[i] = {c.keypoint, scored_distance(scores[i]), c.datum};
    }
    return take;
}

bool keypoint_table_insert_many(_VIZI_RuzadeKeypointTable* t, uint32_t n, Keypoint* const* kps,
                                void* const* data) {
    if (!t)
        return false;
    if (!n)
        return true;
    if (!compact(t))
        return false;
    // Room for all entries first, so that the insertion cannot stop half-way.
    constexpr uint32_t per_chunk = kChunkBytes / pooled_size<KeypointTableEntry>();
    const uint32_t fit_in_head =
        t->entry_pool.head ? t->entry_pool.head->remaining / pooled_size<KeypointTableEntry>() : 0;
    KeypointTablePool fresh{nullptr};
    for (uint32_t room = fit_in_head; room < n; room += per_chunk) {
        if (!pool_add_chunk(&fresh)) {
            pool_free_all(&fresh);
            return false;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!t->entry_pool.head ||
            t->entry_pool.head->remaining < pooled_size<KeypointTableEntry>()) {
            KeypointTableChunk* c = fresh.head;
            fresh.head = c->next;
            c->next = t->entry_pool.head;
            t->entry_pool.head = c;
        }
        auto* e = pool_get<KeypointTableEntry>(&t->entry_pool);
        kp_ref(kps[i]);
        *e = {kps[i], data[i], t->entries};
        t->entries = e;
    }
    pool_free_all(&fresh);
    t->count += n;
    t->rebuild_needed = 1;
    return true;
}

bool keypoint_table_insert_checked(_VIZI_RuzadeKeypointTable* t, _VIZI_RuzadeKeypoint* kp,
                                   void* datum) {
    if (!t || !kp)
        return false;
    // Removed keys still sit in the entry list; a later build would bring them back.
    if (!compact(t))
        return false;
    auto* e = pool_get<KeypointTableEntry>(&t->entry_pool);
    if (!e)
        return false;
    kp_ref(kp);
    *e = {kp, datum, t->entries};
    t->entries = e;
    ++t->count;
    t->rebuild_needed = 1;
    return true;
}

} // namespace ruzade
