#include "jpeg/jpeg_decoder.h"

#include "framework/usbcam.h"
#include "image/image_library.h"
#include "jpeg/idct8.h"

#include <array>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr UCHAR kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Default quantisation, zig-zag order.
constexpr UCHAR kDefaultLuma[64] = {30,  21,  23,  26,  23,  19,  30,  26,  24,  26,  34,  32,  30,
                                    36,  45,  75,  49,  45,  41,  41,  45,  92,  66,  69,  54,  75,
                                    109, 96,  114, 113, 107, 96,  105, 103, 120, 135, 173, 146, 120,
                                    128, 163, 129, 103, 105, 150, 204, 152, 163, 178, 184, 193, 195,
                                    193, 116, 144, 212, 227, 210, 188, 225, 173, 189, 193, 186};

// The four tables of the standard's Annex K as one table segment body.
constexpr UCHAR kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr UCHAR kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr UCHAR kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr UCHAR kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr UCHAR kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr UCHAR kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr ULONG kDefaultDhtBytes = 416;

void DefaultDht(UCHAR* body) {
    UCHAR* p = body;
    auto put = [&p](UCHAR id, const UCHAR* bits, const UCHAR* values, int count) {
        *p++ = id;
        std::memcpy(p, bits, 16);
        p += 16;
        for (int i = 0; i < count; ++i)
            *p++ = values ? values[i] : static_cast<UCHAR>(i);
    };
    put(0x00, kDcLumaBits, nullptr, 12);
    put(0x10, kAcLumaBits, kAcLumaValues, 162);
    put(0x01, kDcChromaBits, nullptr, 12);
    put(0x11, kAcChromaBits, kAcChromaValues, 162);
}

// AAN scale factors in Q14: 16384 x s(u) x s(v), s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
const int32_t* Prescale() {
    static const auto table = [] {
        struct T {
            int32_t v[64];
        } t{};
        const double pi = 3.14159265358979323846;
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) {
                double su = u ? std::sqrt(2.0) * std::cos(u * pi / 16) : 1.0;
                double sv = v ? std::sqrt(2.0) * std::cos(v * pi / 16) : 1.0;
                t.v[u * 8 + v] = static_cast<int32_t>(std::lround(16384.0 * su * sv));
            }
        return t;
    }();
    return table.v;
}

void ScaleQuantTable(const UCHAR zigzag[64], SHORT out[64]) {
    const int32_t* prescale = Prescale();
    for (int k = 0; k < 64; ++k) {
        int i = kNaturalOrder[k];
        out[i] = static_cast<SHORT>((zigzag[k] * prescale[i]) >> 12);
    }
}

PVOID Allocate(ULONG bytes) {
    return ExAllocatePoolWithTag(NonPagedPool, bytes, kUsbCamPoolTag);
}

void FreeTree(JpegHuffmanNode* node) {
    if (!node)
        return;
    FreeTree(node->child[0]);
    FreeTree(node->child[1]);
    ExFreePool(node);
}

JpegHuffmanNode* NewNode() {
    auto* n = static_cast<JpegHuffmanNode*>(Allocate(sizeof(JpegHuffmanNode)));
    if (n) {
        n->child[0] = n->child[1] = nullptr;
        n->symbol = 0;
    }
    return n;
}

// Builds one table from its 16 counts and symbols; false for an impossible code set or no
// memory for its root.
bool BuildHuffmanTable(JpegHuffmanTable* t, const UCHAR counts[16], const UCHAR* symbols, int l) {
    // Check first that the counts describe a real prefix code.
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        code += counts[len - 1];
        if (code > (1u << len))
            return false;
        code <<= 1;
    }
    FreeTree(t->root);
    t->root = NewNode();
    t->built = FALSE;
    std::memset(t->symbol, 0xFF, sizeof t->symbol);
    std::memset(t->length, 0xFF, sizeof t->length);
    if (!t->root)
        return false;
    code = 0;
    int index = 0;
    bool complete = true;
    for (int len = 1; len <= 16; ++len) {
        for (int n = 0; n < counts[len - 1]; ++n, ++code, ++index) {
            const UCHAR symbol = symbols[index];
            JpegHuffmanNode* node = t->root;
            for (int bit = len - 1; bit >= 0 && complete; --bit) {
                int b = (code >> bit) & 1;
                if (!node->child[b] && !(node->child[b] = NewNode()))
                    complete = false; // the table stays as far as it was built
                else
                    node = node->child[b];
            }
            if (!complete)
                break;
            node->symbol = symbol;
            if (len <= l) {
                uint32_t first = code << (l - len);
                for (uint32_t k = 0; k < (1u << (l - len)); ++k) {
                    t->symbol[first + k] = symbol;
                    t->length[first + k] = static_cast<UCHAR>(len);
                }
            }
        }
        code <<= 1;
        if (!complete)
            break;
    }
    t->built = TRUE;
    return true;
}

