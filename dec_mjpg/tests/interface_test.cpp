// The three entry points: FOURCC table, option bits, the API-extension query, the export list,
// argument signs, and several streams decoding at once.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <thread>

#include "decode_support.h"
#include "framedec/framedec.h"

namespace framedec_test {
namespace {

constexpr int kW = 48, kH = 16;

const Bytes& small_frame() {
    static const Bytes f = encode_frame(page_picture("coins.jpg", kW, kH));
    return f;
}

std::vector<uint8_t> via_export_1(const Bytes& frame, uint32_t code, uint32_t flags, int bpp) {
    Picture out(bpp * kW, kH);
    uint32_t state = 0;
    DecompressBufferMJPEGInternal(frame.data(), static_cast<uint32_t>(frame.size()),
                                  out.first_row(), out.stride, kW, kH, flags, code, &state);
    return out.memory;
}

std::vector<uint8_t> via_export_2(const Bytes& frame, uint32_t four, uint32_t flags, int bpp,
                                  int32_t* result = nullptr) {
    Picture out(bpp * kW, kH);
    uint32_t state = 0;
    const int32_t r =
        DecompressBuffer_MJPG(frame.data(), static_cast<uint32_t>(frame.size()), out.first_row(),
                              out.stride, kW, kH, flags, four, 0, &state);
    if (result)
        *result = r;
    return out.memory;
}

TEST(FramedecInterface, EachFourccDecodesLikeItsInternalCode) {
    struct Case {
        const char* four;
        uint32_t without, with; // codes without and with 0x4000
        int bpp;
    };
    const Case cases[] = {
        {"YUY2", 0x08C32332, 0x08C42332, 2}, {"YUYV", 0x08C32332, 0x08C42332, 2},
        {"YuYv", 0x08C42332, 0x08C42332, 2}, {"UYVY", 0x08C32331, 0x08C42331, 2},
        {"UyVy", 0x08C42331, 0x08C42331, 2}, {"BGR3", 0x08C33320, 0x08C43320, 3},
        {"bgr3", 0x08C43320, 0x08C43320, 3}, {"BGR4", 0x08C34323, 0x08C44323, 4},
        {"bgr4", 0x08C44323, 0x08C44323, 4}, {"BGRA", 0x08C34324, 0x08C44324, 4},
        {"bgra", 0x08C44324, 0x08C44324, 4}, {"R555", 0x08C32326, 0x08C32326, 2},
        {"R565", 0x08C32325, 0x08C32325, 2},
    };
    for (const Case& c : cases) {
        const uint32_t four = fourcc(*reinterpret_cast<const char(*)[5]>(c.four));
        for (const uint32_t flags : {0u, 0x4000u}) {
            int32_t result = -1;
            const auto got = via_export_2(small_frame(), four, flags, c.bpp, &result);
            EXPECT_EQ(result, 1) << c.four;
            EXPECT_EQ(got, via_export_1(small_frame(), flags ? c.with : c.without, 0, c.bpp))
                << c.four << " flags " << flags;
        }
    }
    // Converted and kept sets differ, so the table above is not trivially true.
    EXPECT_NE(via_export_1(small_frame(), 0x08C33320, 0, 3),
              via_export_1(small_frame(), 0x08C43320, 0, 3));
}

TEST(FramedecInterface, Flag4000MapsConvertedCodesToTheirKeptTwinsInExport1) {
    const std::pair<uint32_t, uint32_t> twins[] = {{0x08C32331, 0x08C42331},
                                                   {0x08C32332, 0x08C42332},
                                                   {0x08C33320, 0x08C43320},
                                                   {0x08C34323, 0x08C44323},
                                                   {0x08C34324, 0x08C44324}};
    for (const auto& [converted, kept] : twins) {
        const int bpp = (kept >> 12) & 15;
        EXPECT_EQ(via_export_1(small_frame(), converted, 0x4000, bpp),
                  via_export_1(small_frame(), kept, 0, bpp))
            << std::hex << converted;
    }
}

TEST(FramedecInterface, UnknownFourccOrCodeWritesNothing) {
    int32_t result = -1;
    const auto got = via_export_2(small_frame(), fourcc("MJPG"), 0, 4, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got, std::vector<uint8_t>(got.size(), Picture::kFill));

    Picture out(4 * kW, kH);
    uint32_t state = 0;
    const uint8_t* at = DecompressBufferMJPEGInternal(
        small_frame().data(), static_cast<uint32_t>(small_frame().size()), out.first_row(),
        out.stride, kW, kH, 0, 0x08C99999, &state);
    EXPECT_EQ(at, small_frame().data() + small_frame().size()); // parsed and read to the end
    EXPECT_EQ(out.memory, std::vector<uint8_t>(out.memory.size(), Picture::kFill));
}

TEST(FramedecInterface, QueryHandsOutTheVersionAndPlatform) {
    EXPECT_EQ(MJPG_Decompress_GetAPIExt(2), nullptr);
    EXPECT_EQ(MJPG_Decompress_GetAPIExt(0), nullptr);
    const MJPG_QueryFunction query = MJPG_Decompress_GetAPIExt(1);
    ASSERT_NE(query, nullptr);

    int32_t one = 0;
    EXPECT_EQ(query(3, &one), 0);
    EXPECT_EQ(one, 1);

    char buffer[32];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(query(4, buffer), 0);
    EXPECT_EQ(std::string(buffer, 11), "8.5.0.14574");
    EXPECT_EQ(buffer[11], 0x55) << "no terminating zero";

    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(query(5, buffer), 0);
    EXPECT_STREQ(buffer, "QXPLATFORM_IA32");

    for (const uint32_t type : {0u, 1u, 2u, 6u, 0xFFFFFFFFu})
        EXPECT_EQ(query(type, buffer), 1) << type;
    for (const uint32_t type : {3u, 4u, 5u})
        EXPECT_EQ(query(type, nullptr), 1) << type;
}

TEST(FramedecInterface, SharedLibraryExportsExactlyTheThreeNames) {
    const std::string command = std::string("nm -D --defined-only ") + FRAMEDEC_LIBRARY_PATH;
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        names.insert(s.substr(s.rfind(' ') + 1));
    }
    EXPECT_EQ(pclose(nm), 0);
    EXPECT_EQ(names, (std::set<std::string>{"DecompressBufferMJPEGInternal",
                                            "DecompressBuffer_MJPG", "MJPG_Decompress_GetAPIExt"}));
}

TEST(FramedecInterface, NegativeSizesAndStride) {
    const Bytes& f = small_frame();
    const auto size = static_cast<uint32_t>(f.size());
    Picture plain(2 * kW, kH), negative(2 * kW, kH), upward(2 * kW, kH);
    uint32_t state = 0;
    ASSERT_EQ(DecompressBuffer_MJPG(f.data(), size, plain.first_row(), plain.stride, kW, kH, 0,
                                    fourcc("YUY2"), 0, &state),
              1);
    ASSERT_EQ(DecompressBuffer_MJPG(f.data(), size, negative.first_row(), negative.stride, -kW, -kH,
                                    0, fourcc("YUY2"), 0, &state),
              1);
    EXPECT_EQ(plain.memory, negative.memory);
    // Bottom-up: the last row's pointer and a negative stride.
    ASSERT_EQ(DecompressBuffer_MJPG(f.data(), size, upward.row(kH - 1), -upward.stride, kW, kH, 0,
                                    fourcc("YUY2"), 0, &state),
              1);
    for (int r = 0; r < kH; ++r)
        EXPECT_EQ(0, std::memcmp(upward.row(kH - 1 - r), plain.row(r), 2 * kW)) << r;
    EXPECT_TRUE(upward.guards_intact());

    for (const auto& [w, h] : {std::pair{INT_MIN, kH}, std::pair{kW, INT_MIN}}) {
        Picture out(2 * kW, kH);
        EXPECT_EQ(DecompressBuffer_MJPG(f.data(), size, out.first_row(), out.stride, w, h, 0,
                                        fourcc("YUY2"), 0, &state),
                  0);
        EXPECT_EQ(out.memory, std::vector<uint8_t>(out.memory.size(), Picture::kFill));
    }
}

TEST(FramedecInterface, NullStateDecodesWithAStateOfItsOwn) {
    // A single field: with a state of its own each call starts afresh and reads it as one field
    // decoded twice.
    const Bytes field = with_segment_after_soi(small_frame(), 0xE0, avi1_segment_body(1));
    const auto size = static_cast<uint32_t>(field.size());
    for (int call = 0; call < 2; ++call) {
        Picture a(2 * kW, 2 * kH), b(2 * kW, 2 * kH);
        EXPECT_EQ(DecompressBuffer_MJPG(field.data(), size, a.first_row(), a.stride, kW, 2 * kH,
                                        0x400, fourcc("YUY2"), 0, nullptr),
                  1);
        DecompressBufferMJPEGInternal(field.data(), size, b.first_row(), b.stride, kW, 2 * kH,
                                      0x400, kYuy2Converted, nullptr);
        EXPECT_EQ(a.memory, b.memory);
        EXPECT_EQ(0, std::memcmp(a.row(0), a.row(1), 2 * kW));
    }
}

// Bits written most significant first.
struct BitWriter {
    Bytes bytes;
    int used = 8;
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - used));
            ++used;
        }
    }
};

