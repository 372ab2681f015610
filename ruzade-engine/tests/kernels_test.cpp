// The kernel table: each vectorised kernel against the portable one, bit for bit, on random
// and edge-case data; the portable kernels against their defining properties; processor
// dispatch and the environment switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine_internal.h"
#include "kernel_reference.h"
#include "kernel_variants.h"

namespace {

using namespace ruzade_kernels;

// The variant tables this processor can run, by name.
std::vector<std::pair<std::string, const KernelTable*>> variants() {
    std::vector<std::pair<std::string, const KernelTable*>> out;
    const unsigned features = cpu_simd_features();
    if (features & kSimdSse2)
        out.emplace_back("sse2", &kernel_table_sse2());
    if (features & kSimdAvx2)
        out.emplace_back("avx2", &kernel_table_avx2());
    return out;
}

// Descriptor records in one exactly sized buffer each, so a read past the record is caught;
// the magnitude after the bytes is exact or, for slot 6, deliberately wrong.
struct Descriptors {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<const uint8_t*> pointers;
};

enum class Fill { kRandom, kZero, kFull, kAlternate };

Descriptors make_descriptors(uint32_t count, uint32_t length, Fill fill, bool exact_magnitude,
                             std::mt19937* rng) {
    Descriptors d;
    const uint32_t padded = (length + 3) & ~3u;
    for (uint32_t i = 0; i < count; ++i) {
        // An odd offset inside the buffer: the kernels must not rely on alignment.
        std::vector<uint8_t> buffer(1 + padded + 4);
        uint8_t* bytes = buffer.data() + 1;
        uint32_t magnitude = 0;
        for (uint32_t j = 0; j < length; ++j) {
            uint8_t v = 0;
            switch (fill) {
            case Fill::kRandom:
                v = static_cast<uint8_t>((*rng)());
                break;
            case Fill::kZero:
                v = 0;
                break;
            case Fill::kFull:
                v = 255;
                break;
            case Fill::kAlternate:
                v = ((i + j) & 1) ? 255 : 0;
                break;
            }
            bytes[j] = v;
            magnitude += uint32_t(v) * v;
        }
        if (!exact_magnitude)
            magnitude = static_cast<uint32_t>((*rng)());
        std::memcpy(bytes + padded, &magnitude, 4);
        d.storage.push_back(std::move(buffer));
    }
    for (auto& b : d.storage)
        d.pointers.push_back(b.data() + 1);
    return d;
}

TEST(DistanceKernels, VectorisedSlotsEqualThePortableOnes) {
    std::mt19937 rng(11);
    const uint32_t lengths[] = {1, 4, 31, 32, 36, 37, 64, 100, 128, 200, 512};
    const uint32_t counts[] = {0, 1, 7};
    const Fill fills[] = {Fill::kRandom, Fill::kZero, Fill::kFull, Fill::kAlternate};
    using Many = KernelMany KernelTable::*;
    const std::pair<const char*, Many> many_slots[] = {
        {"sqdist_many", &KernelTable::sqdist_many},
        {"sqdist_many_magnitudes", &KernelTable::sqdist_many_magnitudes},
        {"dot_many", &KernelTable::dot_many}};
    for (const auto& [variant, table] : variants()) {
        for (Fill fill : fills) {
            for (bool exact : {true, false}) {
                // Slot 0, pairwise.
                Descriptors pair = make_descriptors(2, 128, fill, exact, &rng);
                EXPECT_EQ(table->sqdist_128(pair.pointers[0], pair.pointers[1]),
                          sqdist_128_reference(pair.pointers[0], pair.pointers[1]))
                    << variant;
                for (uint32_t length : lengths) {
                    for (uint32_t count : counts) {
                        Descriptors query = make_descriptors(1, length, fill, exact, &rng);
                        Descriptors candidates =
                            make_descriptors(count, length, Fill::kRandom, exact, &rng);
                        for (const auto& [slot, member] : many_slots) {
                            if (table->*member == nullptr)
                                continue;
                            std::vector<uint32_t> want(count + 1, 0xDEADBEEF),
                                got(count + 1, 0xDEADBEEF);
                            kernel_table_reference.sqdist_many == nullptr
                                ? kernel_table_fill_reference(&kernel_table_reference)
                                : void();
                            (kernel_table_reference.*member)(query.pointers[0], count,
                                                             candidates.pointers.data(),
                                                             want.data(), length);
                            (table->*member)(query.pointers[0], count, candidates.pointers.data(),
                                             got.data(), length);
                            EXPECT_EQ(got, want) << variant << " " << slot << " length " << length
                                                 << " count " << count << " exact " << exact;
                        }
                    }
                }
            }
        }
    }
}

TEST(DistanceKernels, PortableKernelsComputeTheirDefinitions) {
    std::mt19937 rng(12);
    for (uint32_t length : {0u, 1u, 3u, 36u, 37u, 128u, 255u, 512u}) {
        Descriptors d = make_descriptors(3, length, Fill::kRandom, true, &rng);
        const uint8_t* q = d.pointers[0];
        uint32_t sq[3] = {}, dot[3] = {};
        for (int i = 0; i < 3; ++i) {
            for (uint32_t j = 0; j < length; ++j) {
                const int diff = q[j] - d.pointers[i][j];
                sq[i] += diff * diff;
                dot[i] += q[j] * d.pointers[i][j];
            }
        }
        EXPECT_EQ(sqdist_n_reference(q, d.pointers[1], length), sq[1]) << length;
        uint32_t r[3];
        sqdist_many_reference(q, 3, d.pointers.data(), r, length);
        EXPECT_EQ(std::vector<uint32_t>(r, r + 3), std::vector<uint32_t>(sq, sq + 3)) << length;
        sqdist_many_magnitudes_reference(q, 3, d.pointers.data(), r, length);
        EXPECT_EQ(std::vector<uint32_t>(r, r + 3), std::vector<uint32_t>(sq, sq + 3)) << length;
        dot_many_reference(q, 3, d.pointers.data(), r, length);
        EXPECT_EQ(std::vector<uint32_t>(r, r + 3), std::vector<uint32_t>(dot, dot + 3)) << length;
    }
    Descriptors full = make_descriptors(2, 128, Fill::kFull, true, &rng);
    Descriptors zero = make_descriptors(1, 128, Fill::kZero, true, &rng);
    EXPECT_EQ(sqdist_128_reference(full.pointers[0], zero.pointers[0]), 128u * 255 * 255);
    EXPECT_EQ(sqdist_36_reference(full.pointers[0], zero.pointers[0]), 36u * 255 * 255);
}

// ---- Image kernels ----

const uint16_t kDefaultWeights[4] = {1966, 6881, 14549, 18743};

// An image whose last row ends exactly at the end of its buffer, so that a kernel reading past
// the last sample of the image is caught.
struct Image {
    uint32_t width, height, stride;
    std::vector<uint16_t> samples;
    Image(uint32_t w, uint32_t h, uint16_t fill = 0)
        : width(w), height(h), stride(((2 * w + 15) / 16) * 16),
          samples((h - 1) * (stride / 2) + w, fill) {}
    uint16_t* row(uint32_t y) { return samples.data() + y * (stride / 2); }
    uint16_t& at(uint32_t x, uint32_t y) { return row(y)[x]; }
};

void fill_random(Image* image, std::mt19937* rng, uint32_t max) {
    std::uniform_int_distribution<uint32_t> dist(0, max);
    for (auto& s : image->samples)
        s = static_cast<uint16_t>(dist(*rng));
}

TEST(ImageKernels, VectorisedSlotsEqualThePortableOnes) {
    std::mt19937 rng(21);
    const uint32_t widths[] = {6, 7, 8, 15, 16, 17, 22, 23, 24, 33, 40, 57};
    const uint32_t heights[] = {6, 7, 11};
    std::vector<std::array<uint16_t, 4>> weight_sets = {
        {1966, 6881, 14549, 18743}, {0, 0, 0, 32767}, {8192, 8192, 8192, 16384}};
    for (int i = 0; i < 3; ++i) {
        std::uniform_int_distribution<uint32_t> w(0, 32767);
        weight_sets.push_back(
            {uint16_t(w(rng)), uint16_t(w(rng)), uint16_t(w(rng)), uint16_t(w(rng))});
    }
    using Smooth = KernelSmooth KernelTable::*;
    const std::pair<const char*, Smooth> smooth_slots[] = {
        {"smooth_vertical", &KernelTable::smooth_vertical},
        {"smooth_horizontal", &KernelTable::smooth_horizontal}};
    const KernelSmooth reference[] = {smooth_vertical_reference, smooth_horizontal_reference};
    for (const auto& [variant, table] : variants()) {
        for (uint32_t width : widths) {
            for (uint32_t height : heights) {
                // Pyramid samples, and any 16-bit pattern (read as signed by the kernels).
                for (uint32_t max : {32640u, 65535u}) {
                    Image source(width, height);
                    fill_random(&source, &rng, max);
                    for (const auto& weights : weight_sets) {
                        for (int s = 0; s < 2; ++s) {
                            if (table->*smooth_slots[s].second == nullptr)
                                continue;
                            Image want(width, height, 0xBEEF), got(width, height, 0xBEEF);
                            reference[s](source.samples.data(), want.samples.data(), source.stride,
                                         width, height, weights.data());
                            (table->*smooth_slots[s].second)(source.samples.data(),
                                                             got.samples.data(), source.stride,
                                                             width, height, weights.data());
                            // Row padding included: nothing outside the width may be written.
                            EXPECT_EQ(got.samples, want.samples)
                                << variant << " " << smooth_slots[s].first << " " << width << "x"
                                << height << " weights " << weights[0] << "," << weights[1] << ","
                                << weights[2] << "," << weights[3];
                        }
                    }
                    if (table->difference != nullptr) {
                        Image other(width, height);
                        fill_random(&other, &rng, max);
                        Image want(width, height, 0xBEEF), got(width, height, 0xBEEF);
                        difference_reference(source.samples.data(), other.samples.data(),
                                             want.samples.data(), source.stride, width, height);
                        table->difference(source.samples.data(), other.samples.data(),
                                          got.samples.data(), source.stride, width, height);
                        EXPECT_EQ(got.samples, want.samples) << variant << " difference " << width;
                    }
                }
            }
        }
    }
}

TEST(ImageKernels, SmoothingKeepsItsDefiningValues) {
    // Each kernel of the table this process runs, and the portable ones.
    kernel_table_init();
    const std::pair<KernelSmooth, KernelSmooth> pairs[] = {
        {smooth_vertical_reference, smooth_horizontal_reference},
        {kernel_table.smooth_vertical, kernel_table.smooth_horizontal}};
    for (const auto& [vertical, horizontal] : pairs) {
        // A flat picture loses one unit per pass: the taps sum to 65535.
        for (uint16_t v : {uint16_t(1), uint16_t(1000), uint16_t(32640)}) {
            Image flat(20, 9, v), out(20, 9);
            for (KernelSmooth k : {vertical, horizontal}) {
                k(flat.samples.data(), out.samples.data(), flat.stride, 20, 9, kDefaultWeights);
                for (uint32_t y = 0; y < 9; ++y)
                    for (uint32_t x = 0; x < 20; ++x)
                        ASSERT_EQ(out.at(x, y), v - 1) << v;
            }
        }
        // An impulse spreads into the seven taps; the border repeats the edge sample.
        Image impulse(24, 6), out(24, 6);
        for (uint32_t y = 0; y < 6; ++y)
            impulse.at(12, y) = 32000;
        horizontal(impulse.samples.data(), out.samples.data(), impulse.stride, 24, 6,
                   kDefaultWeights);
        const uint16_t taps[7] = {1966, 6881, 14549, 18743, 14549, 6881, 1966};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(out.at(9 + k, 3), (32000u * taps[k]) >> 16);
        EXPECT_EQ(out.at(8, 3), 0);
        Image edge(12, 6), out2(12, 6);
        for (uint32_t x = 0; x < 12; ++x)
            edge.at(x, 0) = uint16_t(100 * (x + 1));
        horizontal(edge.samples.data(), out2.samples.data(), edge.stride, 12, 6, kDefaultWeights);
        const uint32_t first =
            100u * (1966 + 6881 + 14549 + 18743) + 200u * 14549 + 300u * 6881 + 400u * 1966;
        EXPECT_EQ(out2.at(0, 0), first >> 16);
    }
}

TEST(ImageKernels, DifferenceWrapsWithoutSaturating) {
    kernel_table_init();
    for (KernelDifference k : {KernelDifference(difference_reference), kernel_table.difference}) {
        Image a(16, 2, 0), b(16, 2, 32640), d(16, 2);
        b.at(3, 1) = 0;
        a.at(3, 1) = 32640;
        k(a.samples.data(), b.samples.data(), d.samples.data(), a.stride, 16, 2);
        EXPECT_EQ(int16_t(d.at(0, 0)), -32640);
        EXPECT_EQ(int16_t(d.at(3, 1)), 32640);
        Image c(16, 2, 20000), e(16, 2, 60000), f(16, 2);
        k(c.samples.data(), e.samples.data(), f.samples.data(), c.stride, 16, 2);
        EXPECT_EQ(f.at(5, 1), uint16_t(20000 - 60000));
    }
}

// The gradient at one point, from a 2 x 2 picture holding the point, its right and its lower
// neighbour.
std::pair<uint16_t, uint16_t> gradient(int gx, int gy) {
    const int base = 16384; // keeps every sample within 0..32767
    const uint16_t picture[4] = {uint16_t(base), uint16_t(base + gx), uint16_t(base - gy),
                                 uint16_t(base)};
    uint16_t magnitude = 0xFFFF, bin = 0xFFFF;
    gradient_map_reference(picture, 4, 1, 1, &magnitude, &bin);
    return {magnitude, bin};
}

TEST(ImageKernels, GradientMapEdgeCases) {
    struct Case {
        int gx, gy;
        uint16_t magnitude, bin;
    } const cases[] = {
        {0, 0, 0, 18},     {7, 0, 7, 0},      {-7, 0, 7, 18}, {0, 3, 3, 9},
        {0, -3, 3, 27},    {1, 1, 1, 4},      {-1, 1, 1, 13}, {-1, -1, 1, 22},
        {1, -1, 1, 31},    {100, 17, 101, 0}, // 9.6 degrees
        {100, 18, 101, 1},                    // 10.2 degrees
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gradient(c.gx, c.gy), std::make_pair(c.magnitude, c.bin))
            << "gx " << c.gx << " gy " << c.gy;
    }
}