enum class Marker { Other, Soi, Eoi, Sos, Error };

uint64_t Fingerprint(const UCHAR* p, ULONG n) {
    uint64_t h = 1469598103934665603ull;
    for (ULONG i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h ^ n;
}

Marker HandleDht(JpegDecoderContext* c, const UCHAR* body, ULONG length) {
    if (length == 0)
        return Marker::Error;
    ULONG at = 0;
    while (at < length) {
        const UCHAR id = body[at];
        int slot, l;
        switch (id) {
        case 0x00:
            slot = 0;
            l = 4;
            break;
        case 0x01:
            slot = 1;
            l = 4;
            break;
        case 0x10:
            slot = 2;
            l = 8;
            break;
        case 0x11:
            slot = 3;
            l = 8;
            break;
        default:
            return Marker::Error;
        }
        if (at + 17 > length)
            return Marker::Error;
        const UCHAR* counts = body + at + 1;
        ULONG total = 0;
        for (int i = 0; i < 16; ++i)
            total += counts[i];
        if (total > 256 || at + 17 + total > length)
            return Marker::Error;
        JpegHuffmanTable& table = c->huffman[slot];
        const uint64_t print = Fingerprint(body + at, 17 + total);
        // The tables of the last good frame stay while the frame repeats them.
        if (!(c->tables_ready && table.built && table.fingerprint == print)) {
            if (!BuildHuffmanTable(&table, counts, body + at + 17, l))
                return Marker::Error;
            table.fingerprint = print;
        }
        at += 17 + total;
    }
    return Marker::Other;
}

void HandleDqt(JpegDecoderContext* c, const UCHAR* body, ULONG length) {
    if (length < 65 || body[0] != 0x00)
        return;
    ScaleQuantTable(body + 1, c->quant_luma);
    c->table0 = TRUE;
    if (length >= 130 && body[65] == 0x01) {
        ScaleQuantTable(body + 66, c->quant_chroma);
        c->table1 = TRUE;
    }
}

void SetGeometry(JpegDecoderContext* c, USHORT width, USHORT height) {
    c->width = width;
    c->height = height;
    c->mcus_per_row = static_cast<USHORT>(width / 16);
    c->mcu_rows = (height + 7u) / 8u;
    c->mcu_count = c->mcus_per_row * c->mcu_rows;
    c->pixel_count = static_cast<ULONG>(width) * height;
    c->chroma_band_step = width * 4u;
    c->luma_band_step = width * 8u;
}

Marker HandleSof(JpegDecoderContext* c, const UCHAR* body, ULONG length) {
    if (length < 6)
        return Marker::Error;
    const USHORT height = static_cast<USHORT>(body[1] << 8 | body[2]);
    const USHORT width = static_cast<USHORT>(body[3] << 8 | body[4]);
    // Whole MCU rows must fit the planes, and rows must hold whole MCUs.
    const ULONG rows = (height + 7u) / 8u * 8u;
    if (width == 0 || height == 0 || width % 16 != 0 || body[5] == 0 ||
        static_cast<ULONG>(width) * rows > kJpegLumaPlaneBytes ||
        static_cast<ULONG>(width / 2) * rows > kJpegChromaPlaneBytes)
        return Marker::Error;
    c->precision = body[0];
    c->frame_height = height;
    c->frame_width = width;
    c->components = body[5];
    SetGeometry(c, width, height);
    c->frame_header = TRUE;
    return Marker::Other;
}

// --- entropy decoding ---------------------------------------------------------------------------

struct BitReader {
    const UCHAR* data;
    ULONG length;
    ULONG pos;
    uint32_t acc;
    int bits;

    void Fill() {
        while (bits <= 24) {
            UCHAR byte = pos < length ? data[pos++] : 0;
            if (byte == 0xFF && pos < length && data[pos] == 0x00)
                ++pos;
            acc |= static_cast<uint32_t>(byte) << (24 - bits);
            bits += 8;
        }
    }
    uint32_t Peek(int n) {
        Fill();
        return acc >> (32 - n);
    }
    void Consume(int n) {
        acc <<= n;
        bits -= n;
    }
    uint32_t Get(int n) {
        uint32_t v = Peek(n);
        Consume(n);
        return v;
    }
};

int DecodeSymbol(BitReader& r, const JpegHuffmanTable& t, int l) {
    uint32_t look = r.Peek(l);
    if (t.length[look] != 0xFF) {
        r.Consume(t.length[look]);
        return t.symbol[look];
    }
    const JpegHuffmanNode* node = t.root;
    if (!node)
        return 0;
    for (int depth = 0; depth < 16; ++depth) {
        const JpegHuffmanNode* next = node->child[r.Peek(1)];
        if (!next)
            break;
        r.Consume(1);
        node = next;
    }
    return node->symbol;
}

// Coefficients in natural order; false never: a bad block just ends early.
void DecodeBlock(JpegDecoderContext* c, BitReader& r, const JpegHuffmanTable& dc,
                 const JpegHuffmanTable& ac, SHORT* predictor, int32_t coef[64]) {
    std::memset(coef, 0, 64 * sizeof(int32_t));
    int s = DecodeSymbol(r, dc, 4);
    if (s > 11) {
        coef[0] = *predictor;
        return;
    }
    if (s > 0)
        *predictor = static_cast<SHORT>(*predictor + c->extend[s][r.Get(s)]);
    coef[0] = *predictor;
    for (int k = 1; k <= 63;) {
        int symbol = DecodeSymbol(r, ac, 8);
        if (symbol == 0)
            break;
        if (symbol == 0xF0) {
            k += 16;
            continue;
        }
        k += symbol >> 4;
        int size = symbol & 15;
        if (k > 63 || size > 11)
            break;
        coef[kNaturalOrder[k]] = size ? c->extend[size][r.Get(size)] : 0;
        ++k;
    }
}

} // namespace

