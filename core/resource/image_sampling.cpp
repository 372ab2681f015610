#include "pixel_layout.h"

#include <crvresource/image.h>

#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Vudaviz {

namespace {

// Bytes of one pixel in the formats that store every pixel whole and alone; 0 for the others.
size_t packed_bytes(ColorFormat format) {
    switch (format) {
    case FORMAT_GRAYSCALE:
        return 1;
    case FORMAT_GRAYSCALE_16:
        return 2;
    case FORMAT_RGB24:
    case FORMAT_VWX:
    case FORMAT_IYU2:
        return 3;
    case FORMAT_RGB32:
        return 4;
    default:
        return 0;
    }
}

// Truncating division by a fixed divisor through one multiplication. With m = ceil(2^40 / d)
// the quotient of n * m >> 40 is exact while n * d < 2^40, which holds for sums of bytes over
// blocks of fewer than 65536 pixels; larger blocks divide plainly.
class ExactDivider {
public:
    explicit ExactDivider(uint32_t d)
        : _d(d), _m(((uint64_t(1) << 40) + d - 1) / d), _fast(d < 65536) {}
    uint32_t operator()(uint32_t n) const {
        return _fast ? static_cast<uint32_t>((uint64_t(n) * _m) >> 40) : n / _d;
    }

private:
    uint32_t _d;
    uint64_t _m;
    bool _fast;
};

// Adds a row of bytes to the column sums; the buffers never overlap.
void add_row(const unsigned char* __restrict row, uint32_t* __restrict columns, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        columns[i] += row[i];
    }
}

// Sums fx neighbouring columns per component into sums (tw * n of them); N and FX are the
// number of components and the factor when known at compile time (0: given as n and fx).
template <size_t N, size_t FX = 0>
void sum_columns(const uint32_t* __restrict columns, size_t tw, size_t fx,
                 uint32_t* __restrict sums, size_t n = N) {
    if constexpr (N != 0) {
        n = N;
    }
    if constexpr (FX != 0) {
        fx = FX;
    }
    for (size_t tx = 0; tx < tw; ++tx, columns += fx * n, sums += n) {
        for (size_t k = 0; k < n; ++k) {
            uint32_t sum = 0;
            for (size_t i = 0; i < fx; ++i) {
                sum += columns[i * n + k];
            }
            sums[k] = sum;
        }
    }
}

// The truncated means of a row of sums, in one pass that the compiler can vectorise.
void write_means(const uint32_t* __restrict sums, size_t count, const ExactDivider& divide,
                 unsigned char* __restrict out) {
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(divide(sums[i]));
    }
}

// Two rows of 3-byte pixels reduced by 2 x 2 blocks into tw pixels (the camera road at 640 x
// 480): a block's mean is its sum shifted right by two.
void halve_rgb_rows_portable(const unsigned char* a, const unsigned char* b, size_t tw,
                             unsigned char* out) {
    for (size_t t = 0; t < tw; ++t, a += 6, b += 6, out += 3) {
        for (size_t k = 0; k < 3; ++k) {
            out[k] = static_cast<unsigned char>((unsigned(a[k]) + a[k + 3] + b[k] + b[k + 3]) >> 2);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The 16-bit sums of two target pixels' blocks from 12 bytes of each row: byte shuffles put each
// block's left and right pixels in 16-bit lanes of their own.
__attribute__((target("ssse3"))) inline __m128i block_sums_ssse3(const unsigned char* a,
                                                                 const unsigned char* b) {
    const __m128i left = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 6, -1, 7, -1, 8, -1, -1, -1, -1, -1);
    const __m128i right = _mm_setr_epi8(3, -1, 4, -1, 5, -1, 9, -1, 10, -1, 11, -1, -1, -1, -1, -1);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return _mm_add_epi16(_mm_add_epi16(_mm_shuffle_epi8(x, left), _mm_shuffle_epi8(x, right)),
                         _mm_add_epi16(_mm_shuffle_epi8(y, left), _mm_shuffle_epi8(y, right)));
}

// Four target pixels per step; a last shuffle closes the gaps between the pairs. Each 16-byte
// store also writes the first four bytes of the next step's pixels, which that step (or the
// portable tail) writes again; loads and stores stay inside the rows.
__attribute__((target("ssse3"))) void halve_rgb_rows_ssse3(const unsigned char* a,
                                                           const unsigned char* b, size_t tw,
                                                           unsigned char* out) {
    const __m128i close = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    size_t t = 0;
    // The loads end 28 bytes past pixel 2t of the source rows, the store 16 bytes past t.
    for (; t + 6 <= tw; t += 4) {
        const __m128i first = _mm_srli_epi16(block_sums_ssse3(a + 6 * t, b + 6 * t), 2);
        const __m128i second = _mm_srli_epi16(block_sums_ssse3(a + 6 * t + 12, b + 6 * t + 12), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * t),
                         _mm_shuffle_epi8(_mm_packus_epi16(first, second), close));
    }
    halve_rgb_rows_portable(a + 6 * t, b + 6 * t, tw - t, out + 3 * t);
}
#endif

void halve_rgb_rows(const unsigned char* a, const unsigned char* b, size_t tw, unsigned char* out) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        halve_rgb_rows_ssse3(a, b, tw, out);
        return;
    }
