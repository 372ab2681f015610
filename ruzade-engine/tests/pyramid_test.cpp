#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine_internal.h"
#include "pyramid.h"

namespace {

using ruzade_find::LevelSizes;
using ruzade_find::Pyramid;
using ruzade_find::PyramidLevel;
using ruzade_find::SampleKind;

class PyramidTest : public ::testing::Test {
protected:
    void SetUp() override { VIZI_ruzade_key_init(); }
};

template <typename T> T at(const T* base, uint32_t stride, uint32_t x, uint32_t y) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) +
                                      size_t{stride} * y)[x];
}

TEST(PyramidLevelSizes, ShrinkByTwoThirdsUntilASideIsBelowEleven) {
    struct Case {
        uint32_t w, h;
        bool upsample;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
    const Case cases[] = {
        {320,
         240,
         false,
         {{320, 240}, {213, 160}, {142, 106}, {94, 70}, {62, 46}, {41, 30}, {27, 20}, {18, 13}}},
        {320,
         240,
         true,
         {{638, 478},
          {425, 318},
          {283, 212},
          {188, 141},
          {125, 94},
          {83, 62},
          {55, 41},
          {36, 27},
          {24, 18},
          {16, 12}}},
        {16, 16, false, {{16, 16}}},
        {16, 16, true, {{30, 30}, {20, 20}, {13, 13}}},
        {11, 11, false, {{11, 11}}},
        {10, 400, false, {}},
        {1, 1, true, {}},
        {0, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " upsample " << c.upsample);
        const LevelSizes s = ruzade_find::pyramid_level_sizes(c.w, c.h, c.upsample);
        ASSERT_EQ(s.count, c.sizes.size());
        for (uint32_t i = 0; i < s.count; ++i) {
            EXPECT_EQ(s.width[i], c.sizes[i].first) << "level " << i;
            EXPECT_EQ(s.height[i], c.sizes[i].second) << "level " << i;
        }
    }
    // A very large picture stops after twenty levels.
    EXPECT_EQ(ruzade_find::pyramid_level_sizes(1000000, 1000000, false).count, 20u);
}

TEST(PyramidLevelSizes, StrideIsTwoBytesPerSamplePaddedToSixteen) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {320, 640}, {213, 432}, {8, 16}, {9, 32}, {1, 16}};
    for (const auto& [width, stride] : cases)
        EXPECT_EQ(ruzade_find::level_stride(width), stride);
}

TEST(PyramidResample, TwoThirdsMatchesTheFourTermRule) {
    std::mt19937 rng(7);
    const std::pair<uint32_t, uint32_t> sizes[] = {{13, 11}, {64, 48}, {17, 20}, {30, 31}};
    for (const auto& [w, h] : sizes) {
        const uint32_t stride = ruzade_find::level_stride(w);
        const uint32_t ow = 2 * w / 3, oh = 2 * h / 3;
        const uint32_t ostride = ruzade_find::level_stride(ow);
        std::vector<uint16_t> src(stride / 2 * h), dst(ostride / 2 * oh, 0xFFFF);
        for (auto& v : src)
            v = rng() % 32768;
        std::vector<uint32_t> work(w);
        ruzade_find::resample_two_thirds(src.data(), stride, w, h, dst.data(), ostride,
                                         work.data());
        const auto pair = [](uint32_t r) {
            return r % 2 == 0 ? std::pair{3 * r / 2, 3 * r / 2 + 1}
                              : std::pair{3 * (r - 1) / 2 + 2, 3 * (r - 1) / 2 + 1};
        };
        for (uint32_t r = 0; r < oh; ++r) {
            for (uint32_t c = 0; c < ow; ++c) {
                const auto [a, b] = pair(r);
                const auto [p, q] = pair(c);
                const uint32_t want =
                    (9 * at(src.data(), stride, p, a) + 3 * at(src.data(), stride, q, a) +
                     3 * at(src.data(), stride, p, b) + at(src.data(), stride, q, b)) >>
                    4;
                ASSERT_EQ(at(dst.data(), ostride, c, r), want)
                    << w << "x" << h << " at " << c << "," << r;
            }
        }
    }
}

// Builds a pyramid from an 8-bit picture (or its 15-bit copy) and returns it.
struct Built {
    std::vector<uint8_t> grey8;
    std::vector<uint16_t> grey15;
    Pyramid pyramid;
    bool ok = false;
};

