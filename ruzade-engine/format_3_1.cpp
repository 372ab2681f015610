// Database format 3.1: keypoints, keypoint lists and whole model databases, big-endian.
//
// Files are untrusted: every count is believed only as far as the bytes behind it exist, so
// memory grows with what was actually read, and every index and length is checked before use.
#include "format_3_1.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>

#include "database_internal.h"
#include "find_layout.h"
#include "reader_writer.h"

using namespace ruzade_io;

// Callers read descriptions through the mirror records of the public header: keep them alike.
#define RUZADE_SAME_FIELD(ours, mirror, field)                                                     \
    static_assert(offsetof(ours, field) == offsetof(mirror, field), #field " moved")
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfo, _VIZI_Ruzade3_1KeypointListInfoFields, list);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfo, _VIZI_Ruzade3_1KeypointListInfoFields,
                  keypoints);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfo, _VIZI_Ruzade3_1KeypointListInfoFields,
                  num_annotations);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfo, _VIZI_Ruzade3_1KeypointListInfoFields, tags);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfo, _VIZI_Ruzade3_1KeypointListInfoFields, lengths);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfo, _VIZI_Ruzade3_1KeypointListInfoFields, reserved);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfo, _VIZI_Ruzade3_1KeypointListInfoFields, data);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1MergeGroup, _VIZI_Ruzade3_1MergeGroupFields, count);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1MergeGroup, _VIZI_Ruzade3_1MergeGroupFields, pairs);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfo, _VIZI_Ruzade3_1DatabaseInfoFields, num_lists);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfo, _VIZI_Ruzade3_1DatabaseInfoFields, lists);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfo, _VIZI_Ruzade3_1DatabaseInfoFields, num_merge_groups);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfo, _VIZI_Ruzade3_1DatabaseInfoFields, merge_groups);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1Distance, _VIZI_Ruzade3_1DistanceFields, distance);
RUZADE_SAME_FIELD(_VIZI_Ruzade3_1Distance, _VIZI_Ruzade3_1DistanceFields, units);
#undef RUZADE_SAME_FIELD
static_assert(sizeof(_VIZI_Ruzade3_1KeypointListInfo) >=
              sizeof(_VIZI_Ruzade3_1KeypointListInfoFields));
static_assert(sizeof(_VIZI_Ruzade3_1DatabaseInfo) >= sizeof(_VIZI_Ruzade3_1DatabaseInfoFields));
static_assert(sizeof(_VIZI_Ruzade3_1MergeGroup) == sizeof(_VIZI_Ruzade3_1MergeGroupFields));
static_assert(sizeof(_VIZI_Ruzade3_1Distance) == sizeof(_VIZI_Ruzade3_1DistanceFields));

namespace ruzade_3_1 {

int type_of_descriptor_length(uint32_t length) {
    for (uint32_t type = 0; type < kKeypointTypeCount; ++type)
        if (kKeypointDescriptorLength[type] == length)
            return static_cast<int>(type);
    return -1;
}

} // namespace ruzade_3_1

using namespace ruzade_3_1;

struct _VIZI_Ruzade3_1PairBlock {
    _VIZI_Ruzade3_1PairBlock* next;
    uint32_t capacity; // pairs
    uint32_t used;
    uint32_t pairs[]; // 2 words a pair
};

