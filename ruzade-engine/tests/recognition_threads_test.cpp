// Recognition answers the same, bit for bit, whatever the number of threads and wherever the
// allocator puts its blocks: keypoints, merge groups of training and the saved database, and every
// figure of plain, additional-keypoint and two-pass matches, over generated camera views of every
// page (turned, tilted, cropped, blurred, noisy, re-lit, JPEG-compressed), of pages that resemble
// each other, and over the shared camera views. Each run draws its allocation order from a seed of
// its own.
//
// The wide set (RUZADE_WIDE_VIEWS: twelve views of each page and the shared views, at 1 to 8
// threads) runs in the optimised build; the sanitizer build runs two views of each page at 1, 2, 5
// and 8 threads.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "match_description.h"
#include "match_test_support.h"
#include "shuffled_allocator.h"
#include "threads_setting.h"

using namespace ruzade_test;

namespace {

const bool shuffled = install_shuffled_allocator();

// The two sets are two programs; their tests have names of their own.
#ifdef RUZADE_WIDE_VIEWS
#define RECOGNITION_THREADS RecognitionThreadsWide
#define RECOGNITION_THREADS_VIEWS RecognitionThreadsWideViews
constexpr int kViewsPerPage = 12;
const std::vector<uint32_t> kThreadCounts = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<const char*> kTrainingThreads = {"3", "8"};
#else
#define RECOGNITION_THREADS RecognitionThreads
#define RECOGNITION_THREADS_VIEWS RecognitionThreadsViews
constexpr int kViewsPerPage = 2;
const std::vector<uint32_t> kThreadCounts = {1, 2, 5, 8};
const std::vector<const char*> kTrainingThreads = {"8"};
#endif

// The shared pages, then pages that resemble them and each other: a part of one page, two pages
// that share their upper half, and a page with a note stuck on it.
const std::vector<std::string>& all_page_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v = page_names();
        for (const char* made :
             {"blox-part", "textR-over-robot", "textR-over-defocus", "coins-noted"})
            v.push_back(made);
        return v;
    }();
    return names;
}
constexpr int kPages = 12;

// The picture of a page; empty when a picture it comes from is missing.
cv::Mat page_picture(const std::string& name) {
    if (name == "blox-part") {
        const cv::Mat blox = load_model_picture("blox");
        return blox.empty() ? blox : blox(cv::Rect(0, 0, blox.cols * 2 / 3, blox.rows)).clone();
    }
    if (name.rfind("textR-over-", 0) == 0) {
        const cv::Mat top = load_model_picture("textR");
        const cv::Mat lower = load_model_picture(name.substr(11));
        if (top.empty() || lower.empty())
            return cv::Mat();
        cv::Mat bottom, both;
        cv::resize(lower, bottom, cv::Size(top.cols, top.rows / 2), 0, 0, cv::INTER_AREA);
        cv::vconcat(top(cv::Rect(0, 0, top.cols, top.rows / 2)), bottom, both);
        return both;
    }
    if (name == "coins-noted") {
        cv::Mat noted = load_model_picture("coins");
        if (noted.empty())
            return noted;
        cv::rectangle(noted,
                      cv::Rect(noted.cols / 2, noted.rows / 3, noted.cols / 3, noted.rows / 3),
                      cv::Scalar(235), cv::FILLED);
        cv::putText(noted, "12", cv::Point(noted.cols / 2 + 8, noted.rows / 2 + 8),
                    cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(30), 2);
        return noted;
    }
    return load_model_picture(name);
}

