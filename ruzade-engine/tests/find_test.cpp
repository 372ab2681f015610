#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "engine_internal.h"
#include "find_layout.h"
#include "find_test_support.h"
#include "format_test_support.h"
#include "keypoint_finder.h"
#include "pyramid.h"

namespace {

using find_test::Key;
using find_test::ListOwner;
using find_test::Options;

class FindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        page_ = find_test::load_grey("queries/syn_blox_0.jpg");
        ASSERT_FALSE(page_.empty());
        ASSERT_EQ(page_.cols, 320);
        ASSERT_EQ(page_.rows, 240);
    }
    static cv::Mat page_;
};
cv::Mat FindTest::page_;

TEST_F(FindTest, PicturesWithoutFeaturesGiveEmptyListsOfTheLayoutType) {
    struct Case {
        const char* what;
        uint32_t w, h;
        uint32_t upsample;
        uint8_t value;
    };
    const Case cases[] = {
        {"flat 320x240", 320, 240, 1, 128},
        {"flat 320x240 without upsampling", 320, 240, 0, 77},
        {"16x16: one level", 16, 16, 0, 0},
        {"16x16 upsampled: three levels, none searched", 16, 16, 1, 0},
        {"no picture at all", 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pixels(size_t{c.w} * c.h, c.value);
        // Texture for the small pictures: they must be empty for their size alone.
        if (c.w == 16)
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint8_t((i * 97) ^ (i >> 3) * 51);
        Options o;
        o.set("upsample", c.upsample);
        ListOwner list(VIZI_ruzade_keypoint_list_find_b8(c.w, c.h, pixels.data(), c.w, o.record));
        ASSERT_NE(list.list, nullptr);
        EXPECT_EQ(VIZI_ruzade_keypoint_list_get_size(list.list), 0u);
        EXPECT_EQ(list.list->type, 1);
        EXPECT_EQ(list.list->width, c.w);
        EXPECT_EQ(list.list->height, c.h);
    }
}

TEST_F(FindTest, SearchesAllButTheFirstAndLastTwoLevels) {
    // 320 x 240 has 10 levels with upsampling (levels 1..7 searched) and 8 without (1..5).
    for (uint32_t upsample : {1u, 0u}) {
        Options o;
        o.set("upsample", upsample);
        ListOwner list(VIZI_ruzade_keypoint_list_find_b8(
            page_.cols, page_.rows, page_.data, static_cast<uint32_t>(page_.step), o.record));
        ASSERT_NE(list.list, nullptr);
        EXPECT_EQ(list.list->width, 320u);
        EXPECT_EQ(list.list->height, 240u);
        EXPECT_EQ(VIZI_ruzade_keypoint_list_is_finished(list.list), 1);
        std::set<int> levels;
        const std::vector<Key> keys = find_test::snapshot(list.list);
        ASSERT_GT(keys.size(), 50u);
        for (const Key& k : keys) {
            const int level = find_test::level_of(k.scale, upsample != 0);
            levels.insert(level);
            const double s = std::pow(1.5, level) * (upsample ? 0.5 : 1.0);
            EXPECT_FLOAT_EQ(k.scale, static_cast<float>(s * 1.41421));
            // The picture position is the level position, sub-pixel offset within half a pixel.
            EXPECT_NEAR(k.x / s - 0.5, k.column, 0.5 + 1e-4);
            EXPECT_NEAR(k.y / s - 0.5, k.row, 0.5 + 1e-4);
            EXPECT_GE(k.orientation, -std::numbers::pi_v<float>);
            EXPECT_LE(k.orientation, std::numbers::pi_v<float>);
            EXPECT_LT(k.dip, 0.95f);
            EXPECT_LT(k.bin, 36u);
            uint32_t sum = 0;
            for (uint8_t byte : k.descriptor)
                sum += byte * byte;
            EXPECT_EQ(sum, k.magnitude);
            // Unit vectors times 512, cut at 255: the squared length is a little under 512^2.
            EXPECT_NEAR(std::sqrt(double(sum)), 512.0, 40.0);
        }
        const int last = upsample ? 7 : 5;
        EXPECT_EQ(*levels.begin(), 1);
        EXPECT_LE(*levels.rbegin(), last);
        EXPECT_GE(*levels.rbegin(), last - 1);
    }
}

TEST_F(FindTest, EveryKeypointIsAContrastyPeakyExtremumOfItsLevel) {
    // Checked against the pyramid itself: 24 neighbours in three levels of different strides.
    for (uint32_t upsample : {1u, 0u}) {
        SCOPED_TRACE(upsample ? "upsampled" : "not upsampled");
        Options o;
        o.set("upsample", upsample);
        const std::vector<Key> keys = find_test::find_b8(page_, o.record);
        ASSERT_GT(keys.size(), 50u);
        ruzade_find::Pyramid pyramid;
        const auto sizes = ruzade_find::pyramid_level_sizes(320, 240, upsample != 0);
        ASSERT_TRUE(pyramid.build(page_.data, page_.step, ruzade_find::SampleKind::Grey8, 320, 240,
                                  *o.record, sizes));
        const auto dog = [&](int level, int x, int y) {
            const ruzade_find::PyramidLevel& l = pyramid.level(level);
            return int(reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(l.dog) +
                                                        size_t(y) * l.stride)[x]);
        };
        for (const Key& k : keys) {
            const int i = find_test::level_of(k.scale, upsample != 0);
            const int x = k.column, y = k.row;
            const int v = dog(i, x, y);
            ASSERT_GE(std::abs(v), 327);
            const int centres[3][3] = {{i, x, y},
                                       {i - 1, (3 * x + 1) / 2, (3 * y + 1) / 2},
                                       {i + 1, 2 * x / 3, 2 * y / 3}};
            for (const auto& c : centres)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0)
                            continue;
                        const int n = dog(c[0], c[1] + dx, c[2] + dy);
                        ASSERT_TRUE(v > 0 ? n <= v : n >= v)
                            << "level " << c[0] << " at " << c[1] + dx << "," << c[2] + dy
                            << " beyond " << v;
                    }
            EXPECT_LT(k.dip, 0.95f);
        }
    }
}