namespace {

constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kMinPairBlock = 8 * 8;
// Annotation data and other variable blocks are read in pieces of at most this size, so a
// length that lies costs no more memory than the bytes that really follow.
constexpr uint32_t kReadPiece = 64 * 1024;

// Fixed point: multiply and truncate towards zero, keeping the low 32 bits of the result.
uint32_t to_fixed(double value, double scale) {
    double t = std::trunc(value * scale);
    if (!(t == t))
        return 0;
    t = std::clamp(t, -2147483648.0, 4294967295.0);
    return static_cast<uint32_t>(static_cast<int64_t>(t));
}

float from_fixed(uint32_t bits, double scale) {
    return static_cast<float>(bits / scale);
}
float from_fixed_signed(uint32_t bits, double scale) {
    return static_cast<float>(static_cast<int32_t>(bits) / scale);
}

// A keypoint as stored, decoded but not yet placed in a keypoint record.
struct StoredKeypoint {
    float x, y;
    int32_t user1, user2;
    float scale, orientation, dip;
    uint8_t orientation_bin;
    uint32_t magnitude;
};

// Reads the 40-byte head of a keypoint record. `expected_length` < 0 accepts any length that
// a keypoint type has; otherwise the stored length must equal it.
bool read_keypoint_head(_VIZI_RuzadeReader* reader, int expected_length, StoredKeypoint* out,
                        uint32_t* length) {
    unsigned char head[kHeaderBytes];
    // One transfer per field, as the format's readers always have, except through the engine's
    // own file reader, where nobody sees the transfers.
    static constexpr uint32_t kFieldSizes[] = {4, 4, 4, 4, 4, 4, 4, 2, 2, 4, 4};
    if (reader_reads_ahead(reader)) {
        if (read_exact(reader, head, kHeaderBytes) != kSuccess)
            return false;
    } else {
        uint32_t offset = 0;
        for (uint32_t size : kFieldSizes) {
            if (read_exact(reader, head + offset, size) != kSuccess)
                return false;
            offset += size;
        }
    }
    if (load_u32_be(head) != kKeypointMagic)
        return false;
    const uint32_t stored_length = (uint32_t{head[30]} << 8) | head[31];
    if (type_of_descriptor_length(stored_length) < 0)
        return false;
    if (expected_length >= 0 && stored_length != static_cast<uint32_t>(expected_length))
        return false;
    out->x = from_fixed(load_u32_be(head + 4), 256.0);
    out->y = from_fixed(load_u32_be(head + 8), 256.0);
    out->user1 = static_cast<int32_t>(load_u32_be(head + 12));
    out->user2 = static_cast<int32_t>(load_u32_be(head + 16));
    out->scale = from_fixed(load_u32_be(head + 20), 4096.0);
    out->orientation = from_fixed_signed(load_u32_be(head + 24), 65536.0);
    out->orientation_bin = head[29];
    out->dip = from_fixed(load_u32_be(head + 32), 65536.0);
    out->magnitude = load_u32_be(head + 36);
    *length = stored_length;
    return true;
}

// Reads `length` stored descriptor bytes into `descriptor`, undoing the 128-byte permutation.
bool read_descriptor(_VIZI_RuzadeReader* reader, uint32_t length, uint8_t* descriptor) {
    if (length != 128)
        return read_exact(reader, descriptor, length) == kSuccess;
    uint8_t block[128];
    if (read_exact(reader, block, 128) != kSuccess)
        return false;
    for (uint32_t i = 0; i < 128; ++i)
        descriptor[i] = block[ruzade_find::kDescriptorPerm[i]];
    return true;
}

void place_keypoint(const StoredKeypoint& stored, const uint8_t* descriptor, uint32_t length,
                    _VIZI_RuzadeKeypoint* kp) {
    kp->x = stored.x;
    kp->y = stored.y;
    kp->user1 = stored.user1;
    kp->user2 = stored.user2;
    kp->scale = stored.scale;
    kp->orientation = stored.orientation;
    kp->orientation_bin = stored.orientation_bin;
    kp->dip = stored.dip;
    if (descriptor != kp->descriptor && length != 0)
        std::memcpy(kp->descriptor, descriptor, length);
    *descriptor_magnitude(kp->descriptor, length) = stored.magnitude;
}

_VIZI_RuzadeKeypoint* read_keypoint(_VIZI_RuzadeReader* reader, _VIZI_RuzadeKeypoint* given) {
    if (reader == nullptr)
        return nullptr;
    const int expected =
        given != nullptr ? static_cast<int>(keypoint_descriptor_length(given->type)) : -1;
    if (given != nullptr && given->type >= kKeypointTypeCount)
        return nullptr;
    StoredKeypoint stored{};
    uint32_t length = 0;
    if (!read_keypoint_head(reader, expected, &stored, &length))
        return nullptr;
    uint8_t descriptor[kMaxDescriptorLength];
    if (!read_descriptor(reader, length, descriptor))
        return nullptr;
    _VIZI_RuzadeKeypoint* kp = given;
    if (kp == nullptr) {
        kp = VIZI_ruzade_keypoint_alloc(
            static_cast<_VIZI_RuzadeKeypointType>(type_of_descriptor_length(length)));
        if (kp == nullptr)
            return nullptr;
    }
    place_keypoint(stored, descriptor, length, kp);
    return kp;
}

bool write_keypoint(_VIZI_RuzadeWriter* writer, const _VIZI_RuzadeKeypoint* kp) {
    if (writer == nullptr || kp == nullptr || kp->type >= kKeypointTypeCount)
        return false;
    const uint32_t length = keypoint_descriptor_length(kp->type);
    unsigned char record[kHeaderBytes + kMaxDescriptorLength];
    store_u32_be(record, kKeypointMagic);
    store_u32_be(record + 4, to_fixed(kp->x, 256.0));
    store_u32_be(record + 8, to_fixed(kp->y, 256.0));
    store_u32_be(record + 12, static_cast<uint32_t>(kp->user1));
    store_u32_be(record + 16, static_cast<uint32_t>(kp->user2));
    store_u32_be(record + 20, to_fixed(kp->scale, 4096.0));
    store_u32_be(record + 24, to_fixed(kp->orientation, 65536.0));
    record[28] = 0;
    record[29] = kp->orientation_bin;
    record[30] = static_cast<unsigned char>(length >> 8);
    record[31] = static_cast<unsigned char>(length);
    store_u32_be(record + 32, to_fixed(kp->dip, 65536.0));
    store_u32_be(record + 36, keypoint_magnitude(kp));
    unsigned char* block = record + kHeaderBytes;
    if (length == 128) {
        for (uint32_t i = 0; i < 128; ++i)
            block[ruzade_find::kDescriptorPerm[i]] = kp->descriptor[i];
    } else if (length != 0) {
        std::memcpy(block, kp->descriptor, length);
    }
    return write_all(writer, record, kHeaderBytes + length) == kSuccess;
}

// Reads a block of `length` bytes into memory from the engine's hooks (null for 0 bytes).
bool read_block(_VIZI_RuzadeReader* reader, uint32_t length, void** out) {
    *out = nullptr;
    if (length == 0)
        return true;
    unsigned char* block = nullptr;
    uint32_t done = 0;
    while (done < length) {
        const uint32_t piece = std::min(length - done, kReadPiece);
        void* grown = vizi_ruzade_realloc(block, size_t{done} + piece);
        if (grown == nullptr)
            break;
        block = static_cast<unsigned char*>(grown);
        if (read_exact(reader, block + done, piece) != kSuccess)
            break;
        done += piece;
    }
    if (done != length) {
        vizi_ruzade_free(block);
        return false;
    }
    *out = block;
    return true;
}

uint32_t padding_of(uint32_t length) {
    return (4u - (length & 3u)) & 3u;
}

// ---- Keypoint list infos ----------------------------------------------------------------------

_VIZI_Ruzade3_1KeypointListInfo* new_list_info() {
    return static_cast<_VIZI_Ruzade3_1KeypointListInfo*>(
        vizi_ruzade_calloc(1, sizeof(_VIZI_Ruzade3_1KeypointListInfo)));
}

bool grow_annotations(_VIZI_Ruzade3_1KeypointListInfo* info) {
    if (info->num_annotations < info->annotation_capacity)
        return true;
    const uint32_t capacity = info->annotation_capacity == 0 ? 4 : info->annotation_capacity * 2;
    if (capacity <= info->annotation_capacity)
        return false;
    // Each array is replaced only once it has grown, so a failure loses no annotation.
    auto grow = [capacity](auto** array) {
        using T = std::remove_reference_t<decltype(**array)>;
        void* grown = vizi_ruzade_realloc(*array, sizeof(T) * size_t{capacity});
        if (grown == nullptr)
            return false;
        *array = static_cast<T*>(grown);
        return true;
    };
    if (!grow(&info->tags) || !grow(&info->lengths) || !grow(&info->reserved) || !grow(&info->data))
        return false;
    info->annotation_capacity = capacity;
    return true;
}

bool list_info_attach_keypoints(_VIZI_Ruzade3_1KeypointListInfo* info,
                                _VIZI_RuzadeKeypointList* list) {
    if (list->count != 0) {
        info->keypoints = static_cast<_VIZI_RuzadeKeypoint**>(
            vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypoint*) * size_t{list->count}));
        if (info->keypoints == nullptr)
            return false;
        uint32_t i = 0;
        for (auto* entry = list->first; entry != nullptr && i < list->count; entry = entry->next)
            info->keypoints[i++] = entry->keypoint;
        if (i != list->count)
            return false;
    }
    return true;
}