// A 320 x 240 camera view of a page on a desk, drawn from `seed`: the page turned, scaled (at
// times past the view's edges), tilted, then the view re-lit, blurred, made noisy and passed
// through JPEG.
cv::Mat generated_view(const cv::Mat& page, uint32_t seed) {
    std::mt19937 rng(seed);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    cv::Mat view(240, 320, CV_8UC1);
    for (int y = 0; y < view.rows; ++y)
        for (int x = 0; x < view.cols; ++x)
            view.at<uint8_t>(y, x) = static_cast<uint8_t>(70 + x / 8 + y / 12);

    const bool cropped = seed % 4 == 3;
    const double turn = (seed % 5 == 4 ? uniform(-180, 180) : uniform(-35, 35)) * CV_PI / 180;
    const double fit = std::min(320.0 / page.cols, 240.0 / page.rows);
    const double scale = fit * (cropped ? uniform(1.2, 1.6) : uniform(0.6, 0.95));
    const cv::Point2f centre(float(160 + uniform(-25, 25)), float(120 + uniform(-20, 20)));
    const float w = float(page.cols), h = float(page.rows);
    const cv::Point2f from[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    cv::Point2f to[4];
    const double tilt = uniform(0.0, 0.12);
    for (int i = 0; i < 4; ++i) {
        const double dx = (from[i].x - w / 2) * scale, dy = (from[i].y - h / 2) * scale;
        // A tilt pulls the far edge's corners together.
        const double squeeze = i < 2 ? 1 - tilt : 1 + tilt / 2;
        to[i] = {float(centre.x + squeeze * (dx * std::cos(turn) - dy * std::sin(turn))),
                 float(centre.y + dx * std::sin(turn) + dy * std::cos(turn))};
    }
    cv::warpPerspective(page, view, cv::getPerspectiveTransform(from, to), view.size(),
                        cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

    view.convertTo(view, -1, uniform(0.7, 1.2), uniform(-20, 20));
    if (seed % 2 == 1)
        cv::GaussianBlur(view, view, cv::Size(0, 0), uniform(0.6, 1.6));
    cv::Mat noise(view.size(), CV_16SC1);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, uniform(1, 7));
    cv::Mat noisy;
    view.convertTo(noisy, CV_16SC1);
    noisy += noise;
    noisy.convertTo(view, CV_8UC1);
    std::vector<uint8_t> jpeg;
    cv::imencode(".jpg", view, jpeg, {cv::IMWRITE_JPEG_QUALITY, int(uniform(35, 90))});
    return cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
}

struct Trained {
    DatabasePtr db{VIZI_ruzade_database_new(nullptr)};
    std::vector<ListPtr> lists;
    Names names;
};

// Every page found and added with `threads` threads, its allocations drawn from `seed`; models
// carry their page's number from 1.
Trained train(const char* threads, uint64_t seed) {
    ThreadsSetting setting(threads);
    shuffle_allocations(seed);
    Trained t;
    for (size_t i = 0; i < all_page_names().size(); ++i) {
        const cv::Mat picture = page_picture(all_page_names()[i]);
        if (picture.empty())
            continue; // the test of that page names the missing picture
        t.lists.push_back(find_keypoints(picture));
        VIZI_ruzade_database_add(t.db.get(), t.lists.back().get(), reinterpret_cast<void*>(i + 1),
                                 nullptr);
    }
    t.names.add_database(t.db.get());
    return t;
}

// The database as a format 3.1 file would hold it.
std::string saved_bytes(_VIZI_RuzadeDatabase* db) {
    _VIZI_Ruzade3_1DatabaseInfo* info = VIZI_ruzade_3_1_database_info_from_db(db, nullptr, nullptr);
    void* buffer = nullptr;
    uint32_t size = 0;
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&buffer, &size);
    const int status = VIZI_ruzade_3_1_serialize_database(writer, info);
    VIZI_ruzade_writer_destroy(writer);
    VIZI_ruzade_3_1_database_info_free(info);
    std::string bytes = status ? std::string(static_cast<const char*>(buffer), size) : "";
    std::free(buffer);
    return bytes;
}

const Trained& trained() {
    static const Trained t = train("1", 1);
    return t;
}

// The keypoints of a view and what every kind of matching makes of them.
struct Answer {
    std::vector<std::string> keypoints;
    std::string plain, additional, two_pass, single_models;
};

Answer recognise(const cv::Mat& view) {
    Answer a;
    const Trained& t = trained();
    ListPtr q(VIZI_ruzade_keypoint_list_find_b8(view.cols, view.rows, view.data,
                                                static_cast<uint32_t>(view.step), nullptr));
    if (!q)
        return a;
    a.keypoints = keypoint_fields(q.get());
    Names names = t.names;
    names.add_list(q.get(), "q");

    MatchPtr plain(VIZI_ruzade_database_match(t.db.get(), q.get(), nullptr));
    a.plain = describe(plain.get(), names);
    _VIZI_RuzadeDatabaseMatchOptions more = kDatabaseMatchOptionDefaults;
    more.insert_additional_keypoints = 1;
    more.num_neighbors = 5;
    MatchPtr additional(VIZI_ruzade_database_match(t.db.get(), q.get(), &more));
    a.additional = describe(additional.get(), names);
    // The second pass as the recognition front asks for it, on the whole candidate set and on
    // one single-model database per page.
    _VIZI_RuzadeDatabaseMatchOptions second = kDatabaseMatchOptionDefaults;
    second.num_neighbors = 3;
    second.max_check = 120;
    second.insert_additional_keypoints = 1;
    second.min_condition_number = 0.2f;
    second.robust_outlier_multiplier_thresh = 3.0f;
    second.use_forced_residual_level = 1;
    second.forced_residual_level = 5.0f;
    second.merge_overlapping = 1;
    for (uint32_t single : {0u, 1u}) {
        second.use_single_model_databases = single;
        second.allow_multiple = single ? 0 : 1;
        _VIZI_RuzadeMatchList* first = nullptr;
        MatchPtr found(
            VIZI_ruzade_database_match_extended(t.db.get(), q.get(), nullptr, &second, &first));
        MatchPtr first_owned(first);
        (single ? a.single_models : a.two_pass) =
            describe(first, names) + "second pass\n" + describe(found.get(), names);
    }
    return a;
}