TEST(ImageKernels, GradientMapFollowsTheAngleAndLength) {
    // Against the angle and length computed directly: the bin is the 10-degree band of the
    // angle, the magnitude within 1 % of the length (one Newton step from a projection).
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> d(-16000, 16000);
    for (int i = 0; i < 20000; ++i) {
        const int gx = d(rng), gy = d(rng);
        if (gx == 0 || gy == 0)
            continue;
        const auto [magnitude, bin] = gradient(gx, gy);
        double theta = std::atan2(double(gy), double(gx)) * 180.0 / M_PI;
        if (theta < 0)
            theta += 360.0;
        const double band = theta / 10.0;
        // Away from band boundaries the band is certain; the integer tangents decide near them.
        if (std::fabs(band - std::round(band)) > 0.01) {
            EXPECT_EQ(bin, static_cast<uint16_t>(std::ceil(band) - 1)) << gx << " " << gy;
        }
        const double length = std::hypot(double(gx), double(gy));
        EXPECT_NEAR(magnitude, length, 0.01 * length + 1) << gx << " " << gy;
    }
}

TEST(ImageKernels, GradientMapReadsOneColumnAndRowBeyondTheArea) {
    // 3 x 2 area inside a 4 x 3 picture: outputs are dense, the extra column and row are read.
    std::mt19937 rng(32);
    uint16_t picture[12];
    for (auto& s : picture)
        s = static_cast<uint16_t>(rng() % 32641);
    std::vector<uint16_t> magnitudes(6), bins(6);
    gradient_map_reference(picture, 8, 3, 2, magnitudes.data(), bins.data());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint16_t one[4] = {picture[4 * y + x], picture[4 * y + x + 1],
                                     picture[4 * y + 4 + x], 0};
            uint16_t m, b;
            gradient_map_reference(one, 4, 1, 1, &m, &b);
            EXPECT_EQ(magnitudes[3 * y + x], m);
            EXPECT_EQ(bins[3 * y + x], b);
        }
    }
}

