// Helpers shared by the keypoint finder's tests: pictures, keypoint snapshots, counting hooks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "../../core/base/tests/test_data.h"
#include "engine_internal.h"

namespace find_test {

inline std::string page_path(const std::string& name) {
    return test_support::test_data_file("pages/" + name);
}

// A page picture in grey, reduced so that its longer side is at most `max_side`.
inline cv::Mat load_grey(const std::string& name, int max_side = 320) {
    cv::Mat grey = cv::imread(page_path(name), cv::IMREAD_GRAYSCALE);
    if (grey.empty())
        return grey;
    const int side = std::max(grey.cols, grey.rows);
    if (side > max_side) {
        const double f = double(max_side) / side;
        cv::resize(grey, grey, cv::Size(), f, f, cv::INTER_AREA);
    }
    return grey;
}

struct Key {
    float x, y, scale, orientation, dip;
    int32_t column, row;
    uint32_t bin;
    uint8_t type;
    std::vector<uint8_t> descriptor;
    uint32_t magnitude;

    auto tie() const {
        return std::tie(x, y, scale, orientation, dip, column, row, bin, type, descriptor,
                        magnitude);
    }
    bool operator<(const Key& o) const { return tie() < o.tie(); }
    bool operator==(const Key& o) const { return tie() == o.tie(); }
};

// The keypoints of a list in a canonical order (lists are in address order, which varies).
inline std::vector<Key> snapshot(const _VIZI_RuzadeKeypointList* list) {
    std::vector<Key> keys;
    if (!list)
        return keys;
    for (const _VIZI_RuzadeKeypointListEntry* e = list->first; e; e = e->next) {
        const _VIZI_RuzadeKeypoint* kp = e->keypoint;
        const uint32_t length = keypoint_descriptor_length(kp->type);
        keys.push_back(Key{kp->x, kp->y, kp->scale, kp->orientation, kp->dip, kp->user1, kp->user2,
                           kp->orientation_bin, kp->type,
                           std::vector<uint8_t>(kp->descriptor, kp->descriptor + length),
                           keypoint_magnitude(kp)});
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

struct ListOwner {
    _VIZI_RuzadeKeypointList* list;
    explicit ListOwner(_VIZI_RuzadeKeypointList* l) : list(l) {}
    ~ListOwner() {
        if (list)
            VIZI_ruzade_keypoint_list_unref(list);
    }
    ListOwner(const ListOwner&) = delete;
    ListOwner& operator=(const ListOwner&) = delete;
};

// Runs a search on an 8-bit picture and returns its canonical snapshot.
inline std::vector<Key> find_b8(const cv::Mat& grey, const _VIZI_RuzadeFindKeyOptions* options) {
    ListOwner owner(VIZI_ruzade_keypoint_list_find_b8(grey.cols, grey.rows, grey.data,
                                                      static_cast<uint32_t>(grey.step), options));
    return snapshot(owner.list);
}

// Options with one or more fields set by name through the engine's own setter.
struct Options {
    _VIZI_RuzadeFindKeyOptions* record = VIZI_ruzade_find_key_options_new();
    ~Options() { VIZI_ruzade_find_key_options_destroy(record); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    Options() = default;
    Options& set(const char* name, uint32_t value) {
        VIZI_ruzade_find_key_set_option(record, name, value);
        return *this;
    }
};

// The pyramid level a keypoint came from, from its scale.
inline int level_of(float scale, bool upsample) {
    const double s = scale / 1.41421 / (upsample ? 0.5 : 1.0);
    return static_cast<int>(std::lround(std::log(s) / std::log(1.5)));
}

} // namespace find_test
