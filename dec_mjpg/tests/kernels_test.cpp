// The row writers and the inverse DCT: every kernel set gives the same bytes, and the writers
// give the conversion formulas' bytes for every (Y, Cb, Cr) triple.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "formulas.h"
#include "idct.h"
#include "kernel_sets.h"
#include "row_writers.h"

namespace framedec_test {
namespace {

using framedec::choose_writer;
using framedec::WriterChoice;

enum class Expect { BgrA, BgraA, BgrB, BgraB, Word555, Word565 };

struct RgbWriterCase {
    uint32_t code;
    Expect expect;
};

// The bytes one pixel should get.
int expected_pixel(Expect e, int y, int cb, int cr, uint8_t out[4]) {
    uint8_t bgr[3];
    const bool set_is_a = e == Expect::BgrA || e == Expect::BgraA;
    (set_is_a ? set_a : set_b)(y, cb, cr, bgr);
    switch (e) {
    case Expect::BgrA:
    case Expect::BgrB:
        std::copy(bgr, bgr + 3, out);
        return 3;
    case Expect::BgraA:
    case Expect::BgraB:
        std::copy(bgr, bgr + 3, out);
        out[3] = 255;
        return 4;
    case Expect::Word555:
    case Expect::Word565: {
        const uint16_t w = e == Expect::Word555 ? word_555(bgr) : word_565(bgr);
        out[0] = static_cast<uint8_t>(w & 255);
        out[1] = static_cast<uint8_t>(w >> 8);
        return 2;
    }
    }
    return 0;
}

class FramedecRgbWriter : public ::testing::TestWithParam<RgbWriterCase> {};

TEST_P(FramedecRgbWriter, EveryTripleGivesTheFormulaBytesInEveryKernelSet) {
    const RgbWriterCase c = GetParam();
    for (const framedec::Kernels kernels : available_kernels()) {
        const WriterChoice w = choose_writer(c.code, kernels);
        ASSERT_NE(w.row, nullptr);
        // Room past the sixteen pixels, to see that the writer stays inside them.
        uint8_t y[16], cb[8], cr[8], out[80], want[4];
        std::fill(std::begin(out), std::end(out), 0xA5);
        long mismatches = 0;
        // Sixteen luma values per call, eight chroma pairs per call: all 2^24 triples.
        for (int y0 = 0; y0 < 256; y0 += 16) {
            for (int i = 0; i < 16; ++i)
                y[i] = static_cast<uint8_t>(y0 + i);
            for (int pair = 0; pair < 65536; pair += 8) {
                for (int i = 0; i < 8; ++i) {
                    cb[i] = static_cast<uint8_t>((pair + i) >> 8);
                    cr[i] = static_cast<uint8_t>((pair + i) & 255);
                }
                for (int shift = 0; shift < 2; ++shift) {
                    // Second round: the odd luma values meet the chroma pairs too.
                    w.row(out, y, cb, cr);
                    for (int p = 0; p < 16; ++p) {
                        const int n = expected_pixel(c.expect, y[p], cb[p / 2], cr[p / 2], want);
                        if (std::memcmp(out + p * w.bytes_per_pixel, want,
                                        static_cast<size_t>(n)) != 0)
                            ++mismatches;
                    }
                    std::rotate(y, y + 1, y + 16);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << kernels_name(kernels);
        for (int i = 16 * w.bytes_per_pixel; i < 80; ++i)
            ASSERT_EQ(out[i], 0xA5) << kernels_name(kernels) << " wrote past its pixels at " << i;
    }
}

// A writer of whole MCUs gives each row the bytes of the row writer and moves each row's pointer
// past its sixteen pixels, for every band height.
TEST_P(FramedecRgbWriter, McuWritersWriteWhatTheRowWriterWrites) {
    const RgbWriterCase c = GetParam();
    std::mt19937 random(3);
    uint8_t luma[8 * 16], cb[8 * 8], cr[8 * 8];
    for (uint8_t& v : luma)
        v = static_cast<uint8_t>(random());
    for (int i = 0; i < 64; ++i) {
        cb[i] = static_cast<uint8_t>(random());
        cr[i] = static_cast<uint8_t>(random());
    }
    for (const framedec::Kernels kernels : available_kernels()) {
        const WriterChoice w = choose_writer(c.code, kernels);
        if (w.mcu == nullptr)
            continue;
        const int row_bytes = 16 * w.bytes_per_pixel;
        for (int count = 1; count <= 8; ++count) {
            std::vector<uint8_t> by_rows(static_cast<size_t>(8 * (row_bytes + 8)), 0xA5);
            std::vector<uint8_t> by_mcu = by_rows;
            uint8_t* rows[8];
            for (int r = 0; r < count; ++r) {
                w.row(by_rows.data() + r * (row_bytes + 8), luma + 16 * r, cb + 8 * r, cr + 8 * r);
                rows[r] = by_mcu.data() + r * (row_bytes + 8);
            }
            w.mcu(rows, count, luma, cb, cr);
            EXPECT_EQ(by_mcu, by_rows) << kernels_name(kernels) << ", " << count << " rows";
            for (int r = 0; r < count; ++r)
                EXPECT_EQ(rows[r], by_mcu.data() + r * (row_bytes + 8) + row_bytes)
                    << kernels_name(kernels) << ", row " << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FramedecRgbWriter,
                         ::testing::Values(RgbWriterCase{0x08C43320, Expect::BgrA},
                                           RgbWriterCase{0x08C44323, Expect::BgraA},
                                           RgbWriterCase{0x08C33320, Expect::BgrB},
                                           RgbWriterCase{0x08C34324, Expect::BgraB},
                                           RgbWriterCase{0x08C32326, Expect::Word555},
                                           RgbWriterCase{0x08C32325, Expect::Word565}));

TEST(FramedecYuvWriters, PackTheBytesAndClampLumaInEveryKernelSet) {
    struct Case {
        uint32_t code;
        bool uyvy;
        bool clamp;
    };
    const Case cases[] = {{0x08C42332, false, false},
                          {0x08C42331, true, false},
                          {0x08C32332, false, true},
                          {0x08C32331, true, true}};
    for (const Case& c : cases) {
        for (const framedec::Kernels kernels : available_kernels()) {
            const WriterChoice w = choose_writer(c.code, kernels);
            ASSERT_EQ(w.bytes_per_pixel, 2);
            for (int y0 = 0; y0 < 256; y0 += 16) {
                uint8_t y[16], cb[8], cr[8], out[32];
                for (int i = 0; i < 16; ++i)
                    y[i] = static_cast<uint8_t>(y0 + i);
                for (int i = 0; i < 8; ++i) {
                    cb[i] = static_cast<uint8_t>(y0 + 3 * i + 1);
                    cr[i] = static_cast<uint8_t>(255 - y0 - i);
                }
                w.row(out, y, cb, cr);
                for (int i = 0; i < 8; ++i) {
                    const uint8_t y0c = c.clamp ? luma_clamp(y[2 * i]) : y[2 * i];
                    const uint8_t y1c = c.clamp ? luma_clamp(y[2 * i + 1]) : y[2 * i + 1];
                    const uint8_t want[4] = {c.uyvy ? cb[i] : y0c, c.uyvy ? y0c : cb[i],
                                             c.uyvy ? cr[i] : y1c, c.uyvy ? y1c : cr[i]};
                    ASSERT_EQ(0, std::memcmp(out + 4 * i, want, 4))
                        << std::hex << c.code << " " << kernels_name(kernels) << " pixel pair " << i
                        << " luma " << y0;
                }
            }
        }
    }
}

TEST(FramedecConversionSets, FixedPoints) {
    struct Case {
        bool set_is_b;
        int y, cb, cr;
        uint8_t b, g, r;
    };
    const Case cases[] = {
        {true, 16, 128, 128, 0, 0, 0},         // black stays black
        {true, 235, 128, 128, 255, 255, 255},  // video white becomes full white
        {false, 128, 128, 128, 128, 128, 128}, // levels kept: grey stays grey
        {false, 0, 128, 128, 0, 0, 0},         {false, 255, 128, 128, 255, 255, 255},
    };
    for (const Case& c : cases) {
        uint8_t bgr[3];
        (c.set_is_b ? set_b : set_a)(c.y, c.cb, c.cr, bgr);
        EXPECT_EQ(bgr[0], c.b) << c.y;
        EXPECT_EQ(bgr[1], c.g) << c.y;
        EXPECT_EQ(bgr[2], c.r) << c.y;
    }
    EXPECT_EQ(luma_clamp(0), 16);
    EXPECT_EQ(luma_clamp(255), 235);
    EXPECT_EQ(luma_clamp(100), 100);
}

// A block of coefficients in natural order with quantisers (times 16).
struct Block {
    int16_t coefficients[64];
    int16_t quantisers[64];
};

TEST(FramedecInverseDct, EveryKernelSetGivesTheSameBytesOnAnyInput) {
    const bool avx2 = framedec::kernels_available(framedec::Kernels::Avx2);
    std::mt19937 random(7);
    Block previous = {};
    uint8_t previous_bytes[64];
    framedec::idct_block_portable(previous.coefficients, previous.quantisers, previous_bytes, 8);
    for (int n = 0; n < 20000; ++n) {
        Block b;
        const int kind = n % 3; // small, large, and wrapping 16-bit values
        for (int i = 0; i < 64; ++i) {
            const uint32_t r = random();
            b.coefficients[i] = static_cast<int16_t>(
                kind == 0 ? static_cast<int>(r % 64) - 32
                          : (kind == 1 ? static_cast<int>(r % 4096) - 2048 : static_cast<int>(r)));
            b.quantisers[i] = static_cast<int16_t>(16 * (1 + (random() % (kind == 2 ? 4096 : 60))));
        }
        uint8_t a[64], p[64];
        framedec::idct_block_sse2(b.coefficients, b.quantisers, a, 8);
        framedec::idct_block_portable(b.coefficients, b.quantisers, p, 8);
        ASSERT_EQ(0, std::memcmp(a, p, 64)) << "block " << n;
        if (avx2) {
            // Two blocks at once, each with its own quantisers and its own pitch.
            uint8_t first[8 * 16], second[64];
            framedec::idct_pair_avx2(b.coefficients, b.quantisers, first, 16, previous.coefficients,
                                     previous.quantisers, second, 8);
            for (int y = 0; y < 8; ++y)
                ASSERT_EQ(0, std::memcmp(first + 16 * y, p + 8 * y, 8)) << "AVX2 block " << n;
            ASSERT_EQ(0, std::memcmp(second, previous_bytes, 64)) << "AVX2 block " << n - 1;
        }
        previous = b;
        std::memcpy(previous_bytes, p, 64);
    }
}

TEST(FramedecInverseDct, StaysCloseToTheExactTransform) {
    std::mt19937 random(11);
    int worst = 0;
    for (int n = 0; n < 2000; ++n) {
        Block b;
        double f[64];
        // Coefficients of a plausible picture block: energy falling with frequency.
        for (int i = 0; i < 64; ++i) {
            const int u = i / 8, v = i % 8;
            const int range = i == 0 ? 1000 : 400 / (1 + u + v);
            b.coefficients[i] =
                static_cast<int16_t>(static_cast<int>(random() % (2 * range + 1)) - range);
            b.quantisers[i] = 16;
            f[i] = b.coefficients[i];
        }
        uint8_t out[64];
        framedec::idct_block_sse2(b.coefficients, b.quantisers, out, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int u = 0; u < 8; ++u)
                    for (int v = 0; v < 8; ++v)
                        s += (u ? 1.0 : M_SQRT1_2) * (v ? 1.0 : M_SQRT1_2) * f[u * 8 + v] *
                             std::cos((2 * y + 1) * u * M_PI / 16) *
                             std::cos((2 * x + 1) * v * M_PI / 16);
                const double exact = std::clamp(std::round(s / 4 + 128), 0.0, 255.0);
                worst = std::max(worst, static_cast<int>(std::abs(exact - out[y * 8 + x])));
            }
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(FramedecInverseDct, DcOnlyShortcutEqualsTheFullTransform) {
    for (int dc = -2048; dc < 2048; dc += 7) {
        for (const int q : {1, 3, 16, 255}) {
            Block b = {};
            b.coefficients[0] = static_cast<int16_t>(dc);
            for (int16_t& v : b.quantisers)
                v = static_cast<int16_t>(16 * q);
            uint8_t out[64];
            framedec::idct_block_portable(b.coefficients, b.quantisers, out, 8);
            const uint8_t v = framedec::idct_dc_value(b.coefficients[0], b.quantisers[0]);
            for (uint8_t o : out)
                ASSERT_EQ(o, v) << dc << " " << q;
        }
    }
}

} // namespace
} // namespace framedec_test