Bytes with_alpha_trailer(const Bytes& frame, const Bytes& stream) {
    Bytes b = frame;
    b.insert(b.end(), {0xFF, 0xE1, 0x00, 0x08, 'A', 'L', 'P', 'H', 0x01, 0x00});
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

std::vector<uint8_t> alpha_row(const Picture& p, int r) {
    std::vector<uint8_t> a;
    for (int x = 0; x < kW; ++x)
        a.push_back(p.row(r)[4 * x + 3]);
    return a;
}

TEST(FramedecInterface, AlphaTrailerFillsTheFourthByteOfBgra) {
    // Pairs 00 only: 1, 2, 3 ... along the first row, then the stream ends.
    BitWriter steps;
    for (int i = 0; i < kW; ++i)
        steps.put(0, 2);
    // Set 200, step down, a run of 5 repeats, then 10 + 8 bits wrapping past 255.
    BitWriter mixed;
    mixed.put(2, 2), mixed.put(200, 8), mixed.put(1, 2), mixed.put(3, 2), mixed.put(0, 1),
        mixed.put(5, 3), mixed.put(2, 2), mixed.put(100, 8);
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<uint8_t> first_row; // the rest 255
    };
    std::vector<uint8_t> counting(kW), mixed_row(kW, 255);
    for (int i = 0; i < kW; ++i)
        counting[i] = static_cast<uint8_t>(i + 1);
    // The last byte's four spare zero bits are two more 00 pairs.
    const uint8_t m[] = {200, 199, 199, 199, 199, 199, 199, 199, 43, 44, 45};
    std::copy(std::begin(m), std::end(m), mixed_row.begin());
    const Case cases[] = {{"steps", steps.bytes, counting}, {"mixed", mixed.bytes, mixed_row}};
    for (const Case& c : cases) {
        const Bytes buffer = with_alpha_trailer(small_frame(), c.stream);
        for (const char* four : {"BGRA", "bgra"}) {
            Picture out(4 * kW, kH);
            uint32_t state = 0;
            ASSERT_EQ(DecompressBuffer_MJPG(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                            out.first_row(), out.stride, kW, kH, 0,
                                            fourcc(*reinterpret_cast<const char(*)[5]>(four)), 0,
                                            &state),
                      1);
            EXPECT_EQ(alpha_row(out, 0), c.first_row) << c.what << " " << four;
            EXPECT_EQ(alpha_row(out, 1), std::vector<uint8_t>(kW, 255)) << c.what;
            EXPECT_TRUE(out.guards_intact());
        }
    }
    // The trailer is read over the width and height as passed: negative ones fill nothing.
    {
        const Bytes buffer = with_alpha_trailer(small_frame(), steps.bytes);
        Picture out(4 * kW, kH);
        uint32_t state = 0;
        ASSERT_EQ(DecompressBuffer_MJPG(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                        out.first_row(), out.stride, -kW, kH, 0, fourcc("BGRA"), 0,
                                        &state),
                  1);
        EXPECT_EQ(alpha_row(out, 0), std::vector<uint8_t>(kW, 255));
    }
    // BGR4 ignores the trailer.
    Picture out(4 * kW, kH);
    uint32_t state = 0;
    const Bytes buffer = with_alpha_trailer(small_frame(), steps.bytes);
    DecompressBuffer_MJPG(buffer.data(), static_cast<uint32_t>(buffer.size()), out.first_row(),
                          out.stride, kW, kH, 0, fourcc("BGR4"), 0, &state);
    EXPECT_EQ(alpha_row(out, 0), std::vector<uint8_t>(kW, 255));
}

TEST(FramedecInterface, StreamsOnSeveralThreadsGiveTheBytesOfOneThread) {
    std::vector<Bytes> streams;
    for (const char* name : {"blox.jpg", "coins.jpg", "retina.jpg", "robot.jpg"}) {
        EncodeOptions o;
        o.restart_mcus = 5;
        streams.push_back(encode_frame(page_picture(name, 200, 75), o));
    }
    auto decode_all = [&](const Bytes& frame, std::vector<uint8_t>& out) {
        Picture p(3 * 200, 75);
        uint32_t state = 0;
        for (int i = 0; i < 10; ++i)
            DecompressBuffer_MJPG(frame.data(), static_cast<uint32_t>(frame.size()), p.first_row(),
                                  p.stride, 200, 75, 0, fourcc("BGR3"), 0, &state);
        out = p.memory;
    };
    std::vector<std::vector<uint8_t>> alone(streams.size()), together(streams.size());
    for (size_t i = 0; i < streams.size(); ++i)
        decode_all(streams[i], alone[i]);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < streams.size(); ++i)
        threads.emplace_back(decode_all, std::cref(streams[i]), std::ref(together[i]));
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(alone, together);
}

} // namespace
} // namespace framedec_test
