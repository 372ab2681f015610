#pragma once

// Keypoint lists of the shared page pictures for the database and query tests, and helpers
// that make engine lists and count engine allocations.
#include "held.h"
#include "page_picture.h"

#include <crvbase/logging.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace front_test {

// The front's categories find their parent when they are made, so the parent that LogCapture
// listens on is made first, before any front code logs.
inline const bool front_log_parent_made =
    (Vudaviz::LoggingCategory::get_instance("Vudaviz.Core.RuzAde"), true);

// A page picture as the program trains it, in grey.
inline cv::Mat page_picture(const std::string& page) {
    return page_road::grey_page_picture(page);
}

// A new list (the caller's reference) extracted from a grey picture.
inline Vudaviz::RuzAdeKeypointList* extract_grey(const cv::Mat& grey) {
    cv::Mat packed = grey.isContinuous() ? grey : grey.clone();
    auto* list = new Vudaviz::RuzAdeKeypointList();
    EXPECT_EQ(list->extract(packed.data, static_cast<unsigned>(packed.cols),
                            static_cast<unsigned>(packed.rows), static_cast<unsigned>(packed.cols)),
              Vudaviz::RESULT_SUCCESS);
    return list;
}

// A new list of a page picture; each call extracts afresh, so every list is its own object.
inline Vudaviz::RuzAdeKeypointList* page_list(const std::string& page) {
    return extract_grey(page_picture(page));
}

// One list per page for the whole test program (extraction is the slow part of these tests).
inline Vudaviz::RuzAdeKeypointList* shared_page_list(const std::string& page) {
    static std::map<std::string, std::unique_ptr<Held<Vudaviz::RuzAdeKeypointList>>> lists;
    auto& held = lists[page];
    if (!held)
        held = std::make_unique<Held<Vudaviz::RuzAdeKeypointList>>(page_list(page));
    return held->object;
}

// The page picture laid on a plain canvas of the same size, scaled and moved: a camera frame
// whose geometry is known.
inline cv::Mat page_view(const std::string& page, double scale, double dx, double dy) {
    const cv::Mat picture = page_picture(page);
    const cv::Mat transform =
        (cv::Mat_<double>(2, 3) << scale, 0, dx + (1 - scale) * picture.cols / 2.0, 0, scale,
         dy + (1 - scale) * picture.rows / 2.0);
    cv::Mat view;
    cv::warpAffine(picture, view, transform, picture.size(), cv::INTER_AREA, cv::BORDER_CONSTANT,
                   cv::Scalar(128));
    return view;
}

// Makes every engine allocation after the first `allowed` ones fail, for as long as it lives.
class EngineAllocationLimit {
public:
    explicit EngineAllocationLimit(long allowed)
        : _malloc(vizi_ruzade_malloc), _calloc(vizi_ruzade_calloc), _realloc(vizi_ruzade_realloc) {
        remaining() = allowed;
        vizi_ruzade_malloc = [](size_t size) { return take() ? std::malloc(size) : nullptr; };
        vizi_ruzade_calloc = [](size_t count, size_t size) {
            return take() ? std::calloc(count, size) : nullptr;
        };
        vizi_ruzade_realloc = [](void* block, size_t size) {
            return take() ? std::realloc(block, size) : nullptr;
        };
    }
    ~EngineAllocationLimit() {
        vizi_ruzade_malloc = _malloc;
        vizi_ruzade_calloc = _calloc;
        vizi_ruzade_realloc = _realloc;
    }
    EngineAllocationLimit(const EngineAllocationLimit&) = delete;
    EngineAllocationLimit& operator=(const EngineAllocationLimit&) = delete;

    // Whether an allocation was refused.
    static bool refused() { return remaining() < 0; }

private:
    static std::atomic<long>& remaining() {
        static std::atomic<long> count{0};
        return count;
    }
    static bool take() { return remaining().fetch_sub(1) > 0; }

    void* (*_malloc)(size_t);
    void* (*_calloc)(size_t, size_t);
    void* (*_realloc)(void*, size_t);
};

} // namespace front_test