// The vectorised gradient maps give the portable map's magnitudes and bins: on pictures of
// pyramid samples and of any 16-bit pattern (differences beyond +-32767 leave the fast lanes),
// and on chosen gradients at the edges of every band and both axes, at even columns.
TEST(ImageKernels, VectorisedGradientMapsEqualThePortableOne) {
    std::mt19937 rng(33);
    const auto check = [](const char* variant, KernelGradientMap map, const Image& picture,
                          uint32_t width, uint32_t height, const std::string& what) {
        // One column and one row beyond the area are read; nothing past the outputs is written.
        std::vector<uint16_t> want(2 * width * height + 8, 0xBEEF), got = want;
        gradient_map_reference(picture.samples.data(), picture.stride, width, height, want.data(),
                               want.data() + width * height);
        map(picture.samples.data(), picture.stride, width, height, got.data(),
            got.data() + width * height);
        EXPECT_EQ(got, want) << variant << " " << what << " " << width << "x" << height;
    };
    std::vector<std::pair<int, int>> chosen = {{0, 0},          {5, 0},
                                               {-5, 0},         {0, 5},
                                               {0, -5},         {32767, 32767},
                                               {-32767, 32767}, {32767, -1},
                                               {1, -32767},     {-32767, 0},
                                               {0, 32767},      {1, 1},
                                               {-1, -1},        {40000 - 65536, 3}};
    for (const int64_t t : {11556, 23853, 37837, 54991, 65536})
        for (const int u : {1, 2, 3, 7, 100, 999, 4096, 30000, 32767})
            for (int dv = -1; dv <= 1; ++dv) {
                const int v = int(t * u / 65536) + dv;
                if (v < 0 || v > 32767)
                    continue;
                for (const int sx : {1, -1})
                    for (const int sy : {1, -1}) {
                        chosen.push_back({sx * u, sy * v});
                        chosen.push_back({sx * v, sy * u});
                    }
            }
    for (const auto& [variant, table] : variants()) {
        if (table->gradient_map == nullptr || table->gradient_map == gradient_map_reference)
            continue;
        for (uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 57u})
            for (uint32_t height : {1u, 2u, 5u})
                for (uint32_t max : {32640u, 65535u}) {
                    Image picture(width + 1, height + 1);
                    fill_random(&picture, &rng, max);
                    check(variant.c_str(), table->gradient_map, picture, width, height,
                          "random to " + std::to_string(max));
                }
        const uint32_t width = 2 * uint32_t(chosen.size());
        Image picture(width + 1, 2);
        for (size_t k = 0; k < chosen.size(); ++k) {
            picture.at(2 * k + 1, 0) = uint16_t(chosen[k].first);
            picture.at(2 * k, 1) = uint16_t(-chosen[k].second);
        }
        check(variant.c_str(), table->gradient_map, picture, width, 1, "chosen");
    }
}