// 64-bit, so that corrupt coefficients cannot overflow.
void usbkm518_idct::IdctBlockPortable(const int32_t coef[64], const int16_t quant[64], uint8_t* out,
                                      uint32_t stride) {
    int64_t work[64];
    for (int i = 0; i < 64; ++i)
        work[i] = static_cast<int64_t>(coef[i]) * quant[i];
    auto mul = [](int64_t v, int64_t m) { return (v * 4 * m) >> 16; };
    for (int col = 0; col < 8; ++col) {
        int64_t column[8];
        for (int k = 0; k < 8; ++k)
            column[k] = work[k * 8 + col];
        Idct8(column, mul);
        for (int k = 0; k < 8; ++k)
            work[k * 8 + col] = column[k];
    }
    for (int row = 0; row < 8; ++row) {
        Idct8(work + row * 8, mul);
        for (int col = 0; col < 8; ++col) {
            int64_t v = (work[row * 8 + col] >> 5) + 128;
            out[row * stride + col] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

namespace {

// What the processor offers beyond the x86-64 base, asked once.
bool HasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
#else
    return false;
#endif
}

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// With AVX2 eight columns or rows at a time where the coefficients allow it, with the same bits.
void IdctBlock(const int32_t coef[64], const SHORT quant[64], PUCHAR out, ULONG stride) {
#if defined(__x86_64__) || defined(__i386__)
    if (HasAvx2() && IdctBlockAvx2(coef, quant, out, stride))
        return;
#endif
    usbkm518_idct::IdctBlockPortable(coef, quant, out, stride);
}

// --- planes -------------------------------------------------------------------------------------

// Eight averaged rows spread over the plane: R rows become R + 8.
void InsertRows(const UCHAR* plane, PUCHAR out, ULONG width, ULONG rows) {
    const ULONG s = rows / 8;
    ULONG src = 0, dst = 0;
    auto copy = [&](ULONG n) {
        std::memcpy(out + dst * width, plane + src * width, n * width);
        src += n;
        dst += n;
    };
    auto insert = [&] {
        const UCHAR* above = plane + (src ? src - 1 : 0) * width;
        const UCHAR* below = plane + (src < rows ? src : rows - 1) * width;
        for (ULONG x = 0; x < width; ++x)
            out[dst * width + x] = static_cast<UCHAR>((above[x] + below[x]) / 2);
        ++dst;
    };
    copy(s / 2);
    for (int i = 0; i < 7; ++i) {
        insert();
        copy(s);
    }
    insert();
    copy(rows - src);
}

bool ResizePlane(JpegDecoderContext* c, PUCHAR plane, int32_t width, int32_t height,
                 int32_t out_width, int32_t out_height, double x_factor, double y_factor) {
    const ImageSize size{width, height};
    const ImageRect roi{0, 0, width, height};
    const ImageSize out{out_width, out_height};
    if (ippiResize_8u_C1R(plane, size, width, roi, c->scratch, out_width, out, x_factor, y_factor,
                          IPPI_INTER_LINEAR) != ippStsNoErr)
        return false;
    // A factor rounded below the exact ratio writes one column or row short: repeat the last.
    const auto written = static_cast<int32_t>(width * x_factor + 0.0000001);
    for (int32_t y = 0; y < out_height; ++y) {
        PUCHAR row = c->scratch + static_cast<size_t>(y) * out_width;
        for (int32_t x = written > 0 ? written : 1; x < out_width; ++x)
            row[x] = row[x - 1];
    }
    const size_t row_bytes = static_cast<size_t>(out_width);
    std::memcpy(plane, c->scratch, row_bytes * (out_height - 1));
    if (out_height > 1)
        std::memcpy(plane + row_bytes * (out_height - 1), c->scratch + row_bytes * (out_height - 2),
                    row_bytes);
    else
        std::memcpy(plane, c->scratch, row_bytes);
    return true;
}

struct AllowedSize {
    USHORT w, h;
};
constexpr AllowedSize kAllowedSizes[16] = {{1600, 1200}, {1440, 900}, {1280, 1024}, {1280, 960},
                                           {1024, 768},  {800, 600},  {640, 480},   {352, 288},
                                           {320, 240},   {176, 144},  {160, 120},   {720, 486},
                                           {720, 487},   {1280, 800}, {2272, 1704}, {720, 576}};

constexpr uint32_t kI420 = 0x30323449;
constexpr uint32_t kYuy2 = 0x32595559;
constexpr uint32_t kMjpg = 0x47504A4D;

UCHAR Clamp(int32_t v) {
    return static_cast<UCHAR>(v < 0 ? 0 : v > 255 ? 255 : v);
}

int32_t Hi(int32_t x) {
    return x >> 16; // floor(x / 65536)
}

// Pixels [x, width) of one row of the planes (one blue and red difference for two pixels) as
// B G R, pixel by pixel.
void PlanesRowToRgb24(PUCHAR out, const UCHAR* luma, const UCHAR* cb, const UCHAR* cr, ULONG x,
                      ULONG width) {
    for (out += 3 * x; x < width; ++x) {
        const int32_t y = luma[x];
        const int32_t d = cb[x / 2] - 128;
        const int32_t e = cr[x / 2] - 128;
        *out++ = Clamp(y + Hi((4 * d + 1) * 29032));
        *out++ = Clamp(y + Hi(4 * e * -11701) + Hi((4 * d - 6) * -5638));
        *out++ = Clamp(y + Hi((4 * e + 1) * 22970));
    }
}

// One row of the planes as Y Cb Y Cr from pixel x on.
void PlanesRowToYuy2(PUCHAR out, const UCHAR* luma, const UCHAR* cb, const UCHAR* cr, ULONG x,
                     ULONG width) {
#if defined(__x86_64__) || defined(__i386__)
    for (; x + 16 <= width; x += 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        const __m128i chroma =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(y, chroma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16),
                         _mm_unpackhi_epi8(y, chroma));
    }
#endif
    for (out += 2 * x; x < width; x += 2) {
        *out++ = luma[x];
        *out++ = cb[x / 2];
        *out++ = luma[x + 1];
        *out++ = cr[x / 2];
    }
}

int32_t Yuy2Term(int32_t a, int32_t b) {
    return static_cast<int16_t>(a * b) >> 7;
}

// Pixels [x, width) of one row, pair by pair.
void Yuy2RowToRgb24(PUCHAR d, const UCHAR* s, ULONG x, ULONG width) {
    for (; x < width; x += 2, s += 4) {
        const int32_t u = s[1] - 128, v = s[3] - 128;
        const int32_t r = Yuy2Term(v, 180), g = Yuy2Term(v, 92) + Yuy2Term(u, 44),
                      b = Yuy2Term(u, 227);
        for (int k = 0; k < 2 && x + k < width; ++k) {
            const int32_t y = s[k * 2];
            *d++ = Clamp(y + b);
            *d++ = Clamp(y - g);
            *d++ = Clamp(y + r);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Byte masks that lay the blue, green and red of sixteen pixels out as 48 bytes of B G R:
// mask[o][c] takes from colour c's register what output register o needs. A row loads them into
// registers once.
struct Rgb24Masks {
    __m128i mask[3][3];
    __attribute__((target("ssse3"))) Rgb24Masks() {
        using Table = std::array<std::array<std::array<signed char, 16>, 3>, 3>;
        static const Table table = [] {
            Table t{};
            for (int out = 0; out < 48; ++out)
                for (int c = 0; c < 3; ++c)
                    t[out / 16][c][out % 16] = out % 3 == c ? static_cast<signed char>(out / 3)
                                                            : static_cast<signed char>(-1);
            return t;
        }();
        for (int o = 0; o < 3; ++o)
            for (int c = 0; c < 3; ++c)
                mask[o][c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table[o][c].data()));
    }
    // Sixteen pixels' blue, green and red bytes written out as B G R.
    __attribute__((target("ssse3"))) void Store(PUCHAR d, const __m128i colour[3]) const {
        for (int o = 0; o < 3; ++o) {
            __m128i bytes = _mm_setzero_si128();
            for (int c = 0; c < 3; ++c)
                bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(colour[c], mask[o][c]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * o), bytes);
        }
    }
};

// The portable row's 16-bit products, shifts and clamps, eight pixels to a register: the same bits.
inline __m128i Yuy2TermSse(__m128i a, short b) {
    return _mm_srai_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(b)), 7);
}

// Sixteen pixels a step; what is left of the row goes pair by pair.
__attribute__((target("ssse3"))) void Yuy2RowToRgb24Ssse3(PUCHAR d, const UCHAR* s, ULONG width) {
    const Rgb24Masks masks;
    const __m128i low = _mm_set1_epi16(0x00FF), bias = _mm_set1_epi16(128);
    ULONG x = 0;
    for (; x + 16 <= width; x += 16, s += 32, d += 48) {
        __m128i half[2][3];
        for (int h = 0; h < 2; ++h) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * h));
            const __m128i y = _mm_and_si128(in, low);
            const __m128i uv = _mm_sub_epi16(_mm_srli_epi16(in, 8), bias);
            const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xA0), 0xA0);
            const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xF5), 0xF5);
            half[h][0] = _mm_add_epi16(y, Yuy2TermSse(u, 227));
            half[h][1] = _mm_sub_epi16(y, _mm_add_epi16(Yuy2TermSse(v, 92), Yuy2TermSse(u, 44)));
            half[h][2] = _mm_add_epi16(y, Yuy2TermSse(v, 180));
        }
        __m128i colour[3];
        for (int c = 0; c < 3; ++c)
            colour[c] = _mm_packus_epi16(half[0][c], half[1][c]);
        masks.Store(d, colour);
    }
    Yuy2RowToRgb24(d, s, x, width);
}