// Reads the keypoints of a list in file order into a finished list whose order is that order.
_VIZI_RuzadeKeypointList* read_list_keypoints(_VIZI_RuzadeReader* reader, uint32_t count,
                                              uint32_t width, uint32_t height, int type) {
    const uint32_t length = kKeypointDescriptorLength[type];
    // Decoded records first: how many really follow is known only once they have been read.
    struct Decoded {
        StoredKeypoint stored;
        uint32_t offset; // of its descriptor in `descriptors`
    };
    HookArray<Decoded> decoded;
    HookArray<uint8_t> descriptors;
    for (uint32_t i = 0; i < count; ++i) {
        StoredKeypoint stored{};
        uint32_t stored_length = 0;
        if (!read_keypoint_head(reader, static_cast<int>(length), &stored, &stored_length))
            return nullptr;
        const uint32_t offset = descriptors.size();
        if (length != 0 && (!descriptors.grow_by(length) ||
                            !read_descriptor(reader, length, descriptors.data() + offset)))
            return nullptr;
        if (!decoded.push_back({stored, offset}))
            return nullptr;
    }
    // The keypoints are allocated together and the list finished before filling, so the list's
    // identity order is also the file's order, which merge groups index by.
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new_with_uninitialized(
        count, width, height, static_cast<_VIZI_RuzadeKeypointType>(type));
    if (list == nullptr)
        return nullptr;
    if (list->count != count) {
        VIZI_ruzade_keypoint_list_unref(list);
        return nullptr;
    }
    uint32_t i = 0;
    for (auto* entry = list->first; entry != nullptr; entry = entry->next, ++i)
        place_keypoint(decoded[i].stored, descriptors.data() + decoded[i].offset, length,
                       entry->keypoint);
    return list;
}

_VIZI_Ruzade3_1KeypointListInfo* read_list_info(_VIZI_RuzadeReader* reader, int check_magic) {
    if (reader == nullptr)
        return nullptr;
    uint32_t magic = 0;
    if (check_magic && (read_u32_be(reader, &magic) != kSuccess || magic != kKeypointListMagic))
        return nullptr;
    uint32_t head[5]; // N, A, width, height, descriptor length
    for (uint32_t& field : head)
        if (read_u32_be(reader, &field) != kSuccess)
            return nullptr;
    const uint32_t count = head[0], annotations = head[1];
    const int type = type_of_descriptor_length(head[4]);
    if (type < 0)
        return nullptr;

    _VIZI_Ruzade3_1KeypointListInfo* info = new_list_info();
    if (info == nullptr)
        return nullptr;
    auto fail = [info]() -> _VIZI_Ruzade3_1KeypointListInfo* {
        VIZI_ruzade_3_1_keypoint_list_info_free(info);
        return nullptr;
    };
    for (uint32_t a = 0; a < annotations; ++a) {
        uint32_t tag = 0, length = 0, reserved = 0;
        if (read_u32_be(reader, &tag) != kSuccess || read_u32_be(reader, &length) != kSuccess ||
            read_u32_be(reader, &reserved) != kSuccess || !grow_annotations(info))
            return fail();
        info->tags[a] = tag;
        info->lengths[a] = length;
        info->reserved[a] = reserved;
        info->data[a] = nullptr;
        info->num_annotations = a + 1;
    }
    for (uint32_t a = 0; a < annotations; ++a) {
        if (!read_block(reader, info->lengths[a], &info->data[a]))
            return fail();
        unsigned char pad[3];
        if (read_exact(reader, pad, padding_of(info->lengths[a])) != kSuccess)
            return fail();
    }
    info->list = read_list_keypoints(reader, count, head[2], head[3], type);
    if (info->list == nullptr || !list_info_attach_keypoints(info, info->list))
        return fail();
    return info;
}

