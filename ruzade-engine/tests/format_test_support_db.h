// Keypoints, lists and databases made for the file-format tests, and a big-endian byte builder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database_internal.h"
#include "engine_internal.h"
#include "ruzade/ruzade.h"

namespace ruzade_test {

// Bytes written big-endian, field by field.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<uint8_t>(v >> shift));
        return *this;
    }
    Bytes& u16(uint16_t v) {
        data.push_back(static_cast<uint8_t>(v >> 8));
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
    Bytes& text(const std::string& s) { return raw(s.data(), s.size()); }
    Bytes& zeros(size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    Bytes& append(const Bytes& other) { return raw(other.data.data(), other.data.size()); }
};

// A keypoint with every field set from `seed`; its descriptor is pseudo-random.
inline _VIZI_RuzadeKeypoint* make_keypoint(_VIZI_RuzadeKeypointType type, uint32_t seed) {
    _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(type);
    if (kp == nullptr)
        return nullptr;
    std::mt19937 random(seed);
    kp->x = static_cast<float>(random() % 64000) / 100.0f;
    kp->y = static_cast<float>(random() % 48000) / 100.0f;
    kp->user1 = static_cast<int32_t>(random() % 640) - 5;
    kp->user2 = static_cast<int32_t>(random() % 480);
    kp->scale = 1.0f + static_cast<float>(random() % 5000) / 300.0f;
    kp->orientation = static_cast<float>(static_cast<int>(random() % 62800) - 31400) / 10000.0f;
    kp->orientation_bin = static_cast<uint8_t>(random() % 36);
    kp->dip = static_cast<float>(random() % 9000) / 10000.0f;
    for (uint32_t i = 0; i < keypoint_descriptor_length(type); ++i)
        kp->descriptor[i] = static_cast<uint8_t>(random());
    VIZI_ruzade_keypoint_refresh_mag_squared(kp);
    return kp;
}

// A finished list of `count` keypoints of `type`.
inline _VIZI_RuzadeKeypointList* make_list(_VIZI_RuzadeKeypointType type, uint32_t count,
                                           uint32_t seed, uint32_t width = 320,
                                           uint32_t height = 240) {
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new(width, height, type);
    for (uint32_t i = 0; i < count; ++i) {
        _VIZI_RuzadeKeypoint* kp = make_keypoint(type, seed * 1000 + i);
        VIZI_ruzade_keypoint_list_append(list, kp);
        keypoint_unref(kp);
    }
    if (count > 1)
        VIZI_ruzade_keypoint_list_finish(list);
    return list;
}

inline std::vector<_VIZI_RuzadeKeypoint*> keypoints_of(const _VIZI_RuzadeKeypointList* list) {
    std::vector<_VIZI_RuzadeKeypoint*> out;
    for (auto* e = list->first; e != nullptr; e = e->next)
        out.push_back(e->keypoint);
    return out;
}

inline std::vector<_VIZI_RuzadeModel*> models_of(_VIZI_RuzadeDatabase* db) {
    std::vector<_VIZI_RuzadeModel*> out;
    for (auto* m = VIZI_ruzade_database_get_first(db); m != nullptr;
         m = VIZI_ruzade_model_get_next(m))
        out.push_back(m);
    return out;
}

// Adds lists without the merge search, so that tests decide the merge groups themselves.
inline _VIZI_RuzadeModel* add_model(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                    void* user_data) {
    _VIZI_RuzadeDatabaseAddOptions* options = VIZI_ruzade_database_add_options_new();
    options->allow_merging = 0;
    options->max_dip = 1.0f;
    _VIZI_RuzadeModel* model = VIZI_ruzade_database_add(db, list, user_data, options);
    VIZI_ruzade_database_add_options_destroy(options);
    return model;
}

inline void expect_same_keypoint(const _VIZI_RuzadeKeypoint* a, const _VIZI_RuzadeKeypoint* b) {
    EXPECT_EQ(a->type, b->type);
    EXPECT_NEAR(a->x, b->x, 1.0 / 256);
    EXPECT_NEAR(a->y, b->y, 1.0 / 256);
    EXPECT_EQ(a->user1, b->user1);
    EXPECT_EQ(a->user2, b->user2);
    EXPECT_NEAR(a->scale, b->scale, 1.0 / 4096);
    EXPECT_NEAR(a->orientation, b->orientation, 1.0 / 65536);
    EXPECT_EQ(a->orientation_bin, b->orientation_bin);
    EXPECT_NEAR(a->dip, b->dip, 1.0 / 65536);
    const uint32_t length = keypoint_descriptor_length(a->type);
    EXPECT_EQ(0, std::memcmp(a->descriptor, b->descriptor, length));
    EXPECT_EQ(keypoint_magnitude(a), keypoint_magnitude(b));
}

// The merge groups of a database as sets of {model index, key index}, one per grouped key.
inline std::vector<std::vector<std::pair<uint32_t, uint32_t>>>
merge_groups_of(_VIZI_RuzadeDatabase* db) {
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> groups;
    const auto models = models_of(db);
    auto place_of = [&](const _VIZI_RuzadeKeypoint* kp) {
        for (uint32_t m = 0; m < models.size(); ++m) {
            const auto keys = keypoints_of(models[m]->keypoints);
            for (uint32_t k = 0; k < keys.size(); ++k)
                if (keys[k] == kp)
                    return std::make_pair(m, k);
        }
        return std::make_pair(~0u, ~0u);
    };
    for (auto* model : models) {
        for (auto* kp : keypoints_of(model->keypoints)) {
            _VIZI_RuzadeKeypoint** members = nullptr;
            const uint32_t n = VIZI_new_merge_key_list_for_keypoint(db, kp, &members);
            std::vector<std::pair<uint32_t, uint32_t>> group;
            for (uint32_t i = 0; i < n; ++i)
                group.push_back(place_of(members[i]));
            VIZI_delete_merge_key_list_for_keypoint(&members);
            std::sort(group.begin(), group.end());
            groups.push_back(group);
        }
    }
    return groups;
}

} // namespace ruzade_test
