#include "jpeg/idct8.h"
#include "jpeg/jpeg_decoder.h"

#include "image/image_library.h"
#include "jpeg_test_util.h"
#include "platform/kernel/kernel_test_fixture.h"

#include <cmath>
#include <random>

namespace {

using jpeg_test::Planes;
using usbkm518_sim::Picture;

constexpr uint32_t kI420 = 0x30323449;
constexpr uint32_t kYuy2 = 0x32595559;
constexpr uint32_t kMjpg = 0x47504A4D;

Picture Photo(int width, int height) {
    // Smooth gradients and a few edges: what a camera sees more than test bars.
    Picture p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = static_cast<uint8_t>((x * 255) / width);
            px[1] = static_cast<uint8_t>((y * 255) / height);
            px[2] = static_cast<uint8_t>(((x / 40 + y / 40) % 2) ? 200 : 60);
        }
    return p;
}

class JpegTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(1, JpegDecoderInit(&c_));
    }
    void TearDown() override {
        JpegDecoderFree(&c_);
        KernelTest::TearDown();
    }
    int Decode(const std::vector<uint8_t>& frame) {
        c_.input = frame.data();
        c_.input_length = static_cast<ULONG>(frame.size());
        if (!JpegParseMarkers(&c_))
            return 0;
        return JpegDecodeFrame(&c_);
    }
    Planes Mine() {
        Planes p;
        p.width = c_.width;
        p.height = c_.height;
        const size_t n = static_cast<size_t>(p.width) * p.height;
        p.y.assign(c_.luma, c_.luma + n);
        p.cb.assign(c_.cb, c_.cb + n / 2);
        p.cr.assign(c_.cr, c_.cr + n / 2);
        return p;
    }
    std::vector<uint8_t> Output(uint32_t subtype, size_t size) {
        std::vector<uint8_t> out(size, 0xEE);
        c_.output = out.data();
        c_.output_length = static_cast<ULONG>(out.size());
        EXPECT_EQ(1, JpegWriteOutput(&c_, subtype));
        return out;
    }
    JpegDecoderContext c_{};
};

struct Difference {
    int max = 0;
    double psnr = 999;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    double sq = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int e = std::abs(a[i] - b[i]);
        d.max = std::max(d.max, e);
        sq += e * e;
    }
    if (sq > 0)
        d.psnr = 10 * std::log10(255.0 * 255.0 / (sq / static_cast<double>(a.size())));
    return d;
}

void ExpectClose(const Planes& mine, const Planes& theirs) {
    ASSERT_EQ(theirs.width, mine.width);
    ASSERT_EQ(theirs.height, mine.height);
    const char* names[] = {"luma", "cb", "cr"};
    const std::vector<uint8_t>* a[] = {&mine.y, &mine.cb, &mine.cr};
    const std::vector<uint8_t>* b[] = {&theirs.y, &theirs.cb, &theirs.cr};
    for (int i = 0; i < 3; ++i) {
        Difference d = Compare(*a[i], *b[i]);
        EXPECT_LE(d.max, 6) << names[i];
        EXPECT_GE(d.psnr, 40.0) << names[i];
    }
}

TEST_F(JpegTest, PlanesMatchTheReferenceDecoder) {
    for (int quality : {50, 90, 100}) {
        SCOPED_TRACE(quality);
        jpeg_test::EncodeOptions options;
        options.quality = quality;
        std::vector<uint8_t> frame = jpeg_test::Encode(Photo(640, 480), options);
        ASSERT_EQ(1, Decode(frame));
        ExpectClose(Mine(), jpeg_test::DecodeRaw(frame));
    }
    // The simulated chip's own frames, a test pattern of bars with sharp edges.
    std::vector<uint8_t> frame =
        usbkm518_sim::EncodeJpeg422(usbkm518_sim::TestPattern(320, 240), 80);
    ASSERT_EQ(1, Decode(frame));
    ExpectClose(Mine(), jpeg_test::DecodeRaw(frame));
}