// The vectorised doubling kernels give the portable ones' samples for any count (whole steps
// and leftovers), any 16-bit or byte source and any weights, sums that wrap included; nothing
// past the outputs is written.
TEST(ImageKernels, VectorisedDoublingEqualsThePortableOne) {
    std::mt19937 rng(34);
    std::uniform_int_distribution<uint32_t> any(0, 65535);
    std::vector<std::array<uint16_t, 4>> weight_sets = {{1966, 6881, 14549, 18743},
                                                        {65535, 65535, 65535, 65535}};
    weight_sets.push_back(
        {uint16_t(any(rng)), uint16_t(any(rng)), uint16_t(any(rng)), uint16_t(any(rng))});
    constexpr uint32_t kStride = 96; // bytes between source rows
    for (const auto& [variant, table] : variants()) {
        if (table->double_horizontal == nullptr ||
            table->double_horizontal == double_horizontal_reference)
            continue;
        for (uint32_t count : {1u, 7u, 8u, 9u, 16u, 17u, 33u})
            for (uint32_t max : {32640u, 65535u})
                for (const auto& w : weight_sets) {
                    const std::string what = variant + " count " + std::to_string(count) + " max " +
                                             std::to_string(max) + " weights " +
                                             std::to_string(w[0]);
                    std::uniform_int_distribution<uint32_t> sample(0, max);
                    std::vector<uint16_t> source(5 * kStride / 2);
                    for (auto& v : source)
                        v = uint16_t(sample(rng));
                    std::vector<uint8_t> bytes(5 * kStride);
                    for (auto& v : bytes)
                        v = uint8_t(rng());
                    std::vector<uint16_t> want(2 * count + 8, 0xBEEF), got = want;
                    double_horizontal_reference(count, source.data(), want.data(), w.data());
                    table->double_horizontal(count, source.data(), got.data(), w.data());
                    EXPECT_EQ(got, want) << "horizontal " << what;
                    std::vector<uint16_t> want0(count + 8, 0xBEEF), want1 = want0, got0 = want0,
                                                                    got1 = want0;
                    double_vertical_reference(count, source.data(), want0.data(), want1.data(),
                                              kStride, w.data());
                    table->double_vertical(count, source.data(), got0.data(), got1.data(), kStride,
                                           w.data());
                    EXPECT_EQ(got0, want0) << "vertical " << what;
                    EXPECT_EQ(got1, want1) << "vertical " << what;
                    double_vertical_from8_reference(count, bytes.data(), want0.data(), want1.data(),
                                                    kStride, w.data());
                    table->double_vertical_from8(count, bytes.data(), got0.data(), got1.data(),
                                                 kStride, w.data());
                    EXPECT_EQ(got0, want0) << "vertical from bytes " << what;
                    EXPECT_EQ(got1, want1) << "vertical from bytes " << what;
                }
    }
}