// Sixteen pixels a step with the pixel-by-pixel row's products: each term is the high half of a
// 16-bit product (floor(a * b / 65536)), as the row takes it from the 32-bit one.
__attribute__((target("ssse3"))) void PlanesRowToRgb24Ssse3(PUCHAR out, const UCHAR* luma,
                                                            const UCHAR* cb, const UCHAR* cr,
                                                            ULONG width) {
    const Rgb24Masks masks;
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
    ULONG x = 0;
    for (; x + 16 <= width; x += 16) {
        auto differences = [&](const UCHAR* plane) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + x / 2));
            return _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), bias), 2);
        };
        const __m128i d4 = differences(cb), e4 = differences(cr);
        const __m128i term[3] = {_mm_mulhi_epi16(_mm_add_epi16(d4, one), _mm_set1_epi16(29032)),
                                 _mm_add_epi16(_mm_mulhi_epi16(e4, _mm_set1_epi16(-11701)),
                                               _mm_mulhi_epi16(_mm_sub_epi16(d4, _mm_set1_epi16(6)),
                                                               _mm_set1_epi16(-5638))),
                                 _mm_mulhi_epi16(_mm_add_epi16(e4, one), _mm_set1_epi16(22970))};
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        const __m128i y_low = _mm_unpacklo_epi8(y, zero), y_high = _mm_unpackhi_epi8(y, zero);
        __m128i colour[3];
        for (int c = 0; c < 3; ++c)
            colour[c] =
                _mm_packus_epi16(_mm_add_epi16(y_low, _mm_unpacklo_epi16(term[c], term[c])),
                                 _mm_add_epi16(y_high, _mm_unpackhi_epi16(term[c], term[c])));
        masks.Store(out + 3 * x, colour);
    }
    PlanesRowToRgb24(out, luma, cb, cr, x, width);
}
#endif

} // namespace