TEST_F(FindTest, OptionsShapeTheResult) {
    const std::vector<Key> all = find_test::find_b8(page_, nullptr);
    ASSERT_GT(all.size(), 10u);
    int finest = 99;
    for (const Key& k : all)
        finest = std::min(finest, find_test::level_of(k.scale, true));

    {
        SCOPED_TRACE("max-keypoints 1: one keypoint, from the finest searched level that has one");
        Options o;
        o.set("max-keypoints", 1);
        const std::vector<Key> one = find_test::find_b8(page_, o.record);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(find_test::level_of(one[0].scale, true), finest);
        EXPECT_NE(std::find(all.begin(), all.end(), one[0]), all.end());
    }
    {
        SCOPED_TRACE("max-keypoints below the count keeps a prefix of the same keypoints");
        Options o;
        o.set("max-keypoints", 25);
        const std::vector<Key> some = find_test::find_b8(page_, o.record);
        ASSERT_EQ(some.size(), 25u);
        for (const Key& k : some)
            EXPECT_NE(std::find(all.begin(), all.end(), k), all.end());
    }
    {
        SCOPED_TRACE("max-duplicate-keypoints 0: no keypoint at all");
        Options o;
        o.set("max-duplicate-keypoints", 0);
        ListOwner list(VIZI_ruzade_keypoint_list_find_b8(
            page_.cols, page_.rows, page_.data, static_cast<uint32_t>(page_.step), o.record));
        ASSERT_NE(list.list, nullptr);
        EXPECT_EQ(VIZI_ruzade_keypoint_list_get_size(list.list), 0u);
    }
    {
        SCOPED_TRACE("max-duplicate-keypoints 1: one orientation per location");
        Options o;
        o.set("max-duplicate-keypoints", 1);
        const std::vector<Key> single = find_test::find_b8(page_, o.record);
        std::set<std::pair<float, float>> places;
        for (const Key& k : single)
            EXPECT_TRUE(places.insert({k.x, k.y}).second);
        EXPECT_LT(single.size(), all.size());
    }
    {
        SCOPED_TRACE("interpolate-orientation 0: orientations are bin centres");
        Options o;
        o.set("interpolate-orientation", 0);
        const std::vector<Key> keys = find_test::find_b8(page_, o.record);
        ASSERT_FALSE(keys.empty());
        for (const Key& k : keys) {
            const double centre = ((k.bin + 0.5) * 10.0 - 180.0) * std::numbers::pi / 180.0;
            EXPECT_EQ(k.orientation, static_cast<float>(centre));
        }
    }
    {
        SCOPED_TRACE("3 x 3 cells of 4 orientations: type-2 keypoints, 36 bytes");
        Options o;
        o.set("x-index-size", 3).set("y-index-size", 3).set("ori-index-size", 4);
        ListOwner list(VIZI_ruzade_keypoint_list_find_b8(
            page_.cols, page_.rows, page_.data, static_cast<uint32_t>(page_.step), o.record));
        ASSERT_NE(list.list, nullptr);
        EXPECT_EQ(list.list->type, 2);
        const std::vector<Key> keys = find_test::snapshot(list.list);
        ASSERT_FALSE(keys.empty());
        for (const Key& k : keys) {
            EXPECT_EQ(k.type, 2);
            EXPECT_EQ(k.descriptor.size(), 36u);
        }
    }
}