void build(Built& b, uint32_t w, uint32_t h, bool upsample, SampleKind kind,
           uint8_t (*pixel)(uint32_t, uint32_t), uint32_t threads = 1) {
    b.grey8.resize(size_t{w} * h);
    const uint32_t stride15 = ruzade_find::level_stride(w);
    b.grey15.assign(stride15 / 2 * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            b.grey8[y * w + x] = pixel(x, y);
            b.grey15[y * stride15 / 2 + x] = static_cast<uint16_t>(pixel(x, y) * 128);
        }
    _VIZI_RuzadeFindKeyOptions o = kFindKeyOptionDefaults;
    o.upsample = upsample ? 1 : 0;
    const LevelSizes sizes = ruzade_find::pyramid_level_sizes(w, h, upsample);
    if (kind == SampleKind::Grey8)
        b.ok = b.pyramid.build(b.grey8.data(), w, kind, w, h, o, sizes, threads);
    else
        b.ok = b.pyramid.build(b.grey15.data(), stride15, kind, w, h, o, sizes, threads);
}

TEST_F(PyramidTest, FlatPictureGivesConstantDifferenceBelowAnyContrast) {
    // Every smoothing pass loses one unit (the taps sum to 65535), so the difference of a flat
    // picture is the constant loss of the second pass: 0 for black, 2 otherwise.
    for (bool upsample : {false, true}) {
        for (uint8_t value : {uint8_t{0}, uint8_t{200}}) {
            Built b;
            static uint8_t v;
            v = value;
            build(b, 40, 30, upsample, SampleKind::Grey8, [](uint32_t, uint32_t) { return v; });
            ASSERT_TRUE(b.ok);
            for (uint32_t i = 0; i < b.pyramid.count(); ++i) {
                const PyramidLevel& lv = b.pyramid.level(i);
                for (uint32_t y = 0; y < lv.height; ++y)
                    for (uint32_t x = 0; x < lv.width; ++x)
                        ASSERT_EQ(at(lv.dog, lv.stride, x, y), value == 0 ? 0 : 2)
                            << "level " << i << " at " << x << "," << y << " upsample " << upsample;
            }
        }
    }
}