int JpegDecoderInit(JpegDecoderContext* c) {
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    for (int s = 1; s <= 11; ++s) {
        c->extend[s] = static_cast<SHORT*>(Allocate((1u << s) * sizeof(SHORT)));
        if (!c->extend[s])
            return 0;
        for (int k = 0; k < (1 << s); ++k)
            c->extend[s][k] = static_cast<SHORT>((k >> (s - 1)) & 1 ? k : k - ((1 << s) - 1));
    }
    c->luma = static_cast<PUCHAR>(Allocate(kJpegLumaPlaneBytes));
    c->cb = static_cast<PUCHAR>(Allocate(kJpegChromaPlaneBytes));
    c->cr = static_cast<PUCHAR>(Allocate(kJpegChromaPlaneBytes));
    c->scratch = static_cast<PUCHAR>(Allocate(kJpegLumaPlaneBytes));
    if (!c->luma || !c->cb || !c->cr || !c->scratch)
        return 0;
    UCHAR dht[kDefaultDhtBytes];
    DefaultDht(dht);
    if (HandleDht(c, dht, sizeof dht) != Marker::Other)
        return 0;
    ScaleQuantTable(kDefaultLuma, c->default_luma);
    UCHAR chroma[64];
    const UCHAR head[14] = {32, 34, 34, 45, 39, 45, 88, 49, 49, 88, 186, 124, 104, 124};
    std::memcpy(chroma, head, sizeof head);
    std::memset(chroma + sizeof head, 186, 64 - sizeof head);
    ScaleQuantTable(chroma, c->default_chroma);
    std::memcpy(c->quant_luma, c->default_luma, sizeof c->quant_luma);
    std::memcpy(c->quant_chroma, c->default_chroma, sizeof c->quant_chroma);
    c->precision = 8;
    c->components = 3;
    SetGeometry(c, 1280, 1024);
    c->tables_ready = FALSE;
    return 1;
}