TEST_F(FindTest, UnusableOptionsAndInputAreRefused) {
    const uint8_t* data = page_.data;
    const uint32_t step = static_cast<uint32_t>(page_.step);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_find_b8(320, 240, nullptr, 320, nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_find_b8(320, 240, data, 319, nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_find_b8_rgb(320, 240, data, 320, nullptr), nullptr);
    std::vector<uint16_t> words(640 * 240);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_find_b15(320, 240, words.data(), 641, nullptr), nullptr);
    // Records filled field by field, as the recognition front does, skip the setter's checks.
    const struct {
        const char* what;
        void (*spoil)(_VIZI_RuzadeFindKeyOptions&);
    } bad[] = {
        {"no cells across", [](_VIZI_RuzadeFindKeyOptions& o) { o.x_index_size = 0; }},
        {"no orientations", [](_VIZI_RuzadeFindKeyOptions& o) { o.ori_index_size = 0; }},
        {"4 x 4 x 64 bytes is more than 512",
         [](_VIZI_RuzadeFindKeyOptions& o) { o.ori_index_size = 64; }},
        {"no magnification", [](_VIZI_RuzadeFindKeyOptions& o) { o.magnification_scale_b16 = 0; }},
        {"a patch of hundreds of pixels",
         [](_VIZI_RuzadeFindKeyOptions& o) { o.magnification_scale_b16 = 200 << 16; }},
        {"filter taps beyond one",
         [](_VIZI_RuzadeFindKeyOptions& o) { o.level_smoothing_vertical[3] = 30000; }},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        _VIZI_RuzadeFindKeyOptions o = kFindKeyOptionDefaults;
        b.spoil(o);
        ListOwner list(VIZI_ruzade_keypoint_list_find_b8(320, 240, data, step, &o));
        EXPECT_EQ(list.list, nullptr);
    }
}

// Inside the engine a search without memory is told from refused input and options; the flat
// functions answer null for both.
TEST_F(FindTest, OutOfMemoryIsToldFromRefusedInput) {
    using ruzade_find::find_keypoints;
    using ruzade_find::SampleKind;
    const uint32_t step = static_cast<uint32_t>(page_.step);
    const auto found = find_keypoints(320, 240, page_.data, step, SampleKind::Grey8, nullptr);
    ListOwner list(found.value);
    EXPECT_NE(list.list, nullptr);
    EXPECT_FALSE(found.out_of_memory);

    _VIZI_RuzadeFindKeyOptions no_magnification = kFindKeyOptionDefaults;
    no_magnification.magnification_scale_b16 = 0;
    const auto refused_options =
        find_keypoints(320, 240, page_.data, step, SampleKind::Grey8, &no_magnification);
    const auto refused_input = find_keypoints(320, 240, nullptr, step, SampleKind::Grey8, nullptr);
    for (const auto& refused : {refused_options, refused_input}) {
        EXPECT_EQ(refused.value, nullptr);
        EXPECT_FALSE(refused.out_of_memory);
    }

    ruzade_test::FailingAllocations failing(0);
    const auto starved = find_keypoints(320, 240, page_.data, step, SampleKind::Grey8, nullptr);
    EXPECT_EQ(starved.value, nullptr);
    EXPECT_TRUE(starved.out_of_memory);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_find_b8(320, 240, page_.data, step, nullptr), nullptr);
}