TEST(ImageKernels, DoublingEqualsInterpolationThenSmoothing) {
    // Linear interpolation to twice the resolution followed by the seven-tap filter, in exact
    // arithmetic; the kernels' factors round the half weights down, so they may be up to one
    // below the exact value.
    std::mt19937 rng(41);
    const uint32_t count = 40;
    std::vector<uint16_t> row(count + 4);
    for (auto& s : row)
        s = static_cast<uint16_t>(rng() % 32641);
    std::vector<uint16_t> doubled(2 * count);
    double_horizontal_reference(count, row.data(), doubled.data(), kDefaultWeights);
    const double taps[7] = {1966, 6881, 14549, 18743, 14549, 6881, 1966};
    auto upsampled = [&](int k) { // position k on the doubled grid, 0 = sample 0
        return (k % 2 == 0) ? double(row[k / 2]) : (double(row[k / 2]) + row[k / 2 + 1]) / 2;
    };
    for (uint32_t i = 0; i < count; ++i) {
        double half = 0, on = 0;
        for (int t = 0; t < 7; ++t) {
            half += taps[t] * upsampled(2 * int(i) + 3 + t - 3);
            on += taps[t] * upsampled(2 * int(i) + 4 + t - 3);
        }
        EXPECT_LE(doubled[2 * i], std::floor(half / 65536)) << i;
        EXPECT_GE(doubled[2 * i] + 1, std::floor(half / 65536)) << i;
        EXPECT_LE(doubled[2 * i + 1], std::floor(on / 65536)) << i;
        EXPECT_GE(doubled[2 * i + 1] + 1, std::floor(on / 65536)) << i;
    }
    // Down the columns the same filter runs on 16-bit samples, and on 8-bit samples scaled by
    // 128 through the shorter shift.
    const uint32_t columns = 5, stride8 = 7;
    std::vector<uint8_t> bytes(stride8 * 5);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    std::vector<uint16_t> words(8 * 5);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < columns; ++x)
            words[8 * y + x] = uint16_t(bytes[stride8 * y + x] * 128);
    std::vector<uint16_t> a0(columns), a1(columns), b0(columns), b1(columns);
    double_vertical_reference(columns, words.data(), a0.data(), a1.data(), 16, kDefaultWeights);
    double_vertical_from8_reference(columns, bytes.data(), b0.data(), b1.data(), stride8,
                                    kDefaultWeights);
    EXPECT_EQ(a0, b0);
    EXPECT_EQ(a1, b1);
    for (uint32_t x = 0; x < columns; ++x) {
        uint16_t column[5], out[2];
        for (int k = 0; k < 5; ++k)
            column[k] = words[8 * k + x];
        double_horizontal_reference(1, column, out, kDefaultWeights);
        EXPECT_EQ(a0[x], out[0]);
        EXPECT_EQ(a1[x], out[1]);
    }
}