void JpegDecoderFree(JpegDecoderContext* c) {
    for (int s = 1; s <= 11; ++s) {
        if (c->extend[s])
            ExFreePool(c->extend[s]);
        c->extend[s] = nullptr;
    }
    c->tables_ready = FALSE;
    for (JpegHuffmanTable& t : c->huffman) {
        FreeTree(t.root);
        t.root = nullptr;
        t.built = FALSE;
    }
    c->input = nullptr;
    for (PUCHAR* plane : {&c->luma, &c->cb, &c->cr, &c->scratch}) {
        if (*plane)
            ExFreePool(*plane);
        *plane = nullptr;
    }
}

int JpegParseMarkers(JpegDecoderContext* c) {
    const UCHAR* in = c->input;
    const ULONG n = c->input_length;
    auto fail = [c] {
        c->tables_ready = FALSE;
        return 0;
    };
    if (!in)
        return fail();
    ULONG pos = 0;
    while (pos < n) {
        if (in[pos] != 0xFF) {
            ++pos;
            continue;
        }
        if (pos > kJpegSosLimit)
            return fail();
        while (pos < n && in[pos] == 0xFF)
            ++pos;
        if (pos >= n)
            break;
        const UCHAR code = in[pos++];
        if (code == 0x00 || (code >= 0xD0 && code <= 0xD7) || code == 0x01)
            continue; // no segment follows
        if (code == 0xD8) {
            c->table0 = c->table1 = c->frame_header = c->scan_header = FALSE;
            continue;
        }
        if (code == 0xD9)
            return fail();
        // Every other marker has a length: the walk steps over its segment whole, so table
        // bytes are never taken for markers.
        if (pos + 2 > n)
            return fail();
        const ULONG length = static_cast<ULONG>(in[pos] << 8 | in[pos + 1]);
        if (length < 2 || pos + length > n)
            return fail();
        const UCHAR* body = in + pos + 2;
        const ULONG body_length = length - 2;
        Marker result = Marker::Other;
        switch (code) {
        case 0xC0:
            result = HandleSof(c, body, body_length);
            break;
        case 0xC4:
            result = HandleDht(c, body, body_length);
            break;
        case 0xDB:
            HandleDqt(c, body, body_length);
            break;
        case 0xDA:
            c->scan_header = TRUE;
            result = c->frame_header ? Marker::Sos : Marker::Error;
            break;
        default:
            break;
        }
        if (result == Marker::Error)
            return fail();
        pos += length;
        if (result == Marker::Sos) {
            c->entropy_offset = pos;
            c->tables_ready = TRUE;
            return 1;
        }
    }
    return fail();
}