bool write_list_info(_VIZI_RuzadeWriter* writer, const _VIZI_Ruzade3_1KeypointListInfo* info) {
    if (writer == nullptr || info == nullptr || info->list == nullptr)
        return false;
    const _VIZI_RuzadeKeypointList* list = info->list;
    if (list->type >= kKeypointTypeCount || (list->count != 0 && info->keypoints == nullptr))
        return false;
    const uint32_t head[6] = {kKeypointListMagic,    list->count,
                              info->num_annotations, list->width,
                              list->height,          keypoint_descriptor_length(list->type)};
    for (uint32_t field : head)
        if (write_u32_be(writer, field) != kSuccess)
            return false;
    for (uint32_t a = 0; a < info->num_annotations; ++a) {
        if (write_u32_be(writer, info->tags[a]) != kSuccess ||
            write_u32_be(writer, info->lengths[a]) != kSuccess ||
            write_u32_be(writer, info->reserved[a]) != kSuccess)
            return false;
    }
    static const unsigned char kZeros[3] = {0, 0, 0};
    for (uint32_t a = 0; a < info->num_annotations; ++a) {
        if (write_all(writer, info->data[a], info->lengths[a]) != kSuccess ||
            write_all(writer, kZeros, padding_of(info->lengths[a])) != kSuccess)
            return false;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        // Every key must have its list's type, or the record would not describe it.
        if (info->keypoints[i]->type != list->type)
            return false;
        if (!write_keypoint(writer, info->keypoints[i]))
            return false;
    }
    return true;
}

// ---- Database infos ---------------------------------------------------------------------------

_VIZI_Ruzade3_1DatabaseInfo* new_database_info() {
    return static_cast<_VIZI_Ruzade3_1DatabaseInfo*>(
        vizi_ruzade_calloc(1, sizeof(_VIZI_Ruzade3_1DatabaseInfo)));
}

bool add_list(_VIZI_Ruzade3_1DatabaseInfo* info, _VIZI_Ruzade3_1KeypointListInfo* list) {
    if (info->num_lists == info->list_capacity) {
        const uint32_t capacity = info->list_capacity == 0 ? 16 : info->list_capacity * 2;
        void* grown = vizi_ruzade_realloc(info->lists, sizeof(info->lists[0]) * size_t{capacity});
        if (grown == nullptr)
            return false;
        info->lists = static_cast<_VIZI_Ruzade3_1KeypointListInfo**>(grown);
        info->list_capacity = capacity;
    }
    info->lists[info->num_lists++] = list;
    return true;
}

// Takes room for `count` pairs from the info's pair blocks (count > 0).
uint32_t* take_pairs(_VIZI_Ruzade3_1DatabaseInfo* info, uint32_t count) {
    _VIZI_Ruzade3_1PairBlock* block = info->pair_blocks;
    if (block == nullptr || block->capacity - block->used < count) {
        uint64_t capacity = kMinPairBlock;
        while (capacity < count)
            capacity *= 2;
        block = static_cast<_VIZI_Ruzade3_1PairBlock*>(
            vizi_ruzade_malloc(sizeof(_VIZI_Ruzade3_1PairBlock) + sizeof(uint32_t) * 2 * capacity));
        if (block == nullptr)
            return nullptr;
        block->capacity = static_cast<uint32_t>(capacity);
        block->used = 0;
        block->next = info->pair_blocks;
        info->pair_blocks = block;
    }
    uint32_t* pairs = block->pairs + size_t{2} * block->used;
    block->used += count;
    return pairs;
}

// Appends a group of `count` pairs and gives its pair array (null for none); false without memory.
bool add_merge_group(_VIZI_Ruzade3_1DatabaseInfo* info, uint32_t count, uint32_t** pairs_out) {
    *pairs_out = nullptr;
    if (info->num_merge_groups == info->merge_group_capacity) {
        const uint32_t capacity =
            info->merge_group_capacity == 0 ? 16 : info->merge_group_capacity * 2;
        void* grown = vizi_ruzade_realloc(info->merge_groups,
                                          sizeof(info->merge_groups[0]) * size_t{capacity});
        if (grown == nullptr)
            return false;
        info->merge_groups = static_cast<_VIZI_Ruzade3_1MergeGroup*>(grown);
        info->merge_group_capacity = capacity;
    }
    uint32_t* pairs = nullptr;
    if (count != 0 && (pairs = take_pairs(info, count)) == nullptr)
        return false;
    info->merge_groups[info->num_merge_groups++] = {count, pairs};
    *pairs_out = pairs;
    return true;
}