// ---- Dispatch ----

TEST(KernelDispatch, ProcessorFeaturesFromIdentification) {
    struct Case {
        uint32_t max_leaf, eax1, ecx1, edx1, ebx7;
        uint64_t xcr0;
        unsigned features;
    } const cases[] = {
        {0, 0x600, 0, 0xFFFFFFFF, 0, 0, 0},                           // no leaf 1
        {1, 0x500, 0, (1u << 23) | (1u << 25) | (1u << 26), 0, 0, 0}, // family 5
        {1, 0x600, 0, (1u << 25) | (1u << 26), 0, 0, 0},              // no MMX
        {1, 0x600, 0, 1u << 23, 0, 0, kSimdMmx},
        {1, 0x6A0, 0, (1u << 23) | (1u << 25), 0, 0, kSimdMmx | kSimdSse},
        {1, 0xF00, 0, (1u << 23) | (1u << 25) | (1u << 26), 0, 0, 7}, // family 15
        {7, 0x600, (1u << 27) | (1u << 28), (1u << 23) | (1u << 26), 1u << 5, 6, 13},
        {7, 0x600, (1u << 27) | (1u << 28), (1u << 23) | (1u << 26), 1u << 5, 2, 5}, // no YMM
        {7, 0x600, 1u << 28, (1u << 23) | (1u << 26), 1u << 5, 6, 5},                // no OSXSAVE
        {6, 0x600, (1u << 27) | (1u << 28), (1u << 23) | (1u << 26), 1u << 5, 6, 5}, // no leaf 7
    };
    for (const Case& c : cases) {
        CpuidReport r{};
        r.leaf0[0] = c.max_leaf;
        r.leaf1[0] = c.eax1;
        r.leaf1[2] = c.ecx1;
        r.leaf1[3] = c.edx1;
        r.leaf7[1] = c.ebx7;
        r.xcr0 = c.xcr0;
        EXPECT_EQ(simd_features_from_cpuid(r), c.features)
            << std::hex << c.max_leaf << " " << c.eax1 << " " << c.edx1;
    }
    // This processor: x86-64 always has SSE2.
    EXPECT_EQ(cpu_simd_features() & 7u, 7u);
}

