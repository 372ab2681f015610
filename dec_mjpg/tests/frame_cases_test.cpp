// Frames the decoder reads and frames it refuses, through the FOURCC entry point.
#include <gtest/gtest.h>

#include "decode_support.h"
#include "framedec/framedec.h"

namespace framedec_test {
namespace {

constexpr uint32_t kYuy2 = fourcc("YUY2");

int32_t decode_yuy2(const Bytes& frame, Picture& out, int width, int height, uint32_t flags = 0) {
    uint32_t state = 0;
    return DecompressBuffer_MJPG(frame.data(), static_cast<uint32_t>(frame.size()), out.first_row(),
                                 out.stride, width, height, flags, kYuy2, 0, &state);
}

Bytes page_frame(int width, int height, EncodeOptions options = {}) {
    return encode_frame(page_picture("coins.jpg", width, height), options);
}

const Segment& segment(const Bytes& frame, uint8_t code, int nth = 0) {
    static std::vector<Segment> keep;
    keep = header_segments(frame);
    for (const Segment& s : keep)
        if (s.code == code && nth-- == 0)
            return s;
    throw std::runtime_error("no such segment");
}

bool untouched(const Picture& p) {
    for (size_t i = 0; i < p.memory.size(); ++i)
        if (p.memory[i] != Picture::kFill)
            return false;
    return true;
}

TEST(FramedecFrames, WidthNotAMultipleOf16WritesExactlyThatWidth) {
    for (const int width : {17, 40, 203}) {
        const Bytes frame = page_frame(width, 35);
        Picture out(2 * width, 35, 20);
        ASSERT_EQ(decode_yuy2(frame, out, width, 35), 1) << width;
        EXPECT_TRUE(out.slack_intact()) << width;
        EXPECT_TRUE(out.guards_intact()) << width;
    }
}

TEST(FramedecFrames, HeightOf8nPlus3DecodesItsLastBandOf3Rows) {
    const Bytes frame = page_frame(64, 8 * 4 + 3);
    Picture exact(128, 35);
    ASSERT_EQ(decode_yuy2(frame, exact, 64, 35), 1);
    EXPECT_TRUE(exact.guards_intact());
    const Planes planes = decode_planes(frame);
    for (int r = 32; r < 35; ++r) {
        EXPECT_NEAR(exact.row(r)[0], planes.luma(0, r), 2);
        EXPECT_NEAR(exact.row(r)[2 * 63], planes.luma(63, r), 2);
    }
}

TEST(FramedecFrames, NarrowerOutputReadsEveryMcuOfTheRow) {
    for (const int restart : {0, 3}) {
        EncodeOptions o;
        o.restart_mcus = restart;
        const Bytes frame = page_frame(200, 48, o);
        Picture full(400, 48), narrow(2 * 70, 48, 2), low(400, 20);
        ASSERT_EQ(decode_yuy2(frame, full, 200, 48), 1);
        ASSERT_EQ(decode_yuy2(frame, narrow, 70, 48), 1) << restart;
        ASSERT_EQ(decode_yuy2(frame, low, 200, 20), 1) << restart;
        for (int r = 0; r < 48; ++r)
            ASSERT_EQ(0, std::memcmp(narrow.row(r), full.row(r), 140)) << r;
        for (int r = 0; r < 20; ++r)
            ASSERT_EQ(0, std::memcmp(low.row(r), full.row(r), 400)) << r;
        EXPECT_TRUE(narrow.slack_intact());
    }
}

TEST(FramedecFrames, OwnHuffmanTablesAndStrippedTablesDecodeLikeTheStandardOnes) {
    const Rgb picture = page_picture("blox.jpg", 120, 64);
    EncodeOptions standard, optimised;
    optimised.optimize = true;
    const Bytes with_tables = encode_frame(picture, standard);
    const Bytes stripped = without_segments(with_tables, 0xC4);
    const Bytes own_tables = encode_frame(picture, optimised);
    ASSERT_LT(stripped.size(), with_tables.size());
    ASSERT_TRUE(oracle_reads(stripped));
    ASSERT_NE(own_tables, with_tables);

    Picture a(240, 64), b(240, 64), c(240, 64);
    ASSERT_EQ(decode_yuy2(with_tables, a, 120, 64), 1);
    ASSERT_EQ(decode_yuy2(stripped, b, 120, 64), 1);
    ASSERT_EQ(decode_yuy2(own_tables, c, 120, 64), 1);
    EXPECT_EQ(a.memory, b.memory);
    EXPECT_EQ(a.memory, c.memory); // same coefficients, other codes
}

// Byte edits of a valid frame that make it one the decoder must refuse, writing nothing.
struct Refusal {
    const char* what;
    Bytes (*edit)(const Bytes&);
};

Bytes strip_quant_tables(const Bytes& f) {
    return without_segments(f, 0xDB);
}
Bytes drop_chroma_quant_table(const Bytes& f) {
    const Segment& s = segment(f, 0xDB, 1); // the second DQT holds table 1
    Bytes out(f.begin(), f.begin() + static_cast<long>(s.at));
    out.insert(out.end(), f.begin() + static_cast<long>(s.at + s.length), f.end());
    return out;
}
Bytes set_sampling(const Bytes& f, int component, uint8_t factors) {
    Bytes out = f;
    out[segment(f, 0xC0).at + 4 + 6 + 3 * component + 1] = factors;
    return out;
}
Bytes chroma_2x1(const Bytes& f) {
    return set_sampling(f, 1, 0x21);
}
Bytes luma_1x1(const Bytes& f) {
    return set_sampling(f, 0, 0x11);
}
Bytes luma_2x2(const Bytes& f) {
    return set_sampling(f, 0, 0x22);
}
Bytes precision_12(const Bytes& f) {
    Bytes out = f;
    out[segment(f, 0xC0).at + 4] = 12;
    return out;
}
Bytes grey(const Bytes&) {
    return encode_grey_frame(page_picture("coins.jpg", 64, 32), 80);
}
Bytes progressive_marker(const Bytes& f) {
    Bytes out = f;
    out[segment(f, 0xC0).at + 1] = 0xC2;
    return out;
}
Bytes successive_approximation(const Bytes& f) {
    Bytes out = f;
    out[segment(f, 0xDA).at + 2 + 11] = 0x01;
    return out;
}
Bytes bogus_huffman_table(const Bytes& f) {
    // A DC table with a category of 12: its codes could need more than a block's data.
    Bytes body = {0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12};
    return with_segment_after_soi(f, 0xC4, body);
}
Bytes overfull_huffman_table(const Bytes& f) {
    Bytes body = {0x10, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
    return with_segment_after_soi(f, 0xC4, body);
}
Bytes missing_scan_table(const Bytes& f) {
    Bytes out = f;
    out[segment(f, 0xDA).at + 2 + 2 + 2] = 0x22; // luma asks for tables 2, never defined
    return out;
}
Bytes truncated_header(const Bytes& f) {
    return Bytes(f.begin(), f.begin() + static_cast<long>(segment(f, 0xDA).at + 6));
}
Bytes no_soi(const Bytes& f) {
    Bytes out = f;
    out[1] = 0xD9;
    return out;
}

TEST(FramedecFrames, RefusedFramesWriteNothingAndReturn0) {
    const Bytes frame = page_frame(64, 32);
    const Refusal cases[] = {
        {"no DQT", strip_quant_tables},
        {"no DQT for chroma", drop_chroma_quant_table},
        {"chroma sampled 2x1", chroma_2x1},
        {"luma 1x1 (4:4:4)", luma_1x1},
        {"luma 2x2 (4:2:0)", luma_2x2},
        {"12-bit samples", precision_12},
        {"grey frame", grey},
        {"progressive frame", progressive_marker},
        {"successive approximation", successive_approximation},
        {"DC category above 11", bogus_huffman_table},
        {"overfull code lengths", overfull_huffman_table},
        {"scan names an undefined table", missing_scan_table},
        {"header cut inside SOS", truncated_header},
        {"no SOI", no_soi},
    };
    for (const Refusal& c : cases) {
        const Bytes bad = c.edit(frame);
        Picture out(128, 32);
        EXPECT_EQ(decode_yuy2(bad, out, 64, 32), 0) << c.what;
        EXPECT_TRUE(untouched(out)) << c.what;
    }
}

TEST(FramedecFrames, QuantisationTablesAreTheOnesTheFrameNames) {
    // Swap the numbers of the two tables in DQT and SOF: the same picture must come out.
    const Bytes frame = page_frame(64, 32);
    Bytes swapped = frame;
    for (int nth = 0; nth < 2; ++nth) {
        const Segment& s = segment(frame, 0xDB, nth);
        swapped[s.at + 4] ^= 1;
    }
    const size_t sof = segment(frame, 0xC0).at;
    for (int c = 0; c < 3; ++c)
        swapped[sof + 4 + 6 + 3 * c + 2] ^= 1;
    ASSERT_TRUE(oracle_reads(swapped));
    Picture a(128, 32), b(128, 32);
    ASSERT_EQ(decode_yuy2(frame, a, 64, 32), 1);
    ASSERT_EQ(decode_yuy2(swapped, b, 64, 32), 1);
    EXPECT_EQ(a.memory, b.memory);
}

// Offsets of the restart markers in the entropy data.
std::vector<size_t> restart_markers(const Bytes& f) {
    std::vector<size_t> at;
    for (size_t p = entropy_start(f); p + 1 < f.size(); ++p)
        if (f[p] == 0xFF && f[p + 1] >= 0xD0 && f[p + 1] <= 0xD7)
            at.push_back(p);
    return at;
}

TEST(FramedecFrames, RestartMarkersInSequenceDecodeAndAWrongOneStopsTheFrame) {
    EncodeOptions o;
    o.restart_mcus = 4; // 64 pixels wide: one restart interval per band
    const Bytes frame = page_frame(64, 32, o);
    const std::vector<size_t> markers = restart_markers(frame);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(frame[markers[0] + 1], 0xD0);
    EXPECT_EQ(frame[markers[1] + 1], 0xD1);

    Picture good(128, 32);
    ASSERT_EQ(decode_yuy2(frame, good, 64, 32), 1);

    Bytes wrong = frame;
    wrong[markers[1] + 1] = 0xD3;
    Picture out(128, 32);
    EXPECT_EQ(decode_yuy2(wrong, out, 64, 32), 0);
    for (int r = 0; r < 16; ++r) // the bands before the wrong marker are written
        EXPECT_EQ(0, std::memcmp(out.row(r), good.row(r), 128)) << r;
    for (int r = 16; r < 32; ++r)
        EXPECT_EQ(out.row(r)[0], Picture::kFill) << r;

    // Fill bytes before a marker belong to the marker.
    Bytes filled = frame;
    filled.insert(filled.begin() + static_cast<long>(markers[1]), {0xFF, 0xFF});
    Picture same(128, 32);
    ASSERT_EQ(decode_yuy2(filled, same, 64, 32), 1);
    EXPECT_EQ(same.memory, good.memory);
}

TEST(FramedecFrames, TruncatedEntropyDataDecodesToTheEndOnZeroBits) {
    const Bytes frame = page_frame(96, 48);
    const Bytes cut(frame.begin(), frame.begin() + static_cast<long>(entropy_start(frame) + 100));
    Picture out(192, 48);
    EXPECT_EQ(decode_yuy2(cut, out, 96, 48), 1);
    EXPECT_NE(out.row(47)[0], Picture::kFill);
    EXPECT_TRUE(out.guards_intact());
}

TEST(FramedecFrames, ExportOneReturnsThePositionPastTheEndOfImage) {
    const Bytes frame = page_frame(64, 32);
    Bytes padded = frame;
    padded.insert(padded.end(), {1, 2, 3, 4});
    Picture out(128, 32);
    uint32_t state = 0;
    const uint8_t* at =
        DecompressBufferMJPEGInternal(padded.data(), static_cast<uint32_t>(padded.size()),
                                      out.first_row(), out.stride, 64, 32, 0, kYuy2Kept, &state);
    EXPECT_EQ(at, padded.data() + frame.size());
    for (const int narrow : {16, 40}) { // the rest of the scan is skipped, not decoded
        at = DecompressBufferMJPEGInternal(padded.data(), static_cast<uint32_t>(padded.size()),
                                           out.first_row(), out.stride, narrow, 8, 0, kYuy2Kept,
                                           &state);
        EXPECT_EQ(at, padded.data() + frame.size());
    }
}

} // namespace
} // namespace framedec_test