int JpegDecodeFrame(JpegDecoderContext* c) {
    if (!c->input || !c->frame_header)
        return 1;
    c->dc_luma = c->dc_cb = c->dc_cr = 0;
    BitReader r{c->input + c->entropy_offset,
                c->entropy_offset < c->input_length ? c->input_length - c->entropy_offset : 0, 0, 0,
                0};
    const ULONG w = c->width, half = w / 2;
    int32_t coef[64];
    for (ULONG row = 0; row < c->mcu_rows; ++row) {
        PUCHAR luma = c->luma + row * 8 * w;
        PUCHAR cb = c->cb + row * 8 * half;
        PUCHAR cr = c->cr + row * 8 * half;
        for (ULONG m = 0; m < c->mcus_per_row; ++m) {
            DecodeBlock(c, r, c->huffman[0], c->huffman[2], &c->dc_luma, coef);
            IdctBlock(coef, c->quant_luma, luma + 16 * m, w);
            DecodeBlock(c, r, c->huffman[0], c->huffman[2], &c->dc_luma, coef);
            IdctBlock(coef, c->quant_luma, luma + 16 * m + 8, w);
            if (c->components == 3) {
                DecodeBlock(c, r, c->huffman[1], c->huffman[3], &c->dc_cb, coef);
                IdctBlock(coef, c->quant_chroma, cb + 8 * m, half);
                DecodeBlock(c, r, c->huffman[1], c->huffman[3], &c->dc_cr, coef);
                IdctBlock(coef, c->quant_chroma, cr + 8 * m, half);
            } else {
                for (int y = 0; y < 8; ++y) {
                    std::memset(cb + y * half + 8 * m, 128, 8);
                    std::memset(cr + y * half + 8 * m, 128, 8);
                }
            }
        }
    }
    return 1;
}

int ScaleDecodedFrame(JpegDecoderContext* c, ULONG width, ULONG height) {
    if (width == c->width && height == c->height)
        return 1;
    bool allowed = false;
    for (const AllowedSize& s : kAllowedSizes)
        allowed = allowed || (s.w == width && s.h == height);
    // The planes hold 1280 x 1024 and a little more: larger requests cannot be served.
    if (!allowed || width * height > kJpegLumaPlaneBytes)
        return 0;
    const ULONG w = c->width, h = c->height;
    if ((w == 320 && h == 232) || (w == 640 && h == 472)) {
        InsertRows(c->luma, c->scratch, w, h);
        std::memcpy(c->luma, c->scratch, w * (h + 8));
        for (PUCHAR plane : {c->cb, c->cr}) {
            InsertRows(plane, c->scratch, w / 2, h);
            std::memcpy(plane, c->scratch, (w / 2) * (h + 8));
        }
        SetGeometry(c, static_cast<USHORT>(w), static_cast<USHORT>(h + 8));
    } else if (w == 640 && h == 488) {
        SetGeometry(c, 640, 480); // the first 480 rows, in place
    }
    if (width == c->width && height == c->height)
        return 1;

    const auto sw = static_cast<int32_t>(c->width), sh = static_cast<int32_t>(c->height);
    const auto dw = static_cast<int32_t>(width), dh = static_cast<int32_t>(height);
    const double x_factor = static_cast<float>(static_cast<double>(dw) / sw);
    if (!ResizePlane(c, c->luma, sw, sh, dw, dh, x_factor, static_cast<double>(dh) / sh))
        return 0;
    const double y_chroma = static_cast<float>(static_cast<double>(dh / 2) / (sh / 2));
    for (PUCHAR plane : {c->cb, c->cr})
        if (!ResizePlane(c, plane, sw, sh / 2, dw, dh / 2, x_factor, y_chroma))
            return 0;
    SetGeometry(c, static_cast<USHORT>(width), static_cast<USHORT>(height));
    return 1;
}