bool same_table(const KernelTable& a, const KernelTable& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(KernelDispatch, OnlyTheExactValueAsmLetsVectorisedKernelsIn) {
    KernelTable reference;
    kernel_table_fill_reference(&reference);
    struct Case {
        unsigned features;
        const char* variable;
        bool vectorised;
    } const cases[] = {
        {7, nullptr, true},  {7, "asm", true},
        {7, "ASM", false},   {7, "asm ", false},
        {7, "", false},      {7, "portable", false},
        {0, nullptr, false}, {kSimdMmx | kSimdSse, nullptr, false}, // no variant here without SSE2
    };
    for (const Case& c : cases) {
        KernelTable active;
        kernel_table_build(&active, c.features, c.variable);
        EXPECT_EQ(!same_table(active, reference), c.vectorised)
            << c.features << " '" << (c.variable ? c.variable : "(unset)") << "'";
        if (c.vectorised) {
            EXPECT_EQ(active.sqdist_128, kernel_table_sse2().sqdist_128);
            EXPECT_EQ(active.smooth_horizontal, kernel_table_sse2().smooth_horizontal);
            // Slots without a variant keep the portable kernel.
            EXPECT_EQ(active.gradient_map, reference.gradient_map);
            EXPECT_EQ(active.double_vertical_from8, reference.double_vertical_from8);
        }
    }
    if (cpu_simd_features() & kSimdAvx2) {
        KernelTable active;
        kernel_table_build(&active, kSimdMmx | kSimdSse | kSimdSse2 | kSimdAvx2, nullptr);
        EXPECT_EQ(active.sqdist_many, kernel_table_avx2().sqdist_many);
    }
}

TEST(KernelDispatch, EnvironmentReadOnceAtTheFirstFill) {
    // Each test runs in a process of its own, so this is the process's first fill.
    setenv("VIZI_ASM_IMPLEMENTATION", "ASM", 1);
    kernel_table_init();
    KernelTable reference;
    kernel_table_fill_reference(&reference);
    EXPECT_TRUE(same_table(kernel_table, reference));
    setenv("VIZI_ASM_IMPLEMENTATION", "asm", 1);
    kernel_table_init(); // later changes have no effect
    EXPECT_TRUE(same_table(kernel_table, reference));
    unsetenv("VIZI_ASM_IMPLEMENTATION");
}

TEST(KernelDispatch, ConcurrentFirstUseFillsTheTableOnce) {
    unsetenv("VIZI_ASM_IMPLEMENTATION");
    std::mt19937 rng(51);
    Descriptors d = make_descriptors(2, 128, Fill::kRandom, true, &rng);
    const uint32_t expected = sqdist_128_reference(d.pointers[0], d.pointers[1]);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            kernel_table_init();
            for (int i = 0; i < 100; ++i)
                if (kernel_sqdist_128(d.pointers[0], d.pointers[1]) != expected)
                    ++wrong;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    KernelTable want;
    kernel_table_build(&want, cpu_simd_features(), nullptr);
    EXPECT_TRUE(same_table(kernel_table, want));
}

} // namespace