// The view recognised with each thread count, each run with an allocation order of its own,
// against the run with one thread. Returns whether that run found a page.
bool same_for_any_thread_count(const cv::Mat& view, const std::string& what, uint64_t seed) {
    Answer one;
    for (uint32_t threads : kThreadCounts) {
        ThreadsSetting setting(std::to_string(threads));
        shuffle_allocations(seed * 16 + threads);
        Answer got = recognise(view);
        if (threads == 1) {
            one = std::move(got);
            EXPECT_GT(one.keypoints.size(), 20u) << what;
            continue;
        }
        SCOPED_TRACE(what + ", " + std::to_string(threads) + " threads");
        EXPECT_EQ(got.keypoints.size(), one.keypoints.size());
        EXPECT_TRUE(got.keypoints == one.keypoints) << "keypoints differ";
        EXPECT_EQ(got.plain, one.plain);
        EXPECT_EQ(got.additional, one.additional);
        EXPECT_EQ(got.two_pass, one.two_pass);
        EXPECT_EQ(got.single_models, one.single_models);
        if (testing::Test::HasFailure())
            break;
    }
    return !one.plain.empty();
}

} // namespace

TEST(RECOGNITION_THREADS, AllocationOrderFollowsTheSeed) {
    ASSERT_TRUE(shuffled);
    const auto addresses = [](uint64_t seed) {
        shuffle_allocations(seed);
        std::vector<void*> blocks;
        for (int i = 0; i < 16; ++i)
            blocks.push_back(vizi_ruzade_malloc(64));
        std::vector<uintptr_t> order;
        for (void* b : blocks)
            order.push_back(reinterpret_cast<uintptr_t>(b));
        for (void* b : blocks)
            vizi_ruzade_free(b);
        return order;
    };
    const std::vector<uintptr_t> a = addresses(1);
    EXPECT_FALSE(std::is_sorted(a.begin(), a.end())) << "later blocks do not simply lie higher";
    EXPECT_NE(addresses(2), a);
}

TEST(RECOGNITION_THREADS, TrainingMergesTheSameKeysForAnyThreadCount) {
    ASSERT_TRUE(shuffled);
    const Trained& one = trained();
    const std::string groups = describe_groups(one.db.get(), one.names);
    EXPECT_NE(groups.find("e"), std::string::npos) << "the resembling pages share keys";
    // Saved, the database is the same file whatever the thread count and wherever its records lay.
    const std::string file = saved_bytes(one.db.get());
    ASSERT_FALSE(file.empty());
    for (const char* threads : kTrainingThreads) {
        const Trained many = train(threads, 100 + threads[0]);
        EXPECT_EQ(describe_groups(many.db.get(), many.names), groups) << threads << " threads";
        EXPECT_TRUE(saved_bytes(many.db.get()) == file) << threads << " threads";
    }
}

// One page's generated views per test, so that the tests spread over the processors.
class RECOGNITION_THREADS_VIEWS : public testing::TestWithParam<int> {};

TEST_P(RECOGNITION_THREADS_VIEWS, GeneratedViewsOfAPage) {
    ASSERT_TRUE(shuffled);
    ASSERT_EQ(all_page_names().size(), size_t(kPages));
    const std::string& name = all_page_names()[size_t(GetParam())];
    const cv::Mat picture = page_picture(name);
    ASSERT_FALSE(picture.empty()) << "a picture of " << name << " is missing";
    int recognised = 0;
    for (int k = 0; k < kViewsPerPage; ++k) {
        const uint32_t seed = uint32_t(GetParam()) * 100 + uint32_t(k);
        recognised += same_for_any_thread_count(generated_view(picture, seed),
                                                name + " view " + std::to_string(k), seed);
        if (HasFailure())
            return;
    }
    // The views must give matching something to do, not only empty lists.
    EXPECT_GT(recognised, 0) << name;
}

INSTANTIATE_TEST_SUITE_P(Pages, RECOGNITION_THREADS_VIEWS, testing::Range(0, kPages),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name = all_page_names()[size_t(info.param)];
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

#ifdef RUZADE_WIDE_VIEWS
// The shared camera views in groups, so that the tests spread over the processors.
constexpr int kSharedGroups = 6;
class RecognitionThreadsSharedViews : public testing::TestWithParam<int> {};

TEST_P(RecognitionThreadsSharedViews, CameraViews) {
    ASSERT_TRUE(shuffled);
    const std::vector<TruthRow> rows = read_truth();
    ASSERT_FALSE(rows.empty());
    for (size_t v = size_t(GetParam()); v < rows.size() && !HasFailure(); v += kSharedGroups) {
        const cv::Mat view = load_query_picture(rows[v].file);
        ASSERT_FALSE(view.empty()) << rows[v].file;
        same_for_any_thread_count(view, rows[v].file, 5000 + v);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, RecognitionThreadsSharedViews, testing::Range(0, kSharedGroups));
#endif