// Removes the segments of one marker code from a frame.
std::vector<uint8_t> Without(const std::vector<uint8_t>& frame, uint8_t code) {
    std::vector<uint8_t> out(frame.begin(), frame.begin() + 2);
    size_t pos = 2;
    while (pos + 4 <= frame.size() && frame[pos] == 0xFF) {
        uint8_t marker = frame[pos + 1];
        size_t length = static_cast<size_t>(frame[pos + 2] << 8 | frame[pos + 3]);
        if (marker != code)
            out.insert(out.end(), frame.begin() + pos, frame.begin() + pos + 2 + length);
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    out.insert(out.end(), frame.begin() + pos, frame.end());
    return out;
}

size_t SosOffset(const std::vector<uint8_t>& frame) {
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        if (frame[i] == 0xFF && frame[i + 1] == 0xDA)
            return i;
    return 0;
}

TEST_F(JpegTest, FramesWithoutTablesUseTheBuiltInOnes) {
    // The built-in quantisation, in natural order, given to the encoder.
    const uint8_t luma_zz[64] = {30,  21,  23,  26,  23,  19,  30,  26,  24,  26,  34,  32,  30,
                                 36,  45,  75,  49,  45,  41,  41,  45,  92,  66,  69,  54,  75,
                                 109, 96,  114, 113, 107, 96,  105, 103, 120, 135, 173, 146, 120,
                                 128, 163, 129, 103, 105, 150, 204, 152, 163, 178, 184, 193, 195,
                                 193, 116, 144, 212, 227, 210, 188, 225, 173, 189, 193, 186};
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    unsigned int luma[64], chroma[64];
    const uint8_t chroma_head[14] = {32, 34, 34, 45, 39, 45, 88, 49, 49, 88, 186, 124, 104, 124};
    for (int k = 0; k < 64; ++k) {
        luma[zigzag[k]] = luma_zz[k];
        chroma[zigzag[k]] = k < 14 ? chroma_head[k] : 186;
    }
    jpeg_test::EncodeOptions options;
    options.luma_quant = luma;
    options.chroma_quant = chroma;
    std::vector<uint8_t> whole = jpeg_test::Encode(Photo(320, 240), options);
    ASSERT_EQ(1, Decode(whole));
    Planes expected = Mine();
    ExpectClose(expected, jpeg_test::DecodeRaw(whole));

    JpegDecoderFree(&c_);
    ASSERT_EQ(1, JpegDecoderInit(&c_));
    std::vector<uint8_t> bare = Without(Without(whole, 0xC4), 0xDB);
    ASSERT_LT(bare.size(), whole.size() - 400);
    ASSERT_EQ(1, Decode(bare));
    Planes got = Mine();
    EXPECT_EQ(expected.y, got.y);
    EXPECT_EQ(expected.cb, got.cb);
    EXPECT_EQ(expected.cr, got.cr);
}

TEST_F(JpegTest, HuffmanTablesKeptWhileUnchangedAndReadWhenChanged) {
    std::vector<uint8_t> standard = jpeg_test::Encode(Photo(320, 240));
    ASSERT_EQ(1, Decode(standard));
    jpeg_test::EncodeOptions options;
    options.optimize = true; // tables of its own
    std::vector<uint8_t> own = jpeg_test::Encode(Photo(320, 240), options);
    ASSERT_EQ(1, Decode(own));
    ExpectClose(Mine(), jpeg_test::DecodeRaw(own));
    ASSERT_EQ(1, Decode(standard));
    ExpectClose(Mine(), jpeg_test::DecodeRaw(standard));
}

TEST_F(JpegTest, OneComponentGivesGreyChroma) {
    jpeg_test::EncodeOptions options;
    options.grey = true;
    std::vector<uint8_t> frame = jpeg_test::Encode(Photo(160, 120), options);
    ASSERT_EQ(1, Decode(frame));
    Planes mine = Mine();
    EXPECT_EQ(std::vector<uint8_t>(mine.cb.size(), 128), mine.cb);
    EXPECT_EQ(std::vector<uint8_t>(mine.cr.size(), 128), mine.cr);
    Difference d = Compare(mine.y, jpeg_test::DecodeRaw(frame).y);
    EXPECT_LE(d.max, 6);
    std::vector<uint8_t> rgb = Output(kSubtypeRgb24, 160 * 120 * 3);
    for (size_t i = 0; i < 300; i += 3) {
        EXPECT_EQ(rgb[i], rgb[i + 2]) << "grey: B equals R";
    }
}

TEST_F(JpegTest, ScanMustBeginWithinTheFirst800Bytes) {
    std::vector<uint8_t> frame = jpeg_test::Encode(Photo(160, 120));
    const size_t sos = SosOffset(frame);
    for (size_t target : {800u, 801u}) {
        SCOPED_TRACE(target);
        // A comment segment after SOI moves everything along.
        const size_t comment = target - sos;
        ASSERT_GE(comment, 4u);
        std::vector<uint8_t> padded(frame.begin(), frame.begin() + 2);
        padded.push_back(0xFF);
        padded.push_back(0xFE);
        padded.push_back(static_cast<uint8_t>((comment - 2) >> 8));
        padded.push_back(static_cast<uint8_t>((comment - 2) & 0xFF));
        padded.insert(padded.end(), comment - 4, 0xFF); // bytes that look like markers
        padded.insert(padded.end(), frame.begin() + 2, frame.end());
        ASSERT_EQ(target, SosOffset(padded));
        EXPECT_EQ(target == 800 ? 1 : 0, Decode(padded));
        EXPECT_EQ(target == 800, c_.tables_ready != 0);
    }
}

TEST_F(JpegTest, BadFramesAreRefused) {
    std::vector<uint8_t> good = jpeg_test::Encode(Photo(160, 120));
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
    };
    std::vector<Case> cases;
    cases.push_back({"width not a multiple of 16", jpeg_test::Encode(Photo(152, 120))});
    cases.push_back({"more rows than the planes hold", jpeg_test::Encode(Photo(1280, 1040))});
    cases.push_back({"end of image before the scan", {0xFF, 0xD8, 0xFF, 0xD9}});
    cases.push_back({"scan before the frame header", Without(good, 0xC0)});
    {
        // A table of 17 codes of length 4 cannot exist.
        std::vector<uint8_t> f(good.begin(), good.begin() + 2);
        std::vector<uint8_t> dht = {0xFF, 0xC4, 0x00, 0x00, 0x00, 0, 0, 0, 17, 0, 0,
                                    0,    0,    0,    0,    0,    0, 0, 0, 0,  0};
        for (int i = 0; i < 17; ++i)
            dht.push_back(static_cast<uint8_t>(i));
        dht[2] = static_cast<uint8_t>((dht.size() - 2) >> 8);
        dht[3] = static_cast<uint8_t>((dht.size() - 2) & 0xFF);
        f.insert(f.end(), dht.begin(), dht.end());
        f.insert(f.end(), good.begin() + 2, good.end());
        cases.push_back({"over-full code set", f});
        // Counts that claim more symbols than the segment holds.
        std::vector<uint8_t> g(good.begin(), good.begin() + 2);
        std::vector<uint8_t> short_dht = {0xFF, 0xC4, 0x00, 0x13, 0x10, 0, 2, 1, 3, 3,   2,
                                          4,    3,    5,    5,    4,    4, 0, 0, 1, 0x7D};
        g.insert(g.end(), short_dht.begin(), short_dht.end());
        g.insert(g.end(), good.begin() + 2, good.end());
        cases.push_back({"counts past the segment", g});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(0, Decode(k.frame));
        EXPECT_FALSE(c_.tables_ready);
    }
    EXPECT_EQ(1, Decode(good)) << "a good frame after them decodes";
}

