#include "crvvision/segment_table.h"

#include <crvbase/result_code.h>
#include <crvmath/gaussian_mixture.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <cstdint>
#include <cstdio>

namespace Vudaviz {

VIZI_LOG_DEFINE(SegmentTable, "Vudaviz.Core.Vision.SegmentTable")

namespace {
constexpr unsigned kColorspaceMask = 0x7C000000;
}

bool SegmentTable::get_val(int a, int b, int c, Colorspace from) const {
    unsigned char o[3];
    if (ColorspaceConverter::convert_pixel(from, (unsigned char)a, (unsigned char)b,
                                           (unsigned char)c, space, o, o + 1, o + 2) != 0) {
        return false;
    }
    return get_val(o[0], o[1], o[2]);
}

bool SegmentTable::get_val_quantized(int a, int b, int c) const {
    return get_val(a / quant_x, b / quant_y, c / quant_z);
}

bool SegmentTable::get_val_quantized(int a, int b, int c, Colorspace from) const {
    unsigned char o[3];
    if (ColorspaceConverter::convert_pixel(from, (unsigned char)a, (unsigned char)b,
                                           (unsigned char)c, space, o, o + 1, o + 2) != 0) {
        return false;
    }
    return get_val_quantized(o[0], o[1], o[2]);
}

template <class Test>
unsigned long SegmentTable::fill_cells(int minx, int miny, int minz, int maxx, int maxy, int maxz,
                                       Test test) {
    // A cube that cannot be had is reported, never filled as if it were there: its lookups
    // would all read false while the table claimed valid contents.
    if (!realloc_memory(minx, miny, minz, maxx, maxy, maxz)) {
        valid = false;
        return RESULT_FAILURE;
    }
    for (int y = miny; y < maxy; ++y) {
        for (int x = minx; x < maxx; ++x) {
            for (int z = minz; z < maxz; ++z) {
                if (test(x, y, z)) {
                    set_val(x, y, z, true);
                }
            }
        }
    }
    valid = true;
    return RESULT_SUCCESS;
}

unsigned long SegmentTable::fill_cache(Predicate predicate, int w, int h, int d) {
    return fill_cells(0, 0, 0, w, h, d, [&](int x, int y, int z) { return predicate(x, y, z); });
}

unsigned long SegmentTable::fill_cache(PredicateWithCurrent predicate, int w, int h, int d) {
    return fill_cells(0, 0, 0, w, h, d, [&](int x, int y, int z) {
        return predicate(x, y, z, BinaryCacheTable::get_val(x, y, z));
    });
}

unsigned long SegmentTable::fill_cache(GaussianMixture& mixture, int minx, int miny, int minz,
                                       int maxx, int maxy, int maxz, double t) {
    if (mixture.get_data_dim() != 3) {
        return RESULT_PRECONDITION_ERROR;
    }
    Vector<double> point(3, 0.0);
    const unsigned long result =
        fill_cells(minx, miny, minz, maxx, maxy, maxz, [&](int x, int y, int z) {
            point.data[0] = x;
            point.data[1] = y;
            point.data[2] = z;
            return mixture.log_likelihood(point) > t;
        });
    if (result == RESULT_SUCCESS) {
        threshold = t;
    }
    return result;
}

unsigned long SegmentTable::quantized_fill_cache(GaussianMixture& mixture, int minx, int miny,
                                                 int minz, int maxx, int maxy, int maxz, int qx,
                                                 int qy, int qz, double t) {
    if (qx <= 0 || qy <= 0 || qz <= 0) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (mixture.get_data_dim() != 3) {
        return RESULT_PRECONDITION_ERROR;
    }
    quant_x = qx;
    quant_y = qy;
    quant_z = qz;
    // A cell stands for the colour at its centre, a whole colour: with an odd step the middle
    // one of the step's colours, with an even step the first of the upper half.
    const auto centre = [](int cell, int step) { return double(int64_t(cell) * step + step / 2); };
    Vector<double> point(3, 0.0);
    const unsigned long result = fill_cells(minx / qx, miny / qy, minz / qz, maxx / qx, maxy / qy,
                                            maxz / qz, [&](int x, int y, int z) {
                                                point.data[0] = centre(x, qx);
                                                point.data[1] = centre(y, qy);
                                                point.data[2] = centre(z, qz);
                                                return mixture.log_likelihood(point) > t;
                                            });
    if (result != RESULT_SUCCESS) {
        LoggingCategoryPostfixed(&VIZI_LOG(SegmentTable))
            .trace("_data_cache.realloc_memory failed");
        return result;
    }
    threshold = t;
    return RESULT_SUCCESS;
}

bool SegmentTable::pixel_in_segment(const Image& image, unsigned x, unsigned y) const {
    unsigned char c[3];
    image.get_pixel(x, y, c, c + 1, c + 2, COLORSPACE_NONE);
    const Colorspace own = Colorspace(image.get_format() & kColorspaceMask);
    if (own == space) {
        return get_val(c[0], c[1], c[2]);
    }
    return get_val(c[0], c[1], c[2], own);
}

unsigned long SegmentTable::process_image(Image* image, unsigned char r, unsigned char g,
                                          unsigned char b) {
    if (image == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    for (unsigned y = 0; y < image->get_height(); ++y) {
        for (unsigned x = 0; x < image->get_width(); ++x) {
            if (pixel_in_segment(*image, x, y)) {
                image->set_pixel(x, y, r, g, b, COLORSPACE_NONE);
            }
        }
    }
    return RESULT_SUCCESS;
}

unsigned long SegmentTable::process_image(const Image& image, Matrix<double>* out) {
    if (out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> plane(image.get_height(), image.get_width(), 0.0);
    for (unsigned y = 0; y < image.get_height(); ++y) {
        for (unsigned x = 0; x < image.get_width(); ++x) {
            plane.data[y][x] = pixel_in_segment(image, x, y) ? 1.0 : 0.0;
        }
    }
    out->swap(plane);
    return RESULT_SUCCESS;
}

bool SegmentTable::fits_image(const Image* image) const {
    if (image == nullptr) {
        return false;
    }
    const long w = long(image->get_width()), h = long(image->get_height());
    return h >= long(get_maxy()) - get_miny() && w >= long(get_maxx()) - get_minx() &&
           w >= long(get_maxx()) && h >= long(get_maxy());
}

template <class Value, class Mark>
unsigned long SegmentTable::walk_columns(Image* image, bool all_depths, int z, Value value,
                                         Mark mark) {
    if (!fits_image(image)) {
        return RESULT_PRECONDITION_ERROR;
    }
    for (int y = std::max(0, get_miny()); y < get_maxy(); ++y) {
        for (int x = std::max(0, get_minx()); x < get_maxx(); ++x) {
            int set = 0;
            if (all_depths) {
                for (int d = get_minz(); d < get_maxz(); ++d) {
                    set += BinaryCacheTable::get_val(x, y, d) ? 1 : 0;
                }
            }
            mark(unsigned(x), unsigned(y), value(set, BinaryCacheTable::get_val(x, y, z)));
        }
    }
    return RESULT_SUCCESS;
}

unsigned long SegmentTable::write_to_image(Image* image, unsigned char c1, unsigned char c2,
                                           unsigned char c3, bool all_depths, int z) {
    return walk_columns(
        image, all_depths, z, [&](int set, bool at_z) { return all_depths ? set > 0 : at_z; },
        [&](unsigned x, unsigned y, bool on) {
            image->set_pixel(x, y, on ? c1 : 0, on ? c2 : 0, on ? c3 : 0, space);
        });
}

unsigned long SegmentTable::mask_on_image(Image* image, unsigned char c1, unsigned char c2,
                                          unsigned char c3, bool all_depths, int z) {
    const int half = (get_maxz() - get_minz()) / 2;
    return walk_columns(
        image, all_depths, z, [&](int set, bool at_z) { return all_depths ? set > half : at_z; },
        [&](unsigned x, unsigned y, bool on) {
            if (on) {
                image->set_pixel(x, y, c1, c2, c3, space);
            }
        });
}

unsigned long SegmentTable::write_to_files(const char* prefix, unsigned char c1, unsigned char c2,
                                           unsigned char c3) {
    if (prefix == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    Image picture(unsigned(get_width()), unsigned(get_height()), FORMAT_RGB24);
    unsigned long first_failure = RESULT_SUCCESS;
    for (int z = get_minz(); z < get_maxz(); ++z) {
        unsigned long result = write_to_image(&picture, c1, c2, c3, false, z);
        if (result == RESULT_SUCCESS) {
            char name[4096];
            std::snprintf(name, sizeof name, "%s%04i.png", prefix, z);
            result = picture.write_file(name, 0.5);
        }
        if (result != RESULT_SUCCESS && first_failure == RESULT_SUCCESS) {
            VIZI_LOG(SegmentTable).warn("Failed to write the segment picture of depth %d", z);
            first_failure = result;
        }
    }
    return first_failure;
}

} // namespace Vudaviz