TEST_F(PyramidTest, LevelZeroKeepsSamplesWhereTheyBelong) {
    // On a ramp the symmetric filters change nothing but the unit lost per pass, so level 0 shows
    // where each input sample landed: on sample k without upsampling, on 2k (and halfway at 2k + 1)
    // with it, for both input kinds and both directions.
    struct Case {
        bool upsample;
        SampleKind kind;
        bool horizontal;
    };
    const Case cases[] = {{false, SampleKind::Grey8, true}, {false, SampleKind::Grey15, false},
                          {true, SampleKind::Grey8, true},  {true, SampleKind::Grey8, false},
                          {true, SampleKind::Grey15, true}, {true, SampleKind::Grey15, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "upsample " << c.upsample << " horizontal " << c.horizontal << " 8-bit "
                     << (c.kind == SampleKind::Grey8));
        Built b;
        if (c.horizontal)
            build(b, 48, 36, c.upsample, c.kind,
                  [](uint32_t x, uint32_t) { return uint8_t(20 + 4 * x); });
        else
            build(b, 48, 36, c.upsample, c.kind,
                  [](uint32_t, uint32_t y) { return uint8_t(20 + 5 * y); });
        ASSERT_TRUE(b.ok);
        const PyramidLevel& l0 = b.pyramid.level(0);
        for (uint32_t y = 8; y + 8 < l0.height; ++y) {
            for (uint32_t x = 8; x + 8 < l0.width; ++x) {
                const double pos = c.horizontal ? x : y;
                const double input = c.upsample ? pos / 2 : pos;
                const double want = 128.0 * (20 + (c.horizontal ? 4 : 5) * input);
                ASSERT_NEAR(at(l0.base, l0.stride, x, y), want, 4.0) << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(PyramidTest, EightBitAndFifteenBitInputBuildTheSamePyramid) {
    for (bool upsample : {false, true}) {
        Built a, b;
        const auto texture = [](uint32_t x, uint32_t y) {
            return uint8_t((x * 37 + y * 91 + (x * y) % 13 * 11) & 0xFF);
        };
        build(a, 50, 40, upsample, SampleKind::Grey8, texture);
        build(b, 50, 40, upsample, SampleKind::Grey15, texture);
        ASSERT_TRUE(a.ok && b.ok);
        ASSERT_EQ(a.pyramid.count(), b.pyramid.count());
        for (uint32_t i = 0; i < a.pyramid.count(); ++i) {
            const PyramidLevel& la = a.pyramid.level(i);
            const PyramidLevel& lb = b.pyramid.level(i);
            for (uint32_t y = 0; y < la.height; ++y)
                for (uint32_t x = 0; x < la.width; ++x) {
                    ASSERT_EQ(at(la.base, la.stride, x, y), at(lb.base, lb.stride, x, y));
                    ASSERT_EQ(at(la.dog, la.stride, x, y), at(lb.dog, lb.stride, x, y));
                }
        }
    }
}

// For the life of the object, engine memory comes filled with `fill`, so that a sample nobody
// wrote differs between two builds that use different fills.
class DirtyAllocations {
public:
    explicit DirtyAllocations(uint8_t fill) : saved_(vizi_ruzade_malloc) {
        fill_ = fill;
        vizi_ruzade_malloc = [](size_t size) {
            void* p = std::malloc(size);
            if (p)
                std::memset(p, fill_, size);
            return p;
        };
    }
    ~DirtyAllocations() { vizi_ruzade_malloc = saved_; }
    DirtyAllocations(const DirtyAllocations&) = delete;
    DirtyAllocations& operator=(const DirtyAllocations&) = delete;

private:
    static inline uint8_t fill_ = 0;
    void* (*saved_)(size_t);
};

// Large levels are built in row bands on the engine's pool: every picture of every level is the
// one a single thread builds, for band counts that do and do not divide the rows (the picture is
// large enough for its first level to be cut into bands with and without doubling). The whole
// block is compared, row padding included: no byte of it is left as the allocator handed it over.
TEST_F(PyramidTest, RowBandsOnSeveralThreadsBuildThePicturesOfOneThread) {
    const auto texture = [](uint32_t x, uint32_t y) {
        return uint8_t((x * 37 + y * 91 + (x * y) % 13 * 11 + (x / 7) * (y / 5)) & 0xFF);
    };
    for (bool upsample : {false, true})
        for (SampleKind kind : {SampleKind::Grey8, SampleKind::Grey15}) {
            Built one;
            {
                DirtyAllocations dirty(0x00);
                build(one, 401, 263, upsample, kind, texture);
            }
            ASSERT_TRUE(one.ok);
            for (uint32_t threads : {1u, 2u, 3u, 4u}) {
                Built many;
                DirtyAllocations dirty(uint8_t(0xA5 + threads));
                build(many, 401, 263, upsample, kind, texture, threads);
                ASSERT_TRUE(many.ok);
                ASSERT_EQ(many.pyramid.count(), one.pyramid.count());
                for (uint32_t i = 0; i < one.pyramid.count(); ++i) {
                    const PyramidLevel& a = one.pyramid.level(i);
                    const PyramidLevel& b = many.pyramid.level(i);
                    const size_t bytes = size_t{a.height} * a.stride;
                    EXPECT_EQ(std::memcmp(a.base, b.base, bytes), 0) << "base " << i;
                    EXPECT_EQ(std::memcmp(a.blur, b.blur, bytes), 0) << "blur " << i;
                    EXPECT_EQ(std::memcmp(a.dog, b.dog, bytes), 0)
                        << "level " << i << ", " << threads << " threads, upsample " << upsample;
                }
            }
        }
}

TEST_F(PyramidTest, PicturesAreAlignedAndFollowEachOther) {
    Built b;
    build(b, 100, 80, true, SampleKind::Grey8,
          [](uint32_t x, uint32_t y) { return uint8_t(x ^ y); });
    ASSERT_TRUE(b.ok);
    const uint8_t* expected = reinterpret_cast<const uint8_t*>(b.pyramid.level(0).base);
    for (uint32_t i = 0; i < b.pyramid.count(); ++i) {
        const PyramidLevel& lv = b.pyramid.level(i);
        const size_t picture = size_t{lv.height} * lv.stride;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lv.base) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(lv.base), expected);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(lv.blur), expected + picture);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(lv.dog), expected + 2 * picture);
        expected += 3 * picture;
    }
}

} // namespace