TEST_F(JpegTest, CorrectionsInsertOrCropRows) {
    std::vector<uint8_t> frame = jpeg_test::Encode(Photo(320, 232));
    ASSERT_EQ(1, Decode(frame));
    Planes before = Mine();
    ASSERT_EQ(1, ScaleDecodedFrame(&c_, 320, 240));
    EXPECT_EQ(320, c_.width);
    EXPECT_EQ(240, c_.height);
    const int inserted[8] = {14, 44, 74, 104, 134, 164, 194, 224};
    int source = 0, next = 0;
    for (int row = 0; row < 240; ++row) {
        const uint8_t* got = c_.luma + row * 320;
        if (next < 8 && row == inserted[next]) {
            for (int x = 0; x < 320; x += 37) {
                int a = before.y[(source - 1) * 320 + x], b = before.y[source * 320 + x];
                ASSERT_EQ((a + b) / 2, got[x]) << "row " << row;
            }
            ++next;
            continue;
        }
        ASSERT_EQ(0, std::memcmp(got, before.y.data() + source * 320, 320)) << "row " << row;
        ++source;
    }
    EXPECT_EQ(232, source);
    // Chroma planes the same way, at half width.
    EXPECT_EQ((before.cb[13 * 160 + 5] + before.cb[14 * 160 + 5]) / 2, c_.cb[14 * 160 + 5]);

    frame = jpeg_test::Encode(Photo(640, 472));
    ASSERT_EQ(1, Decode(frame));
    ASSERT_EQ(1, ScaleDecodedFrame(&c_, 640, 480));
    EXPECT_EQ(480, c_.height);

    frame = jpeg_test::Encode(Photo(640, 488));
    ASSERT_EQ(1, Decode(frame));
    before = Mine();
    ASSERT_EQ(1, ScaleDecodedFrame(&c_, 640, 480));
    EXPECT_EQ(480, c_.height);
    EXPECT_EQ(0, std::memcmp(c_.luma, before.y.data(), 640 * 480)) << "cropped, not scaled";
}