TEST_F(FindTest, AllInputKindsFindTheSameKeypoints) {
    // 8-bit samples, the same samples x 128 as 15-bit words (padded and not), and an RGB picture
    // whose grey conversion gives those words.
    cv::Mat colour = cv::imread(find_test::page_path("queries/syn_blox_0.jpg"), cv::IMREAD_COLOR);
    cv::cvtColor(colour, colour, cv::COLOR_BGR2RGB);
    ASSERT_EQ(colour.cols, 320);
    const uint32_t w = 320, h = 240;
    const uint32_t padded = ruzade_find::level_stride(w);
    std::vector<uint16_t> from_rgb(padded / 2 * h);
    ruzade_find::rgb_to_grey15(colour.data, colour.step, w, h, from_rgb.data(), padded);

    for (uint32_t upsample : {1u, 0u}) {
        SCOPED_TRACE(upsample ? "upsampled" : "not upsampled");
        Options o;
        o.set("upsample", upsample);
        ListOwner rgb(VIZI_ruzade_keypoint_list_find_b8_rgb(
            w, h, colour.data, static_cast<uint32_t>(colour.step), o.record));
        ListOwner words(
            VIZI_ruzade_keypoint_list_find_b15(w, h, from_rgb.data(), padded, o.record));
        ASSERT_NE(rgb.list, nullptr);
        ASSERT_NE(words.list, nullptr);
        EXPECT_EQ(find_test::snapshot(rgb.list), find_test::snapshot(words.list));

        // Rows of 8 words more than the level stride: copied by the search, with a notice.
        const uint32_t row = w + 8;
        std::vector<uint16_t> scaled(row * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                scaled[y * row + x] = uint16_t(page_.at<uint8_t>(y, x) * 128);
        testing::internal::CaptureStdout();
        ListOwner b15(VIZI_ruzade_keypoint_list_find_b15(w, h, scaled.data(), 2 * row, o.record));
        std::fflush(stdout);
        const std::string said = testing::internal::GetCapturedStdout();
        // Only the 7-tap path needs the level stride; upsampling reads the input where it is.
        EXPECT_EQ(said, upsample ? "" : "b15 data was reshaped. consider padding your input\n");
        const std::vector<Key> b8 = find_test::find_b8(page_, o.record);
        ASSERT_FALSE(b8.empty());
        EXPECT_EQ(find_test::snapshot(b15.list), b8);
    }
}

TEST_F(FindTest, PortableKernelsFindTheSameKeypoints) {
    // The processor's kernels must not change a single keypoint or descriptor byte.
    const std::vector<Key> fast = find_test::find_b8(page_, nullptr);
    const KernelTable active = kernel_table;
    kernel_table = kernel_table_reference;
    const std::vector<Key> portable = find_test::find_b8(page_, nullptr);
    kernel_table = active;
    ASSERT_FALSE(fast.empty());
    EXPECT_TRUE(fast == portable);
}

TEST(FindGrey, RgbWeightsPutWhiteAt32640) {
    const uint8_t rgb[] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 0, 0, 0};
    uint16_t grey[16] = {};
    ruzade_find::rgb_to_grey15(rgb, sizeof rgb, 6, 1, grey, sizeof grey);
    const uint16_t want[] = {32640, 27 * 255, 92 * 255, 9 * 255, 27 * 10 + 92 * 20 + 9 * 30, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grey[i], want[i]) << i;
    // A white picture is flat: nothing to find, but a list all the same.
    std::vector<uint8_t> white(64 * 48 * 3, 255);
    ListOwner list(VIZI_ruzade_keypoint_list_find_b8_rgb(64, 48, white.data(), 64 * 3, nullptr));
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_get_size(list.list), 0u);
}