int JpegWriteOutput(JpegDecoderContext* c, uint32_t subtype) {
    const ULONG w = c->width, h = c->height, half = w / 2;
    ULONG needed = 0;
    switch (subtype) {
    case kI420:
        needed = w * h + 2 * half * (h / 2);
        break;
    case kYuy2:
        needed = 2 * w * h;
        break;
    case kMjpg:
        needed = c->input_length;
        break;
    case kSubtypeRgb8:
        needed = w * h;
        break;
    case kSubtypeRgb24:
        needed = 3 * w * h;
        break;
    default:
        return 1;
    }
    if (!c->output || c->output_length < needed || (subtype == kMjpg && !c->input))
        return 0;
    PUCHAR out = c->output;
    switch (subtype) {
    case kI420:
        std::memcpy(out, c->luma, w * h);
        out += w * h;
        for (PUCHAR plane : {c->cb, c->cr})
            for (ULONG y = 0; y < (h / 2) * 2; y += 2, out += half)
                std::memcpy(out, plane + y * half, half);
        break;
    case kYuy2:
        for (ULONG y = 0; y < h; ++y)
            PlanesRowToYuy2(out + y * 2 * w, c->luma + y * w, c->cb + y * half, c->cr + y * half, 0,
                            w);
        break;
    case kMjpg:
        std::memcpy(out, c->input, c->input_length);
        break;
    case kSubtypeRgb8:
        std::memcpy(out, c->luma, w * h);
        break;
    default: { // RGB24, top-down, B G R
        const bool ssse3 = HasSsse3();
        for (ULONG y = 0; y < h; ++y) {
            PUCHAR row = out + y * 3 * w;
            const UCHAR *luma = c->luma + y * w, *cb = c->cb + y * half, *cr = c->cr + y * half;
#if defined(__x86_64__) || defined(__i386__)
            if (ssse3) {
                PlanesRowToRgb24Ssse3(row, luma, cb, cr, w);
                continue;
            }
#endif
            PlanesRowToRgb24(row, luma, cb, cr, 0, w);
        }
        break;
    }
    }
    return 1;
}

int JpegFlipPlanes(JpegDecoderContext* c, int kind) {
    if (kind != 1 && kind != 2)
        return 0;
    const ULONG h = c->height;
    struct Plane {
        PUCHAR data;
        ULONG width;
    };
    for (Plane p :
         {Plane{c->luma, c->width}, Plane{c->cb, c->width / 2u}, Plane{c->cr, c->width / 2u}}) {
        if (kind == 1) {
            for (ULONG y = 0; y < h / 2; ++y) {
                PUCHAR a = p.data + y * p.width, b = p.data + (h - 1 - y) * p.width;
                std::memcpy(c->scratch, a, p.width);
                std::memcpy(a, b, p.width);
                std::memcpy(b, c->scratch, p.width);
            }
        } else {
            for (ULONG y = 0; y < h; ++y) {
                PUCHAR row = p.data + y * p.width;
                for (ULONG x = 0; x < p.width / 2; ++x) {
                    UCHAR t = row[x];
                    row[x] = row[p.width - 1 - x];
                    row[p.width - 1 - x] = t;
                }
            }
        }
    }
    return 1;
}

void Yuy2ToRgb24BottomUp(PUCHAR destination, const UCHAR* source, ULONG width, ULONG height) {
    const bool ssse3 = HasSsse3();
    for (ULONG row = 0; row < height; ++row) {
        const UCHAR* s = source + (height - 1 - row) * width * 2;
        PUCHAR d = destination + row * width * 3;
#if defined(__x86_64__) || defined(__i386__)
        if (ssse3) {
            Yuy2RowToRgb24Ssse3(d, s, width);
            continue;
        }
#endif
        Yuy2RowToRgb24(d, s, 0, width);
    }
}
