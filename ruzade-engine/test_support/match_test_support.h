// Keypoints for the table, database and matching tests: synthetic ones and ones found in the
// shared page pictures.
#pragma once

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../core/base/tests/test_data.h"
#include "engine_internal.h"
#include "ruzade/ruzade.h"

namespace ruzade_test {

// A file of the page pictures ("models/blox.jpg"); a missing one fails the test that asks.
std::string page_file(const std::string& name);

// A keypoint of type 1 with the given descriptor; the caller owns the one reference.
_VIZI_RuzadeKeypoint* make_keypoint(const uint8_t* desc, float x = 0, float y = 0, float scale = 1,
                                    float orientation = 0);

std::vector<uint8_t> random_descriptor(std::mt19937& rng, int spread = 256);

struct ListDeleter {
    void operator()(_VIZI_RuzadeKeypointList* l) const { VIZI_ruzade_keypoint_list_unref(l); }
};
using ListPtr = std::unique_ptr<_VIZI_RuzadeKeypointList, ListDeleter>;

struct DatabaseDeleter {
    void operator()(_VIZI_RuzadeDatabase* d) const { VIZI_ruzade_database_destroy(d); }
};
using DatabasePtr = std::unique_ptr<_VIZI_RuzadeDatabase, DatabaseDeleter>;

struct MatchDeleter {
    void operator()(_VIZI_RuzadeMatchList* m) const { VIZI_ruzade_match_list_free(m); }
};
using MatchPtr = std::unique_ptr<_VIZI_RuzadeMatchList, MatchDeleter>;

// Appends a keypoint and hands the list its only reference.
void append_owned(_VIZI_RuzadeKeypointList* list, _VIZI_RuzadeKeypoint* kp);

std::vector<_VIZI_RuzadeKeypoint*> list_keys(const _VIZI_RuzadeKeypointList* list);

// The page picture reduced as the program trains it.
cv::Mat load_model_picture(const std::string& name);

cv::Mat load_query_picture(const std::string& file);

// Keypoints of a grey picture found by the engine's own finder.
ListPtr find_keypoints(const cv::Mat& gray);

struct TruthRow {
    std::string file;
    std::string page; // "-" for none
};

std::vector<TruthRow> read_truth();

const std::vector<std::string>& page_names();

} // namespace ruzade_test

namespace ruzade_test {

// Keypoints of a grey picture found by OpenCV's SIFT, their descriptors as bytes. OpenCV turns
// its angles clockwise on screen; the engine's turn the other way.
ListPtr opencv_keypoints(const cv::Mat& gray);

// The keypoints the engine's tests use: the engine's own finder once it is built in.
inline ListPtr extract(const cv::Mat& gray) {
#ifdef RUZADE_TEST_OPENCV_KEYPOINTS
    return opencv_keypoints(gray);
#else
    return find_keypoints(gray);
#endif
}

} // namespace ruzade_test