#endif
    halve_rgb_rows_portable(a, b, tw, out);
}

// a * b when it fits in 32 bits.
bool checked_product(unsigned a, unsigned b, unsigned* out) {
    const uint64_t p = uint64_t(a) * b;
    if (p > UINT32_MAX) {
        return false;
    }
    *out = static_cast<unsigned>(p);
    return true;
}

} // namespace

unsigned long Image::up_sample_copy(unsigned fx, unsigned fy, Image* target) const {
    if (target == nullptr || target == this) {
        return RESULT_INVALID_ARGUMENT;
    }
    const ColorFormat format = _format != FORMAT_UNSPECIFIED ? _format : target->_format;
    if (format == FORMAT_UNSPECIFIED) {
        return RESULT_PRECONDITION_ERROR;
    }
    unsigned tw, th;
    if (!checked_product(_width, fx, &tw) || !checked_product(_height, fy, &th)) {
        return RESULT_INVALID_ARGUMENT;
    }
    const unsigned long result = target->alloc_buffer(tw, th, format);
    if (result != RESULT_SUCCESS || tw == 0 || th == 0 || _data == nullptr) {
        return result;
    }
    const size_t n = packed_bytes(format);
    if (n != 0 && format == _format) {
        for (size_t y = 0; y < _height; ++y) {
            const unsigned char* src = _data + y * _width * n;
            unsigned char* row = target->_data + y * fy * tw * n;
            for (size_t x = 0; x < _width; ++x) {
                for (size_t i = 0; i < fx; ++i) {
                    std::memcpy(row + (x * fx + i) * n, src + x * n, n);
                }
            }
            for (size_t j = 1; j < fy; ++j) {
                std::memcpy(row + j * tw * n, row, tw * n);
            }
        }
        return RESULT_SUCCESS;
    }
    const bool iyuv = format == FORMAT_IYUV && _format == FORMAT_IYUV;
    for (unsigned y = 0; y < _height; ++y) {
        for (unsigned x = 0; x < _width; ++x) {
            unsigned char c[3] = {0, 0, 0};
            if (iyuv) {
                get_pixel_iyuv_fast(x, y, c, c + 1, c + 2);
            } else {
                get_pixel(x, y, c, c + 1, c + 2, COLORSPACE_NONE);
            }
            for (unsigned j = 0; j < fy; ++j) {
                for (unsigned i = 0; i < fx; ++i) {
                    if (iyuv) {
                        target->set_pixel_iyuv_fast(x * fx + i, y * fy + j, c[0], c[1], c[2]);
                    } else {
                        target->set_pixel(x * fx + i, y * fy + j, c[0], c[1], c[2],
                                          COLORSPACE_NONE);
                    }
                }
            }
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Image::up_sample(unsigned fx, unsigned fy) {
    Image enlarged;
    const unsigned long result = up_sample_copy(fx, fy, &enlarged);
    if (result == RESULT_SUCCESS) {
        take_buffer(enlarged);
    }
    return result;
}

unsigned long Image::down_sample_copy(unsigned fx, unsigned fy, Image* target, bool) const {
    if (target == nullptr || target == this || fx == 0 || fy == 0) {
        return RESULT_INVALID_ARGUMENT;
    }
    const ColorFormat format = _format != FORMAT_UNSPECIFIED ? _format : target->_format;
    if (format == FORMAT_UNSPECIFIED) {
        return RESULT_PRECONDITION_ERROR;
    }
    const unsigned tw = _width / fx, th = _height / fy;
    const unsigned long result = target->alloc_buffer(tw, th, format);
    if (result != RESULT_SUCCESS || tw == 0 || th == 0 || _data == nullptr) {
        return result;
    }
    const uint32_t area = fx * fy;
    const size_t n = format == _format ? packed_bytes(format) : 0;
    if (n == 3 && fx == 2 && fy == 2) {
        const size_t row = size_t(_width) * 3;
        for (size_t ty = 0; ty < th; ++ty) {
            const unsigned char* a = _data + 2 * ty * row;
            halve_rgb_rows(a, a + row, tw, target->_data + ty * size_t(tw) * 3);
        }
        return RESULT_SUCCESS;
    }
    if (n != 0 && format != FORMAT_GRAYSCALE_16) {
        // Components of a byte each: the fy rows of a block row are summed column by column
        // (a plain loop over bytes), then fx neighbouring columns are summed per component.
        const size_t used = size_t(tw) * fx * n;
        std::vector<uint32_t> columns(used), sums(size_t(tw) * n);
        const ExactDivider divide(area);
        unsigned char* out = target->_data;
        for (size_t ty = 0; ty < th; ++ty) {
            std::fill(columns.begin(), columns.end(), 0u);
            for (size_t j = 0; j < fy; ++j) {
                add_row(_data + (ty * fy + j) * _width * n, columns.data(), used);
            }
            // The reduction factors of the camera road get loops of their own.
            if (n == 3 && fx == 2) {
                sum_columns<3, 2>(columns.data(), tw, fx, sums.data());
            } else if (n == 3 && fx == 5) {
                sum_columns<3, 5>(columns.data(), tw, fx, sums.data());
            } else if (n == 3 && fx == 6) {
                sum_columns<3, 6>(columns.data(), tw, fx, sums.data());
            } else if (n == 3) {
                sum_columns<3>(columns.data(), tw, fx, sums.data());
            } else {
                sum_columns<0>(columns.data(), tw, fx, sums.data(), n);
            }
            write_means(sums.data(), sums.size(), divide, out);
            out += sums.size();
        }
        return RESULT_SUCCESS;
    }
    if (format == FORMAT_GRAYSCALE_16 && _format == FORMAT_GRAYSCALE_16) {
        // Whole 16-bit samples, which the byte accessors would cut.
        for (size_t ty = 0; ty < th; ++ty) {
            for (size_t tx = 0; tx < tw; ++tx) {
                uint32_t sum = 0;
                for (size_t j = 0; j < fy; ++j) {
                    const unsigned char* p = _data + ((ty * fy + j) * _width + tx * fx) * 2;
                    for (size_t i = 0; i < fx; ++i, p += 2) {
                        sum += p[0] | (p[1] << 8);
                    }
                }
                const uint32_t mean = sum / area;
                unsigned char* q = target->_data + (ty * tw + tx) * 2;
                q[0] = static_cast<unsigned char>(mean & 0xFF);
                q[1] = static_cast<unsigned char>(mean >> 8);
            }
        }
        return RESULT_SUCCESS;
    }
    for (unsigned ty = 0; ty < th; ++ty) {
        for (unsigned tx = 0; tx < tw; ++tx) {
            uint32_t sum[3] = {0, 0, 0};
            for (unsigned j = 0; j < fy; ++j) {
                for (unsigned i = 0; i < fx; ++i) {
                    unsigned char c[3] = {0, 0, 0};
                    get_pixel(tx * fx + i, ty * fy + j, c, c + 1, c + 2, COLORSPACE_NONE);
                    sum[0] += c[0];
                    sum[1] += c[1];
                    sum[2] += c[2];
                }
            }
            target->set_pixel(tx, ty, static_cast<unsigned char>(sum[0] / area),
                              static_cast<unsigned char>(sum[1] / area),
                              static_cast<unsigned char>(sum[2] / area), COLORSPACE_NONE);
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Image::down_sample(unsigned fx, unsigned fy, bool) {
    // The reduced picture is built beside the original and then takes its place; the image
    // keeps its timestamp and camera parameters.
    Image reduced;
    const unsigned long result = down_sample_copy(fx, fy, &reduced, true);
    if (result == RESULT_SUCCESS) {
        take_buffer(reduced);
    }
    return result;
}

unsigned long Image::crop_copy(unsigned x0, unsigned y0, unsigned x1, unsigned y1,
                               Image* target) const {
    if (target == nullptr || target == this) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (!(x0 <= x1 && x1 <= _width && y0 <= y1 && y1 <= _height)) {
        return RESULT_INVALID_ARGUMENT;
    }
    const unsigned tw = x1 - x0, th = y1 - y0;
    const unsigned long result = target->resize_buffer(tw, th, _format);
    if (result != RESULT_SUCCESS || tw == 0 || th == 0 || _data == nullptr) {
        return result;
    }
    const size_t n = packed_bytes(_format);
    if (n != 0) {
        for (size_t y = 0; y < th; ++y) {
            std::memcpy(target->_data + y * tw * n, _data + ((y0 + y) * _width + x0) * n, tw * n);
        }
        return RESULT_SUCCESS;
    }
    for (unsigned y = 0; y < th; ++y) {
        for (unsigned x = 0; x < tw; ++x) {
            unsigned char c[3] = {0, 0, 0};
            get_pixel(x0 + x, y0 + y, c, c + 1, c + 2, COLORSPACE_NONE);
            target->set_pixel(x, y, c[0], c[1], c[2], COLORSPACE_NONE);
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Image::crop(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    Image cropped;
    const unsigned long result = crop_copy(x0, y0, x1, y1, &cropped);
    if (result == RESULT_SUCCESS) {
        take_buffer(cropped);
        _timestamp = 0.0;
        release_camera_parameters();
    }
    return result;
}

unsigned long Image::copy(int x, int y, const Image& source) {
    if (source._format != _format) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (&source == this) {
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is the point
        const Image snapshot(source);
        return copy(x, y, snapshot);
    }
    if (_data == nullptr || source._data == nullptr) {
        return RESULT_SUCCESS;
    }
    // The part of the source that lands inside this image.
    const int64_t i0 = std::max<int64_t>(0, -int64_t(x));
    const int64_t j0 = std::max<int64_t>(0, -int64_t(y));
    const int64_t i1 = std::min<int64_t>(source._width, int64_t(_width) - x);
    const int64_t j1 = std::min<int64_t>(source._height, int64_t(_height) - y);
    if (i0 >= i1 || j0 >= j1) {
        return RESULT_SUCCESS;
    }
    const size_t n = packed_bytes(_format);
    for (int64_t j = j0; j < j1; ++j) {
        if (n != 0) {
            std::memcpy(_data + ((y + j) * int64_t(_width) + x + i0) * n,
                        source._data + (j * int64_t(source._width) + i0) * n, (i1 - i0) * n);
            continue;
        }
        for (int64_t i = i0; i < i1; ++i) {
            unsigned char c[3] = {0, 0, 0};
            source.get_pixel(unsigned(i), unsigned(j), c, c + 1, c + 2, COLORSPACE_NONE);
            set_pixel(unsigned(x + i), unsigned(y + j), c[0], c[1], c[2], COLORSPACE_NONE);
        }
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