TEST(FindOrientation, PeaksFollowTheSmoothedHistogram) {
    VIZI_ruzade_key_init();
    const uint32_t w = 11, side = 23;
    std::vector<uint16_t> mag(side * side), bins(side * side);
    _VIZI_RuzadeFindKeyOptions o = kFindKeyOptionDefaults;
    ruzade_find::OrientationPeak peaks[36];

    // Everything in bin 9: one peak there, exactly on the bin centre (symmetric neighbours).
    std::fill(mag.begin(), mag.end(), 100);
    std::fill(bins.begin(), bins.end(), 9);
    ASSERT_EQ(ruzade_find::orientation_peaks(mag.data(), bins.data(), side, w, o, peaks), 1u);
    EXPECT_EQ(peaks[0].bin, 9u);
    EXPECT_DOUBLE_EQ(peaks[0].angle, ((9 + 0.5) * 10 - 180) * std::numbers::pi / 180);

    // Left half in bin 3, right half (stronger) in bin 20: two peaks in ascending bin order; a
    // third, weak bin stays below 0.7 of the strongest.
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c) {
            bins[r * side + c] = c < w ? 3 : (r == w ? 30 : 20);
            mag[r * side + c] = c < w ? 90 : 100;
        }
    ASSERT_EQ(ruzade_find::orientation_peaks(mag.data(), bins.data(), side, w, o, peaks), 2u);
    EXPECT_EQ(peaks[0].bin, 3u);
    EXPECT_EQ(peaks[1].bin, 20u);
    o.max_duplicate_keypoints = 1; // keep the strongest only
    ASSERT_EQ(ruzade_find::orientation_peaks(mag.data(), bins.data(), side, w, o, peaks), 1u);
    EXPECT_EQ(peaks[0].bin, 20u);

    // Nothing at all: bin 0 is the strongest, at its centre.
    std::fill(mag.begin(), mag.end(), 0);
    o = kFindKeyOptionDefaults;
    ASSERT_EQ(ruzade_find::orientation_peaks(mag.data(), bins.data(), side, w, o, peaks), 1u);
    EXPECT_EQ(peaks[0].bin, 0u);
}

TEST(FindExtremum, NeighboursMayEqualButNotPassTheCentre) {
    // 3 x 3 samples in rows of 5 (10 bytes), centre at row 1, column 1.
    struct Case {
        const char* what;
        int16_t v;
        int16_t grid[3][5];
        bool exceeds;
    };
    const Case cases[] = {
        {"maximum", 500, {{1, 2, 3, 0, 0}, {4, 500, 6, 0, 0}, {7, 8, 9, 0, 0}}, false},
        {"maximum on a plateau",
         500,
         {{500, 500, 3, 0, 0}, {4, 500, 500, 0, 0}, {7, 8, 500, 0, 0}},
         false},
        {"a larger neighbour", 500, {{1, 2, 3, 0, 0}, {4, 500, 6, 0, 0}, {7, 8, 501, 0, 0}}, true},
        {"samples beyond the 3 x 3 are not looked at",
         500,
         {{1, 2, 3, 900, 0}, {4, 500, 6, 900, 0}, {7, 8, 9, 900, 0}},
         false},
        {"minimum", -500, {{-1, -2, -3, 0, 0}, {-4, -500, -500, 0, 0}, {-7, -8, -9, 0, 0}}, false},
        {"a smaller neighbour",
         -500,
         {{-501, -2, -3, 0, 0}, {-4, -500, -6, 0, 0}, {-7, -8, -9, 0, 0}},
         true},
    };
    for (const Case& c : cases) {
        int16_t grid[3][5];
        std::memcpy(grid, c.grid, sizeof grid);
        grid[1][1] = c.v;
        EXPECT_EQ(ruzade_find::neighbourhood_exceeds(c.v, &grid[1][1], sizeof grid[0]), c.exceeds)
            << c.what;
    }
}

#if defined(__SSE2__)
// The eight-at-a-time test the scan starts with answers as the one-sample test for every sample:
// small ranges make equal neighbours common, the full range reaches both ends of 16 bits.
TEST(FindExtremum, EightAtATimeAnswersAsOneAtATime) {
    std::mt19937 rng(35);
    for (const int spread : {2, 5, 65536}) {
        std::uniform_int_distribution<int> d(spread == 65536 ? -32768 : -spread,
                                             spread == 65536 ? 32767 : spread);
        for (int round = 0; round < 2000; ++round) {
            int16_t grid[3][12];
            for (auto& row : grid)
                for (auto& v : row)
                    v = static_cast<int16_t>(d(rng));
            const uint32_t bits = ruzade_find::exceeded_in_level(&grid[1][1], sizeof grid[0]);
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ((bits >> i) & 1, ruzade_find::neighbourhood_exceeds(
                                               grid[1][1 + i], &grid[1][1 + i], sizeof grid[0])
                                               ? 1u
                                               : 0u)
                    << "spread " << spread << " round " << round << " sample " << i;
        }
    }
}
#endif