TEST_F(JpegTest, OtherSizesAreResizedAndUnknownOnesRefused) {
    std::vector<uint8_t> frame = jpeg_test::Encode(Photo(640, 480));
    ASSERT_EQ(1, Decode(frame));
    Planes before = Mine();
    ASSERT_EQ(1, ScaleDecodedFrame(&c_, 640, 480)) << "its own size: nothing to do";
    EXPECT_EQ(0, ScaleDecodedFrame(&c_, 640, 360));
    EXPECT_EQ(0, ScaleDecodedFrame(&c_, 1600, 1200)) << "more than the planes hold";
    EXPECT_EQ(640, c_.width);

    ASSERT_EQ(1, ScaleDecodedFrame(&c_, 352, 288));
    // The luma plane as the image library resizes it, its last row repeated.
    std::vector<uint8_t> expected(352 * 288);
    ASSERT_EQ(ippStsNoErr,
              ippiResize_8u_C1R(before.y.data(), {640, 480}, 640, {0, 0, 640, 480}, expected.data(),
                                352, {352, 288}, static_cast<float>(352.0 / 640), 288.0 / 480,
                                IPPI_INTER_LINEAR));
    std::memcpy(&expected[287 * 352], &expected[286 * 352], 352);
    EXPECT_EQ(0, std::memcmp(expected.data(), c_.luma, expected.size()));
    // Chroma: two rows side by side, so the picture keeps its shape.
    std::vector<uint8_t> chroma(176 * 288);
    ASSERT_EQ(ippStsNoErr,
              ippiResize_8u_C1R(before.cb.data(), {640, 240}, 640, {0, 0, 640, 240}, chroma.data(),
                                352, {352, 144}, static_cast<float>(352.0 / 640),
                                static_cast<float>(144.0 / 240), IPPI_INTER_LINEAR));
    std::memcpy(&chroma[143 * 352], &chroma[142 * 352], 352);
    EXPECT_EQ(0, std::memcmp(chroma.data(), c_.cb, chroma.size()));
    EXPECT_EQ(352, c_.width);
    EXPECT_EQ(288, c_.height);
}