_VIZI_Ruzade3_1DatabaseInfo* read_database_info(_VIZI_RuzadeReader* reader, int check_magic) {
    if (reader == nullptr)
        return nullptr;
    uint32_t magic = 0;
    if (check_magic && (read_u32_be(reader, &magic) != kSuccess || magic != kDatabaseMagic))
        return nullptr;
    uint32_t num_lists = 0, num_groups = 0;
    if (read_u32_be(reader, &num_lists) != kSuccess || read_u32_be(reader, &num_groups) != kSuccess)
        return nullptr;
    _VIZI_Ruzade3_1DatabaseInfo* info = new_database_info();
    if (info == nullptr)
        return nullptr;
    auto fail = [info]() -> _VIZI_Ruzade3_1DatabaseInfo* {
        VIZI_ruzade_3_1_database_info_free(info);
        return nullptr;
    };
    uint64_t total_keys = 0;
    for (uint32_t i = 0; i < num_lists; ++i) {
        _VIZI_Ruzade3_1KeypointListInfo* list = read_list_info(reader, 1);
        if (list == nullptr)
            return fail();
        // One database holds one kind of keypoint.
        if ((info->num_lists != 0 && list->list->type != info->lists[0]->list->type) ||
            !add_list(info, list)) {
            VIZI_ruzade_3_1_keypoint_list_info_free(list);
            return fail();
        }
        total_keys += list->list->count;
    }
    for (uint32_t g = 0; g < num_groups; ++g) {
        uint32_t count = 0;
        // A key belongs to one group at most, so no group can be larger than all keys together.
        if (read_u32_be(reader, &count) != kSuccess || count > total_keys)
            return fail();
        uint32_t* pairs = nullptr;
        if (!add_merge_group(info, count, &pairs))
            return fail();
        for (uint32_t p = 0; p < count; ++p) {
            uint32_t list_index = 0, key_index = 0;
            if (read_u32_be(reader, &list_index) != kSuccess ||
                read_u32_be(reader, &key_index) != kSuccess || list_index >= info->num_lists ||
                key_index >= info->lists[list_index]->list->count)
                return fail();
            pairs[2 * p] = list_index;
            pairs[2 * p + 1] = key_index;
        }
    }
    return info;
}

bool write_database_info(_VIZI_RuzadeWriter* writer, const _VIZI_Ruzade3_1DatabaseInfo* info) {
    if (writer == nullptr || info == nullptr)
        return false;
    if (write_u32_be(writer, kDatabaseMagic) != kSuccess ||
        write_u32_be(writer, info->num_lists) != kSuccess ||
        write_u32_be(writer, info->num_merge_groups) != kSuccess)
        return false;
    for (uint32_t i = 0; i < info->num_lists; ++i)
        if (!write_list_info(writer, info->lists[i]))
            return false;
    for (uint32_t g = 0; g < info->num_merge_groups; ++g) {
        const _VIZI_Ruzade3_1MergeGroup& group = info->merge_groups[g];
        if (write_u32_be(writer, group.count) != kSuccess)
            return false;
        for (uint32_t w = 0; w < 2 * group.count; ++w)
            if (write_u32_be(writer, group.pairs[w]) != kSuccess)
                return false;
    }
    return true;
}

// Where a kept key of the database goes in the file.
struct KeyPlace {
    const _VIZI_RuzadeMergeEntry* entry;
    uint32_t list_index;
    uint32_t key_index;
    uint32_t visited;
};

KeyPlace* find_place(KeyPlace* begin, uint32_t count, const _VIZI_RuzadeMergeEntry* entry) {
    KeyPlace* end = begin + count;
    KeyPlace* found =
        std::lower_bound(begin, end, entry, [](const KeyPlace& p, const _VIZI_RuzadeMergeEntry* e) {
            return std::less<const void*>()(p.entry, e);
        });
    return found != end && found->entry == entry ? found : nullptr;
}

// Adds the merge groups of the kept models to `info`.
bool collect_merge_groups(_VIZI_RuzadeDatabase* db, _VIZI_Ruzade3_1DatabaseInfo* info,
                          _VIZI_RuzadeModel* const* kept_models) {
    if (!ruzade::database_merging(db))
        return true;
    HookArray<KeyPlace> index;
    // The keys in file order: the groups are written in the order of their first key there, so
    // that a database saved twice gives the same file wherever its entries lie in memory.
    HookArray<const _VIZI_RuzadeMergeEntry*> in_file_order;
    for (uint32_t li = 0; li < info->num_lists; ++li) {
        const _VIZI_RuzadeModel* model = kept_models[li];
        if (model->merge_entries == nullptr)
            continue;
        const _VIZI_Ruzade3_1KeypointListInfo* list = info->lists[li];
        for (uint32_t k = 0; k < list->list->count; ++k) {
            const _VIZI_RuzadeMergeEntry* entry = &model->merge_entries[k];
            // An entry that no longer describes the key at this place is left out.
            if (entry->keypoint != list->keypoints[k])
                continue;
            if (!index.push_back({entry, li, k, 0}) || !in_file_order.push_back(entry))
                return false;
        }
    }
    KeyPlace* places = index.data();
    std::sort(places, places + index.size(), [](const KeyPlace& a, const KeyPlace& b) {
        return std::less<const void*>()(a.entry, b.entry);
    });
    // Bounds every walk along the links, so a damaged chain cannot loop for ever.
    const uint64_t max_steps = uint64_t{db->num_keys} + index.size() + 1;
    for (uint32_t i = 0; i < in_file_order.size(); ++i) {
        KeyPlace* met = find_place(places, index.size(), in_file_order[i]);
        if (met->visited)
            continue;
        met->visited = 1;
        const _VIZI_RuzadeMergeEntry* first = met->entry;
        if (first->head == nullptr)
            continue;
        for (uint64_t steps = 0; first->prev != nullptr && steps < max_steps; ++steps)
            first = first->prev;
        HookArray<const KeyPlace*> group;
        uint64_t steps = 0;
        for (const _VIZI_RuzadeMergeEntry* e = first; e != nullptr && steps < max_steps;
             e = e->next, ++steps) {
            KeyPlace* place = find_place(places, index.size(), e);
            // Keys of models left out of the file have no pair; the others still form the group.
            if (place == nullptr)
                continue;
            place->visited = 1;
            if (!group.push_back(place))
                return false;
        }
        if (group.size() < 2)
            continue;
        uint32_t* pairs = nullptr;
        if (!add_merge_group(info, group.size(), &pairs))
            return false;
        for (uint32_t m = 0; m < group.size(); ++m) {
            pairs[2 * m] = group[m]->list_index;
            pairs[2 * m + 1] = group[m]->key_index;
        }
    }
    return true;
}