TEST(FindExtremum, EdgesFailTheCurvatureTest) {
    struct Case {
        const char* what;
        int16_t grid[3][3];
        bool passes;
    };
    const Case cases[] = {
        {"round peak", {{300, 400, 300}, {400, 600, 400}, {300, 400, 300}}, true},
        {"ridge along the rows", {{400, 400, 400}, {600, 600, 600}, {400, 400, 400}}, false},
        {"ridge along a diagonal", {{600, 500, 200}, {500, 600, 500}, {200, 500, 600}}, false},
        {"diagonal cross-term only bends the peak",
         {{600, 400, 300}, {400, 600, 400}, {300, 400, 600}},
         true},
        {"shallow peak: curvatures of 16 only",
         {{592, 592, 592}, {592, 600, 592}, {592, 592, 592}},
         false},
        {"round pit", {{-300, -400, -300}, {-400, -600, -400}, {-300, -400, -300}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ruzade_find::curvature_passes(&c.grid[1][1], sizeof c.grid[0]), c.passes)
            << c.what;
}

TEST(FindOrientation, ParabolaOffsetIsClampedAndSignFree) {
    const struct {
        double l, c, r, want;
    } cases[] = {{1, 2, 1, 0.0},
                 {1, 3, 2, 0.5 * (1 - 2) / (1 - 6 + 2)},
                 {-1, -3, -2, 0.5 * (1 - 2) / (1 - 6 + 2)},
                 {5, 5, 5, 0.0},
                 {0, 1, 10, -0.5},
                 {10, 1, 0, 0.5},
                 {9, 10, 0, 0.5 * 9 / (9 - 20.0)}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ruzade_find::parabola_offset(c.l, c.c, c.r), c.want);
}

TEST(FindDescriptor, OrientationLandsInItsCoarseBinsInStoredOrder) {
    // Every pixel's gradient in fine bin 1 at rotation bin 0: fine bin 1 sits at coarse position
    // O * 0.5 / 36, so coarse bins 0 and 1 only take anything. With 128 bytes the stored byte n is
    // value PERM[n]; with 36 bytes the order is kept.
    VIZI_ruzade_key_init();
    struct Case {
        uint32_t x, y, o;
    };
    for (const Case c : {Case{4, 4, 8}, Case{3, 3, 4}}) {
        const ruzade_find::DescriptorLayout* l =
            ruzade_find::descriptor_layout_get(c.x, c.y, c.o, 4 << 16);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l, ruzade_find::descriptor_layout_get(c.x, c.y, c.o, 4 << 16)); // cached
        const uint32_t side = 2 * l->half_width + 1;
        std::vector<uint16_t> mag(side * side, 500), bins(side * side, 1);
        std::vector<uint32_t> work(ruzade_find::descriptor_work_size(*l) / 4);
        std::vector<uint8_t> out(l->length);
        const double theta = -std::numbers::pi + 0.01; // rotation bin 0
        ASSERT_EQ(ruzade_find::rotation_bin(theta), 0u);
        ruzade_find::compute_descriptor(*l, theta, mag.data(), bins.data(), side, 0.2f, 512.0f,
                                        work.data(), out.data());
        for (uint32_t n = 0; n < l->length; ++n) {
            const uint32_t value_index = l->length == 128 ? ruzade_find::kDescriptorPerm[n] : n;
            const uint32_t coarse = value_index % c.o;
            if (coarse > 1) {
                EXPECT_EQ(out[n], 0) << "byte " << n;
            } else if (coarse == 0) {
                EXPECT_GT(out[n], 0) << "byte " << n;
            }
        }
    }
    EXPECT_EQ(ruzade_find::descriptor_layout_get(4, 4, 8, 4 << 16)->half_width, 11u);
    EXPECT_EQ(ruzade_find::descriptor_layout_get(4, 4, 8, 4 << 16)->keypoint_type, 1);
    EXPECT_EQ(ruzade_find::descriptor_layout_get(2, 2, 2, 4 << 16)->keypoint_type, 3);
}

TEST(FindDescriptor, SampleTablesCoverTheGridWithBilinearWeights) {
    VIZI_ruzade_key_init();
    const ruzade_find::DescriptorLayout* l = ruzade_find::descriptor_layout_get(4, 4, 8, 4 << 16);
    ASSERT_NE(l, nullptr);
    for (uint32_t r = 0; r < 36; ++r) {
        // Each cell is 4 x 4 level pixels: about 16 pixels' worth of weight per cell, at any angle.
        std::vector<double> per_cell(16, 0.0);
        for (uint32_t n = 0; n < l->sample_count[r]; ++n) {
            const ruzade_find::SampleEntry& e = l->samples[r][n];
            ASSERT_LT(e.cell, 16u);
            ASSERT_LE(e.weight, 4096u);
            per_cell[e.cell] += e.weight / 4096.0;
        }
        for (uint32_t cell = 0; cell < 16; ++cell)
            EXPECT_NEAR(per_cell[cell], 16.0, 2.5) << r;
    }
    // The fine-to-coarse table shares each fine bin between two neighbouring coarse bins.
    std::vector<double> fine(36, 0.0);
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t n = 0; n < l->ori_count[c]; ++n)
            fine[l->ori_pairs[c * ruzade_find::kFineBins + n].fine_bin] +=
                l->ori_pairs[c * ruzade_find::kFineBins + n].weight;
    for (uint32_t k = 0; k < 36; ++k)
        EXPECT_FLOAT_EQ(fine[k], 1.0f) << k;
}