TEST_F(JpegTest, OutputLayoutsComeFromThePlanes) {
    std::vector<uint8_t> frame = jpeg_test::Encode(Photo(160, 120));
    ASSERT_EQ(1, Decode(frame));
    Planes p = Mine();
    std::vector<uint8_t> i420 = Output(kI420, 160 * 120 * 3 / 2);
    EXPECT_EQ(0, std::memcmp(i420.data(), p.y.data(), p.y.size()));
    for (int row = 0; row < 60; ++row) {
        ASSERT_EQ(0, std::memcmp(&i420[19200 + row * 80], &p.cb[row * 2 * 80], 80));
        ASSERT_EQ(0, std::memcmp(&i420[19200 + 4800 + row * 80], &p.cr[row * 2 * 80], 80));
    }
    std::vector<uint8_t> yuy2 = Output(kYuy2, 160 * 120 * 2);
    for (int i : {0, 1, 77, 9599}) {
        EXPECT_EQ(p.y[i * 2], yuy2[i * 4]);
        EXPECT_EQ(p.cb[i], yuy2[i * 4 + 1]);
        EXPECT_EQ(p.y[i * 2 + 1], yuy2[i * 4 + 2]);
        EXPECT_EQ(p.cr[i], yuy2[i * 4 + 3]);
    }
    EXPECT_EQ(p.y, Output(kSubtypeRgb8, 160 * 120));
    EXPECT_EQ(frame, Output(kMjpg, frame.size()));
    std::vector<uint8_t> none = Output(0x12345678, 16);
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), none) << "unknown subtype: nothing written";

    // Too small a buffer drops the frame rather than writing past it.
    std::vector<uint8_t> small(100);
    c_.output = small.data();
    c_.output_length = 100;
    EXPECT_EQ(0, JpegWriteOutput(&c_, kYuy2));

    // RGB24 values, from planes set by hand.
    c_.width = 16;
    c_.height = 2;
    std::memset(c_.luma, 128, 32);
    std::memset(c_.cb, 128, 16);
    std::memset(c_.cr, 128, 16);
    c_.luma[1] = 255;
    c_.cr[0] = 255;
    std::vector<uint8_t> rgb = Output(kSubtypeRgb24, 16 * 2 * 3);
    EXPECT_EQ(255, rgb[5]) << "Y 255, Cr 255: R 255";
    EXPECT_EQ((std::vector<uint8_t>{128, 128, 128}),
              std::vector<uint8_t>(rgb.begin() + 6, rgb.begin() + 9));
}

TEST_F(JpegTest, FlipsAndPackedConversion) {
    std::vector<uint8_t> frame = jpeg_test::Encode(Photo(160, 120));
    ASSERT_EQ(1, Decode(frame));
    Planes p = Mine();
    ASSERT_EQ(1, JpegFlipPlanes(&c_, 1));
    EXPECT_EQ(0, std::memcmp(c_.luma, &p.y[119 * 160], 160));
    EXPECT_EQ(0, std::memcmp(c_.cr + 119 * 80, &p.cr[0], 80));
    ASSERT_EQ(1, JpegFlipPlanes(&c_, 1));
    ASSERT_EQ(1, JpegFlipPlanes(&c_, 2));
    EXPECT_EQ(p.y[159], c_.luma[0]);
    EXPECT_EQ(p.cb[79], c_.cb[0]);
    EXPECT_EQ(0, JpegFlipPlanes(&c_, 3));

    // Packed YUY2 to bottom-up RGB24.
    const uint8_t yuy2[] = {128, 128, 128, 128, /* second row */ 100, 128, 200, 255};
    uint8_t rgb[12];
    Yuy2ToRgb24BottomUp(rgb, yuy2, 2, 2);
    EXPECT_EQ(100, rgb[0]) << "the bottom row first";
    EXPECT_EQ(255, rgb[2]) << "V 255 lifts red (100 + 178)";
    EXPECT_EQ(200 - (127 * 92 >> 7), rgb[4]);
    EXPECT_EQ((std::vector<uint8_t>{128, 128, 128, 128, 128, 128}),
              std::vector<uint8_t>(rgb + 6, rgb + 12));
}

