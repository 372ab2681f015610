// Info records of the database format 3.1: what the serialisers write and the readers produce.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine_internal.h"

extern "C" {

struct _VIZI_Ruzade3_1KeypointListInfo {
    _VIZI_RuzadeKeypointList* list;   // one reference held by the info
    _VIZI_RuzadeKeypoint** keypoints; // the list's keypoints in list order
    uint32_t num_annotations;
    uint32_t* tags;
    uint32_t* lengths;
    uint32_t* reserved;
    void** data; // each block owned by the info
    uint32_t annotation_capacity;
};

// One merge group: `count` pairs {list index, key index}, stored as 2 × count words.
struct _VIZI_Ruzade3_1MergeGroup {
    uint32_t count;
    uint32_t* pairs;
};

struct _VIZI_Ruzade3_1PairBlock;

struct _VIZI_Ruzade3_1DatabaseInfo {
    uint32_t num_lists;
    _VIZI_Ruzade3_1KeypointListInfo** lists;
    uint32_t num_merge_groups;
    _VIZI_Ruzade3_1MergeGroup* merge_groups;
    _VIZI_Ruzade3_1PairBlock* pair_blocks; // chain the pair arrays come from
    uint32_t list_capacity;
    uint32_t merge_group_capacity;
};

// A distance with the text naming its units (at most 8 characters and a terminating zero).
struct _VIZI_Ruzade3_1Distance {
    double distance;
    char units[9];
};

} // extern "C"

namespace ruzade_3_1 {

constexpr uint32_t kKeypointMagic = 0x0064424Bu;     // 0 'd' 'B' 'K'
constexpr uint32_t kKeypointListMagic = 0x004B504Cu; // 0 'K' 'P' 'L'
constexpr uint32_t kDatabaseMagic = 0x004F4442u;     // 0 'O' 'D' 'B'
constexpr uint32_t kNameTag = 0x30300000u;
constexpr uint32_t kDistanceTag = 0x30300001u;

// Keypoint type of a stored descriptor length, or -1 for a length that no type has.
int type_of_descriptor_length(uint32_t length);

// Builds a database from a database info as the file loader does: lists offered to the
// callback are added without merging, then the stored merge groups are joined. Null on failure.
_VIZI_RuzadeDatabase* database_from_info(const _VIZI_Ruzade3_1DatabaseInfo* info,
                                         VIZI_Ruzade3_1UserDataFunc user_data, void* argument);

// A growing array of plain values whose memory comes from the engine's allocator hooks.
template <typename T> class HookArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    HookArray() = default;
    HookArray(const HookArray&) = delete;
    HookArray& operator=(const HookArray&) = delete;
    ~HookArray() { vizi_ruzade_free(items_); }

    bool push_back(const T& item) {
        if (size_ == capacity_ && !reserve(capacity_ == 0 ? 16 : capacity_ * 2))
            return false;
        items_[size_++] = item;
        return true;
    }
    // Adds `n` zeroed items at the end; the first of them is at the old size.
    bool grow_by(uint32_t n) {
        if (n > UINT32_MAX - size_)
            return false;
        uint64_t capacity = capacity_ == 0 ? 16 : capacity_;
        while (capacity < uint64_t{size_} + n)
            capacity *= 2;
        if (!reserve(static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX))))
            return false;
        std::memset(static_cast<void*>(items_ + size_), 0, sizeof(T) * size_t{n});
        size_ += n;
        return true;
    }
    bool reserve(uint32_t capacity) {
        if (capacity <= capacity_)
            return true;
        void* grown = vizi_ruzade_realloc(items_, sizeof(T) * size_t{capacity});
        if (grown == nullptr)
            return false;
        items_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return true;
    }
    // Hands the items over; the array is empty afterwards.
    T* release() {
        T* items = items_;
        items_ = nullptr;
        size_ = capacity_ = 0;
        return items;
    }
    T* data() { return items_; }
    T& operator[](uint32_t i) { return items_[i]; }
    uint32_t size() const { return size_; }

private:
    T* items_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

} // namespace ruzade_3_1