// Counting hooks that fail one chosen allocation.
struct FailingHooks {
    static inline long outstanding = 0;
    static inline long calls = 0;
    static inline long fail_at = -1;
    static void* take(void* p) {
        if (p)
            ++outstanding;
        return p;
    }
    static bool fail() { return calls++ == fail_at; }
    static void* m(size_t n) { return fail() || n == 0 ? nullptr : take(std::malloc(n)); }
    static void f(void* p) {
        if (p)
            --outstanding;
        std::free(p);
    }
    static void* r(void* p, size_t n) {
        if (!p)
            return m(n);
        if (n == 0) {
            f(p);
            return nullptr;
        }
        return fail() ? nullptr : std::realloc(p, n);
    }
    static void* c(size_t n, size_t s) {
        return fail() || !n || !s ? nullptr : take(std::calloc(n, s));
    }
};

TEST_F(FindTest, EveryFailedAllocationGivesNullAndLeaksNothing) {
    cv::Mat small;
    cv::resize(page_, small, cv::Size(96, 72), 0, 0, cv::INTER_AREA);
    // Warm up: the layout cache and the pools keep their memory for the life of the process.
    const std::vector<Key> want = find_test::find_b8(small, nullptr);
    ASSERT_FALSE(want.empty());

    auto* saved_m = vizi_ruzade_malloc;
    auto* saved_f = vizi_ruzade_free;
    auto* saved_r = vizi_ruzade_realloc;
    auto* saved_c = vizi_ruzade_calloc;
    vizi_ruzade_malloc = FailingHooks::m;
    vizi_ruzade_free = FailingHooks::f;
    vizi_ruzade_realloc = FailingHooks::r;
    vizi_ruzade_calloc = FailingHooks::c;
    FailingHooks::calls = 0;
    FailingHooks::fail_at = -1;
    FailingHooks::outstanding = 0;
    {
        ListOwner ok(VIZI_ruzade_keypoint_list_find_b8(small.cols, small.rows, small.data,
                                                       static_cast<uint32_t>(small.step), nullptr));
        EXPECT_EQ(find_test::snapshot(ok.list), want);
    }
    const long needed = FailingHooks::calls;
    EXPECT_EQ(FailingHooks::outstanding, 0);
    for (long n = 0; n < needed; ++n) {
        FailingHooks::calls = 0;
        FailingHooks::fail_at = n;
        _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_find_b8(
            small.cols, small.rows, small.data, static_cast<uint32_t>(small.step), nullptr);
        EXPECT_EQ(list, nullptr) << "allocation " << n << " of " << needed;
        if (list)
            VIZI_ruzade_keypoint_list_unref(list);
        EXPECT_EQ(FailingHooks::outstanding, 0) << "allocation " << n;
    }
    vizi_ruzade_malloc = saved_m;
    vizi_ruzade_free = saved_f;
    vizi_ruzade_realloc = saved_r;
    vizi_ruzade_calloc = saved_c;
    EXPECT_GT(needed, 3);
}

} // namespace