// Every U and V, with luma from black to white, through rows long enough for the vector path and
// with pixels left over for the pair-by-pair tail: each pixel as the conversion defines it.
TEST(Yuy2ToRgb24, EveryChromaPairGivesTheDefinedPixelsOnEveryPath) {
    auto term = [](int a, int b) { return static_cast<int16_t>(a * b) >> 7; };
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (const unsigned width : {514u, 30u}) {
        const unsigned height = 256, pairs = width / 2;
        std::vector<uint8_t> yuy2(width * 2 * height), rgb(width * 3 * height);
        for (unsigned row = 0; row < height; ++row)
            for (unsigned p = 0; p < pairs; ++p) {
                uint8_t* s = &yuy2[(row * pairs + p) * 4];
                s[0] = static_cast<uint8_t>(row + 3 * p);
                s[1] = static_cast<uint8_t>(p % 256 + (width < 256 ? row : 0)); // U
                s[2] = static_cast<uint8_t>(255 - s[0]);
                s[3] = static_cast<uint8_t>(row); // V
            }
        Yuy2ToRgb24BottomUp(rgb.data(), yuy2.data(), width, height);
        int wrong = 0;
        for (unsigned row = 0; row < height; ++row)
            for (unsigned x = 0; x < width; ++x) {
                const uint8_t* s = &yuy2[((height - 1 - row) * pairs + x / 2) * 4];
                const int y = s[(x % 2) * 2], u = s[1] - 128, v = s[3] - 128;
                const int want[3] = {clamp(y + term(u, 227)), clamp(y - term(v, 92) - term(u, 44)),
                                     clamp(y + term(v, 180))};
                for (int c = 0; c < 3; ++c)
                    if (rgb[(row * width + x) * 3 + c] != want[c] && ++wrong <= 5)
                        ADD_FAILURE()
                            << "width " << width << " row " << row << " x " << x << " colour " << c;
            }
        EXPECT_EQ(0, wrong) << "width " << width;
    }
}

// Every blue and red difference, with luma across its range, through rows long enough for the
// vector paths and with pixels left over for the pixel-by-pixel tail: B G R as the decoder
// defines it and Y Cb Y Cr as the planes hold it.
TEST_F(JpegTest, EveryChromaPairOfThePlanesGivesTheDefinedPixelsOnEveryPath) {
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (const unsigned width : {514u, 30u}) {
        const unsigned height = 256, half = width / 2;
        c_.width = static_cast<USHORT>(width);
        c_.height = static_cast<USHORT>(height);
        for (unsigned row = 0; row < height; ++row) {
            for (unsigned x = 0; x < width; ++x)
                c_.luma[row * width + x] = static_cast<uint8_t>(row + 3 * x);
            for (unsigned p = 0; p < half; ++p) {
                c_.cb[row * half + p] = static_cast<uint8_t>(p % 256 + (width < 256 ? row : 0));
                c_.cr[row * half + p] = static_cast<uint8_t>(row);
            }
        }
        const std::vector<uint8_t> rgb = Output(kSubtypeRgb24, width * height * 3);
        const std::vector<uint8_t> yuy2 = Output(kYuy2, width * height * 2);
        int wrong = 0;
        for (unsigned row = 0; row < height; ++row)
            for (unsigned x = 0; x < width; ++x) {
                const size_t at = row * width + x, chroma = row * half + x / 2;
                const int y = c_.luma[at], d = c_.cb[chroma] - 128, e = c_.cr[chroma] - 128;
                const int want[3] = {
                    clamp(y + ((4 * d + 1) * 29032 >> 16)),
                    clamp(y + (4 * e * -11701 >> 16) + ((4 * d - 6) * -5638 >> 16)),
                    clamp(y + ((4 * e + 1) * 22970 >> 16))};
                for (int c = 0; c < 3; ++c)
                    if (rgb[at * 3 + c] != want[c] && ++wrong <= 5)
                        ADD_FAILURE() << "B G R: width " << width << " row " << row << " x " << x
                                      << " colour " << c;
                const int packed[2] = {y, x % 2 ? c_.cr[chroma] : c_.cb[chroma]};
                for (int k = 0; k < 2; ++k)
                    if (yuy2[at * 2 + k] != packed[k] && ++wrong <= 5)
                        ADD_FAILURE() << "YUY2: width " << width << " row " << row << " x " << x;
            }
        EXPECT_EQ(0, wrong) << "width " << width;
    }
}