// ---- Loading into databases -------------------------------------------------------------------

_VIZI_RuzadeDatabase* new_database_for(uint32_t feature_vector_length) {
    _VIZI_RuzadeDatabaseNewOptions options = kDatabaseNewOptionDefaults;
    options.is_external = 0;
    options.supports_merging = 1;
    options.feature_vector_length = feature_vector_length;
    return VIZI_ruzade_database_new(&options);
}

uint32_t info_descriptor_length(const _VIZI_Ruzade3_1DatabaseInfo* info) {
    return keypoint_descriptor_length(info->lists[0]->list->type);
}

// Offers the info's lists to the callback, adds the accepted ones without merging and joins
// the merge groups among them. False on a failure that must end the load.
bool add_info_to_database(_VIZI_RuzadeDatabase* db, const _VIZI_Ruzade3_1DatabaseInfo* info,
                          VIZI_Ruzade3_1UserDataFunc user_data, void* argument) {
    _VIZI_RuzadeDatabaseAddOptions options = kDatabaseAddOptionDefaults;
    options.allow_merging = 0;
    HookArray<_VIZI_RuzadeModel*> models; // by list; null for a list not taken
    for (uint32_t li = 0; li < info->num_lists; ++li) {
        _VIZI_Ruzade3_1KeypointListInfo* list = info->lists[li];
        _VIZI_RuzadeModel* model = nullptr;
        // A database holds no empty model, so an empty list is not offered.
        if (list->list->count != 0) {
            void* datum = nullptr;
            if (user_data == nullptr || user_data(list, &datum, argument) != 0) {
                model = VIZI_ruzade_database_add(db, list->list, datum, &options);
                if (model == nullptr)
                    return false;
            }
        }
        if (!models.push_back(model))
            return false;
    }
    if (!ruzade::database_merging(db))
        return true;
    for (uint32_t g = 0; g < info->num_merge_groups; ++g) {
        const _VIZI_Ruzade3_1MergeGroup& group = info->merge_groups[g];
        HookArray<_VIZI_RuzadeMergeEntry*> members;
        for (uint32_t m = 0; m < group.count; ++m) {
            const uint32_t li = group.pairs[2 * m], ki = group.pairs[2 * m + 1];
            if (li >= info->num_lists || models[li] == nullptr ||
                ki >= info->lists[li]->list->count)
                continue;
            // The model's entries follow its list, which is the file's order of keys.
            _VIZI_RuzadeMergeEntry* entry = &models[li]->merge_entries[ki];
            if (entry->keypoint == info->lists[li]->keypoints[ki] && !members.push_back(entry))
                return false;
        }
        // Joining splices each later key in right after the first, so the rest are given last to
        // first: the group comes back in its stored order, as the saved database had it.
        if (members.size() >= 2) {
            std::reverse(members.data() + 1, members.data() + members.size());
            ruzade::MergeJoin join;
            for (uint32_t m = 0; m < members.size(); ++m)
                join.add(members[m]);
            join.finish();
        }
    }
    return true;
}

_VIZI_Ruzade3_1DatabaseInfo* read_database_file(const char* path) {
    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_filename(path);
    if (reader == nullptr)
        return nullptr;
    _VIZI_Ruzade3_1DatabaseInfo* info = read_database_info(reader, 1);
    VIZI_ruzade_reader_destroy(reader);
    return info;
}

bool save_info(const _VIZI_Ruzade3_1DatabaseInfo* info, const char* path) {
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_filename(path);
    if (writer == nullptr)
        return false;
    bool ok = write_database_info(writer, info);
    if (ok)
        ok = writer_commit(writer);
    else
        writer_abandon(writer);
    VIZI_ruzade_writer_destroy(writer);
    return ok;
}

// ---- The simple callbacks: a model's user datum is its name -----------------------------------

struct SimpleSaveState {
    bool failed = false;
};

int annotate_with_name(_VIZI_Ruzade3_1KeypointListInfo* info, void* user_data, void* argument) {
    const char* name = static_cast<const char*>(user_data);
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length > UINT32_MAX ||
        !VIZI_ruzade_3_1_kp_list_info_annotate(info, kNameTag, static_cast<uint32_t>(length), name))
        static_cast<SimpleSaveState*>(argument)->failed = true;
    return 1;
}

struct SimpleLoadState {
    HookArray<void*> names; // every name handed out, released if the load fails
    bool failed = false;
};

int name_from_annotation(_VIZI_Ruzade3_1KeypointListInfo* info, void** user_data, void* argument) {
    auto* state = static_cast<SimpleLoadState*>(argument);
    for (uint32_t a = 0; a < info->num_annotations; ++a) {
        if (info->tags[a] != kNameTag)
            continue;
        const uint32_t length = info->lengths[a];
        auto* name = static_cast<char*>(vizi_ruzade_malloc(size_t{length} + 1));
        if (name == nullptr || !state->names.push_back(name)) {
            vizi_ruzade_free(name);
            state->failed = true;
            return 0;
        }
        if (length != 0)
            std::memcpy(name, info->data[a], length);
        name[length] = '\0';
        *user_data = name;
        return 1;
    }
    return 0;
}

} // namespace

