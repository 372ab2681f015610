// Interlaced buffers made by hand: each field a JPEG picture of every other row of one picture,
// with the "AVI1" tag that marks the material.
#include <gtest/gtest.h>

#include "decode_support.h"
#include "framedec/framedec.h"

namespace framedec_test {
namespace {

constexpr int kWidth = 96, kHeight = 68; // fields of 34 rows: bands of 8, 8, 8, 8 and 2
constexpr uint32_t kKept = fourcc("YuYv");
constexpr uint32_t kAverage = 0x100, kFirstOnly = 0x200, kFirstEven = 0x400, kSwap = 0x2000;

struct Fields {
    Bytes even, odd;                             // frames of rows 0, 2, 4 ... and 1, 3, 5 ...
    std::vector<std::vector<uint8_t>> even_rows; // each decoded alone, YUY2 rows
    std::vector<std::vector<uint8_t>> odd_rows;
};

std::vector<std::vector<uint8_t>> rows_of(const Bytes& frame, int rows, uint32_t code) {
    Picture p(2 * kWidth, rows);
    uint32_t state = 0;
    DecompressBufferMJPEGInternal(frame.data(), static_cast<uint32_t>(frame.size()), p.first_row(),
                                  p.stride, kWidth, rows, 0, code, &state);
    std::vector<std::vector<uint8_t>> out;
    for (int r = 0; r < rows; ++r)
        out.emplace_back(p.row(r), p.row(r) + p.row_bytes);
    return out;
}

const Fields& fields() {
    static const Fields f = [] {
        const Rgb picture = page_picture("robot.jpg", kWidth, kHeight);
        Fields f;
        f.even = encode_frame(field_of(picture, 0));
        EncodeOptions restarts;
        restarts.restart_mcus = 4;
        f.odd = encode_frame(field_of(picture, 1), restarts);
        f.even_rows = rows_of(f.even, kHeight / 2, kYuy2Kept);
        f.odd_rows = rows_of(f.odd, kHeight / 2, kYuy2Kept);
        return f;
    }();
    return f;
}

Bytes tagged(const Bytes& frame, uint8_t polarity) {
    return with_segment_after_soi(frame, 0xE0, avi1_segment_body(polarity));
}

Bytes two_fields(uint8_t polarity) {
    Bytes b = tagged(fields().even, polarity);
    const Bytes second = tagged(fields().odd, polarity);
    b.insert(b.end(), second.begin(), second.end());
    return b;
}

int32_t decode(const Bytes& buffer, Picture& out, uint32_t flags, uint32_t* state,
               uint32_t four = kKept) {
    return DecompressBuffer_MJPG(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                 out.first_row(), out.stride, kWidth, kHeight, flags, four, 0,
                                 state);
}

std::vector<uint8_t> row(const Picture& p, int r) {
    return std::vector<uint8_t>(p.row(r), p.row(r) + p.row_bytes);
}

std::vector<uint8_t> average(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
    return out;
}

enum class Expect { EvenFirst, OddFirst };

TEST(FramedecInterlaced, TwoFieldsGoToTheRowsTheFlagsAndPolaritySay) {
    struct Case {
        uint32_t flags;
        uint8_t polarity;
        Expect expect; // where the first field lands
    };
    const Case cases[] = {
        {kFirstEven, 1, Expect::EvenFirst},
        {0, 1, Expect::OddFirst},
        {kFirstEven | kSwap, 2, Expect::OddFirst},
        {kSwap, 2, Expect::EvenFirst},
        {kFirstEven | kSwap, 1, Expect::EvenFirst},
        {kFirstEven, 2, Expect::EvenFirst}, // polarity 2 swaps only with 0x2000
    };
    for (const Case& c : cases) {
        Picture out(2 * kWidth, kHeight);
        uint32_t state = 0;
        ASSERT_EQ(decode(two_fields(c.polarity), out, c.flags, &state), 1) << c.flags;
        EXPECT_EQ(state, 0u);
        const auto& first = fields().even_rows;
        const auto& second = fields().odd_rows;
        const int first_offset = c.expect == Expect::EvenFirst ? 0 : 1;
        for (int k = 0; k < kHeight / 2; ++k) {
            ASSERT_EQ(row(out, 2 * k + first_offset), first[k]) << c.flags << " row " << k;
            ASSERT_EQ(row(out, 2 * k + 1 - first_offset), second[k]) << c.flags << " row " << k;
        }
        EXPECT_TRUE(out.guards_intact());
    }
}

TEST(FramedecInterlaced, FirstFieldOnlyRepeatsOrAveragesAcrossBands) {
    struct Case {
        uint32_t flags;
        uint32_t four;
        bool averaged;
    };
    const Case cases[] = {
        {kFirstOnly, kKept, false},
        {kFirstOnly | kAverage, kKept, true},
        {kFirstOnly | kAverage, fourcc("R555"), false}, // no averaging of packed 5-5-5 words
    };
    for (const Case& c : cases) {
        const auto rows =
            c.four == kKept ? fields().even_rows : rows_of(fields().even, kHeight / 2, 0x08C32326);
        Picture out(2 * kWidth, kHeight);
        uint32_t state = 0;
        ASSERT_EQ(decode(two_fields(1), out, c.flags, &state, c.four), 1);
        EXPECT_EQ(state, 0u) << "0x200 leaves the state alone";
        for (int k = 0; k < kHeight / 2; ++k) {
            ASSERT_EQ(row(out, 2 * k + 1), rows[k]) << k;
            const auto want = c.averaged && k > 0 ? average(rows[k - 1], rows[k]) : rows[k];
            ASSERT_EQ(row(out, 2 * k), want) << c.flags << " row " << k;
        }
        EXPECT_TRUE(out.guards_intact());
    }
}

TEST(FramedecInterlaced, ASingleFieldSetsTheStateAndASecondFieldClearsIt) {
    const Bytes single = tagged(fields().even, 1);
    const auto& rows = fields().even_rows;
    uint32_t state = 0;

    // A buffer with one field: it fills both row sets and marks the stream.
    Picture first(2 * kWidth, kHeight);
    ASSERT_EQ(decode(single, first, kFirstEven, &state), 1);
    EXPECT_EQ(state & 1, 1u);
    for (int k = 0; k < kHeight / 2; ++k) {
        ASSERT_EQ(row(first, 2 * k), rows[k]) << k;
        ASSERT_EQ(row(first, 2 * k + 1), rows[k]) << k;
    }

    // From now on single fields are made full frames, averaged on request.
    Picture later(2 * kWidth, kHeight);
    ASSERT_EQ(decode(single, later, kAverage, &state), 1);
    EXPECT_EQ(state & 1, 1u);
    EXPECT_EQ(row(later, 3), rows[1]);
    EXPECT_EQ(row(later, 2), average(rows[0], rows[1]));

    // A buffer that holds two fields again is read as two fields, and the mark goes.
    Picture both(2 * kWidth, kHeight);
    ASSERT_EQ(decode(two_fields(1), both, kFirstEven, &state), 1);
    EXPECT_EQ(state & 1, 0u);
    EXPECT_EQ(row(both, 0), rows[0]);
    EXPECT_EQ(row(both, 1), fields().odd_rows[0]);
}

TEST(FramedecInterlaced, TagAndHeightDecideWhetherABufferIsInterlaced) {
    // Polarity 0 and a frame as high as the picture: progressive.
    const Rgb picture = page_picture("robot.jpg", kWidth, kHeight);
    const Bytes full = tagged(encode_frame(picture), 0);
    Picture out(2 * kWidth, kHeight), plain(2 * kWidth, kHeight);
    uint32_t state = 0;
    ASSERT_EQ(decode(full, out, kFirstEven, &state), 1);
    ASSERT_EQ(decode(encode_frame(picture), plain, 0, &state), 1);
    EXPECT_EQ(out.memory, plain.memory);
    EXPECT_EQ(state, 0u);

    // The search stops at the first of "AVI1", "AVI2" and "SWC1": an earlier "SWC1" hides the
    // polarity.
    const Bytes hidden = with_segment_after_soi(
        with_segment_after_soi(encode_frame(picture), 0xE0, avi1_segment_body(1)), 0xE1,
        {'S', 'W', 'C', '1', 1});
    Picture swc(2 * kWidth, kHeight);
    ASSERT_EQ(decode(hidden, swc, kFirstEven, &state), 1);
    EXPECT_EQ(swc.memory, plain.memory);
    EXPECT_EQ(state, 0u);

    // No tag, but a frame lower than the picture: one field.
    Picture field(2 * kWidth, kHeight);
    ASSERT_EQ(decode(fields().even, field, kFirstEven, &state), 1);
    EXPECT_EQ(state & 1, 1u);
    EXPECT_EQ(row(field, 0), fields().even_rows[0]);
    EXPECT_EQ(row(field, 1), fields().even_rows[0]);
}

TEST(FramedecInterlaced, AnUnreadableSecondFieldReturns0) {
    Bytes buffer = two_fields(1);
    buffer.resize(buffer.size() - fields().odd.size() + 40); // second header cut short
    Picture out(2 * kWidth, kHeight);
    uint32_t state = 0;
    EXPECT_EQ(decode(buffer, out, kFirstEven, &state), 0);
    EXPECT_EQ(row(out, 0), fields().even_rows[0]);
}

} // namespace
} // namespace framedec_test