// The AVX2 transform of a block against the portable one: random blocks of camera-like sizes,
// blocks that push every pixel past black and white, and blocks at the size limit give the same
// bytes; a block past the limit is left to the portable code, untouched.
TEST(IdctAvx2, GivesThePortableTransformsBytesAndLeavesLargerBlocksAlone) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(20261213);
    int32_t coef[64];
    int16_t quant[64];
    int different = 0;
    for (int round = 0; round < 30000; ++round) {
        // A third camera-like (small AC, any DC), a third loud, a third at the limit.
        const int kind = round % 3;
        for (int i = 0; i < 64; ++i) {
            quant[i] = static_cast<int16_t>(1 + random() % (kind == 0 ? 200 : 4000));
            const int32_t range = kind == 0 ? (i == 0 ? 2048 : 64) : 32767;
            coef[i] = static_cast<int32_t>(random() % (2 * range + 1)) - range;
            if (kind == 2) // as large as the lanes take
                while (std::abs(coef[i] * quant[i]) >= usbkm518_idct::kLanesLimit)
                    coef[i] /= 2;
        }
        uint8_t want[64], got[80];
        std::memset(got, 0xEE, sizeof got);
        usbkm518_idct::IdctBlockPortable(coef, quant, want, 8);
        if (kind == 1 && !IdctBlockAvx2(coef, quant, got, 8)) {
            EXPECT_EQ(0xEE, got[0]) << "a refused block is not written";
            continue;
        }
        if (kind != 1) {
            EXPECT_TRUE(IdctBlockAvx2(coef, quant, got, 8)) << "round " << round;
        }
        if (std::memcmp(want, got, 64) != 0 && ++different <= 3)
            ADD_FAILURE() << "round " << round << " gives other bytes";
        EXPECT_EQ(0xEE, got[64]) << "nothing past the block";
    }
    EXPECT_EQ(0, different);
    coef[0] = usbkm518_idct::kLanesLimit;
    quant[0] = 1;
    EXPECT_FALSE(IdctBlockAvx2(coef, quant, nullptr, 8)) << "past the limit";
}

TEST_F(JpegTest, MutatedFramesNeverReachOutsideTheirBuffers) {
    std::vector<uint8_t> good = jpeg_test::Encode(Photo(320, 240), {});
    std::mt19937 random(20261212);
    std::vector<uint8_t> out(320 * 240 * 3);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> frame = good;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at =
                random() % (round % 3 == 0 ? std::min<size_t>(frame.size(), 700) : frame.size());
            switch (random() % 3) {
            case 0:
                frame[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                frame.erase(frame.begin() + static_cast<long>(at));
                break;
            default:
                frame.resize(at + 1);
                break;
            }
        }
        c_.input = frame.data();
        c_.input_length = static_cast<ULONG>(frame.size());
        if (!JpegParseMarkers(&c_))
            continue;
        JpegDecodeFrame(&c_);
        ScaleDecodedFrame(&c_, 320, 240);
        c_.output = out.data();
        c_.output_length = static_cast<ULONG>(out.size());
        JpegWriteOutput(&c_, kSubtypeRgb24);
        JpegWriteOutput(&c_, kI420);
    }
    EXPECT_EQ(1, Decode(good));
}

TEST_F(JpegTest, AllocationFailureIsReportedAndFreedWhole) {
    JpegDecoderFree(&c_);
    for (int nth : {1, 5, 12, 14, 15}) {
        SCOPED_TRACE(nth);
        kernel_host::FailPoolAllocation(nth, 0x206D6457);
        EXPECT_EQ(0, JpegDecoderInit(&c_));
        kernel_host::FailPoolAllocation(0);
        JpegDecoderFree(&c_);
    }
    ASSERT_EQ(1, JpegDecoderInit(&c_));
}

} // namespace