_VIZI_RuzadeDatabase* ruzade_3_1::database_from_info(const _VIZI_Ruzade3_1DatabaseInfo* info,
                                                     VIZI_Ruzade3_1UserDataFunc user_data,
                                                     void* argument) {
    if (info == nullptr)
        return nullptr;
    // A file without models is an empty database.
    const uint32_t length = info->num_lists != 0 ? info_descriptor_length(info) : 128;
    _VIZI_RuzadeDatabase* db = length != 0 ? new_database_for(length) : nullptr;
    if (db != nullptr && !add_info_to_database(db, info, user_data, argument)) {
        VIZI_ruzade_database_destroy(db);
        db = nullptr;
    }
    return db;
}

extern "C" {

int VIZI_ruzade_3_1_serialize_kp(_VIZI_RuzadeWriter* writer, const _VIZI_RuzadeKeypoint* keypoint) {
    return write_keypoint(writer, keypoint) ? 1 : 0;
}

_VIZI_RuzadeKeypoint* VIZI_ruzade_3_1_deserialize_kp(_VIZI_RuzadeReader* reader,
                                                     _VIZI_RuzadeKeypoint* keypoint) {
    return read_keypoint(reader, keypoint);
}

int VIZI_ruzade_3_1_serialize_kp_list(_VIZI_RuzadeWriter* writer,
                                      const _VIZI_Ruzade3_1KeypointListInfo* info) {
    return write_list_info(writer, info) ? 1 : 0;
}

_VIZI_Ruzade3_1KeypointListInfo* VIZI_ruzade_3_1_deserialize_kp_list(_VIZI_RuzadeReader* reader,
                                                                     int check_magic) {
    return read_list_info(reader, check_magic);
}

int VIZI_ruzade_3_1_serialize_database(_VIZI_RuzadeWriter* writer,
                                       const _VIZI_Ruzade3_1DatabaseInfo* info) {
    return write_database_info(writer, info) ? 1 : 0;
}

_VIZI_Ruzade3_1DatabaseInfo* VIZI_ruzade_3_1_deserialize_database(_VIZI_RuzadeReader* reader,
                                                                  int check_magic) {
    return read_database_info(reader, check_magic);
}

_VIZI_Ruzade3_1KeypointListInfo*
VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(_VIZI_RuzadeKeypointList* list) {
    if (list == nullptr)
        return nullptr;
    _VIZI_Ruzade3_1KeypointListInfo* info = new_list_info();
    if (info == nullptr)
        return nullptr;
    VIZI_ruzade_keypoint_list_ref(list);
    info->list = list;
    if (!list_info_attach_keypoints(info, list)) {
        VIZI_ruzade_3_1_keypoint_list_info_free(info);
        return nullptr;
    }
    return info;
}

void VIZI_ruzade_3_1_keypoint_list_info_free(_VIZI_Ruzade3_1KeypointListInfo* info) {
    if (info == nullptr)
        return;
    if (info->list != nullptr)
        VIZI_ruzade_keypoint_list_unref(info->list);
    vizi_ruzade_free(info->keypoints);
    for (uint32_t a = 0; a < info->num_annotations; ++a)
        vizi_ruzade_free(info->data[a]);
    vizi_ruzade_free(info->tags);
    vizi_ruzade_free(info->lengths);
    vizi_ruzade_free(info->reserved);
    vizi_ruzade_free(info->data);
    vizi_ruzade_free(info);
}

int VIZI_ruzade_3_1_kp_list_info_annotate(_VIZI_Ruzade3_1KeypointListInfo* info, uint32_t tag,
                                          uint32_t length, const void* data) {
    if (info == nullptr || (data == nullptr && length != 0))
        return 0;
    void* copy = nullptr;
    if (length != 0) {
        copy = vizi_ruzade_malloc(length);
        if (copy == nullptr)
            return 0;
        std::memcpy(copy, data, length);
    }
    // On failure the annotations made before stay as they were.
    if (!grow_annotations(info)) {
        vizi_ruzade_free(copy);
        return 0;
    }
    const uint32_t a = info->num_annotations++;
    info->tags[a] = tag;
    info->lengths[a] = length;
    info->reserved[a] = 0;
    info->data[a] = copy;
    return 1;
}

void VIZI_ruzade_3_1_database_info_free(_VIZI_Ruzade3_1DatabaseInfo* info) {
    if (info == nullptr)
        return;
    for (uint32_t i = 0; i < info->num_lists; ++i)
        VIZI_ruzade_3_1_keypoint_list_info_free(info->lists[i]);
    vizi_ruzade_free(info->lists);
    vizi_ruzade_free(info->merge_groups);
    for (_VIZI_Ruzade3_1PairBlock* block = info->pair_blocks; block != nullptr;) {
        _VIZI_Ruzade3_1PairBlock* next = block->next;
        vizi_ruzade_free(block);
        block = next;
    }
    vizi_ruzade_free(info);
}

_VIZI_Ruzade3_1DatabaseInfo*
VIZI_ruzade_3_1_database_info_from_db(_VIZI_RuzadeDatabase* db, VIZI_Ruzade3_1AnnotateFunc annotate,
                                      void* argument) {
    if (db == nullptr)
        return nullptr;
    VIZI_ruzade_database_maybe_rebuild(db);
    _VIZI_Ruzade3_1DatabaseInfo* info = new_database_info();
    if (info == nullptr)
        return nullptr;
    auto fail = [info]() -> _VIZI_Ruzade3_1DatabaseInfo* {
        VIZI_ruzade_3_1_database_info_free(info);
        return nullptr;
    };
    HookArray<_VIZI_RuzadeModel*> kept_models;
    for (_VIZI_RuzadeModel* model = db->first; model != nullptr; model = model->next) {
        _VIZI_Ruzade3_1KeypointListInfo* list =
            VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(model->keypoints);
        if (list == nullptr)
            return fail();
        if (annotate != nullptr && annotate(list, model->user_data, argument) == 0) {
            VIZI_ruzade_3_1_keypoint_list_info_free(list);
            continue;
        }
        if (!kept_models.push_back(model) || !add_list(info, list)) {
            VIZI_ruzade_3_1_keypoint_list_info_free(list);
            return fail();
        }
    }
    if (!collect_merge_groups(db, info, kept_models.data()))
        return fail();
    return info;
}

int VIZI_ruzade_3_1_database_save(_VIZI_RuzadeDatabase* db, const char* path,
                                  VIZI_Ruzade3_1AnnotateFunc annotate, void* argument) {
    if (db == nullptr || path == nullptr)
        return 0;
    _VIZI_Ruzade3_1DatabaseInfo* info =
        VIZI_ruzade_3_1_database_info_from_db(db, annotate, argument);
    if (info == nullptr)
        return 0;
    const bool ok = save_info(info, path);
    VIZI_ruzade_3_1_database_info_free(info);
    return ok ? 1 : 0;
}

_VIZI_RuzadeDatabase* VIZI_ruzade_3_1_database_load(const char* path,
                                                    VIZI_Ruzade3_1UserDataFunc user_data,
                                                    void* argument) {
    if (path == nullptr)
        return nullptr;
    _VIZI_Ruzade3_1DatabaseInfo* info = read_database_file(path);
    if (info == nullptr)
        return nullptr;
    _VIZI_RuzadeDatabase* db = ruzade_3_1::database_from_info(info, user_data, argument);
    VIZI_ruzade_3_1_database_info_free(info);
    return db;
}

_VIZI_RuzadeDatabase* VIZI_ruzade_3_1_database_load_list_fast(uint32_t count,
                                                              const char* const* paths,
                                                              VIZI_Ruzade3_1UserDataFunc user_data,
                                                              void* argument) {
    if (paths == nullptr)
        return nullptr;
    _VIZI_RuzadeDatabase* db = nullptr;
    bool any_read = false;
    for (uint32_t f = 0; f < count; ++f) {
        // A file that cannot be read, or holds another kind of keypoint, is skipped.
        _VIZI_Ruzade3_1DatabaseInfo* info =
            paths[f] != nullptr ? read_database_file(paths[f]) : nullptr;
        if (info == nullptr)
            continue;
        any_read = true;
        bool ok = true;
        if (info->num_lists != 0) {
            const uint32_t length = info_descriptor_length(info);
            if (db == nullptr && length != 0) {
                db = new_database_for(length);
                ok = db != nullptr;
            }
            if (ok && db != nullptr && VIZI_ruzade_database_get_feature_vector_length(db) == length)
                ok = add_info_to_database(db, info, user_data, argument);
        }
        VIZI_ruzade_3_1_database_info_free(info);
        if (!ok) {
            if (db != nullptr)
                VIZI_ruzade_database_destroy(db);
            return nullptr;
        }
    }
    if (db == nullptr && any_read)
        db = new_database_for(128);
    return db;
}

void VIZI_ruzade_3_1_distance_pack(const _VIZI_Ruzade3_1Distance* distance, uint8_t out[16]) {
    if (distance == nullptr || out == nullptr)
        return;
    const double whole = std::floor(distance->distance);
    store_u32_be(out, to_fixed(whole, 1.0));
    store_u32_be(out + 4, to_fixed(distance->distance - whole, 4294967296.0));
    std::memcpy(out + 8, distance->units, 8);
}

int VIZI_ruzade_3_1_distance_unpack(const void* data, uint32_t length,
                                    _VIZI_Ruzade3_1Distance* distance) {
    if (data == nullptr || distance == nullptr || length != 16)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    distance->distance = load_u32_be(bytes) + load_u32_be(bytes + 4) / 4294967296.0;
    std::memcpy(distance->units, bytes + 8, 8);
    distance->units[8] = '\0';
    return 1;
}

int VIZI_ruzade_database_simple_save(_VIZI_RuzadeDatabase* db, const char* path) {
    if (db == nullptr || path == nullptr)
        return 0;
    SimpleSaveState state;
    _VIZI_Ruzade3_1DatabaseInfo* info =
        VIZI_ruzade_3_1_database_info_from_db(db, annotate_with_name, &state);
    if (info == nullptr)
        return 0;
    // A model whose name could not be recorded fails the save rather than vanish from it.
    const bool ok = !state.failed && save_info(info, path);
    VIZI_ruzade_3_1_database_info_free(info);
    return ok ? 1 : 0;
}

_VIZI_RuzadeDatabase* VIZI_ruzade_database_simple_load(const char* path) {
    SimpleLoadState state;
    _VIZI_RuzadeDatabase* db = VIZI_ruzade_3_1_database_load(path, name_from_annotation, &state);
    if (db == nullptr || state.failed) {
        // The names are not yet the database's to destroy.
        if (db != nullptr)
            VIZI_ruzade_database_destroy(db);
        for (uint32_t i = 0; i < state.names.size(); ++i)
            vizi_ruzade_free(state.names[i]);
        return nullptr;
    }
    VIZI_ruzade_database_set_user_data_destroyer(db, vizi_ruzade_free);
    return db;
}

} // extern "C"
