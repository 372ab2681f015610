#pragma once

#include <crvbase/logging.h>
#include <crvmath/matrix.h>
#include <crvresource/color_format.h>
#include <rizedodiza/binary_cache_table.h>

namespace Vudaviz {

class GaussianMixture;
class Image;

// A cube of one bit per colour: a colour is in the segment when its bit is set. Filled from a
// predicate or from a three-dimensional mixture above a threshold, optionally on a coarser grid.
class CRVVISION_API SegmentTable : public BinaryCacheTable {
public:
    using Predicate = bool (*)(double x, double y, double z);
    using PredicateWithCurrent = bool (*)(double x, double y, double z, bool current);

    SegmentTable() = default;
    SegmentTable(const SegmentTable& other) = default;
    SegmentTable& operator=(const SegmentTable& other) = default;

    double get_threshold() const { return threshold; }
    bool valid_contents() const { return valid; }
    Colorspace get_space() const { return space; }
    void set_space(Colorspace s) { space = s; }
    ColorFormat get_format() const { return format; }
    void set_format(ColorFormat f) { format = f; }

    using BinaryCacheTable::get_val;
    // The colour converted from `from` into the table's space first.
    bool get_val(int a, int b, int c, Colorspace from) const;
    bool get_val_quantized(int a, int b, int c) const;
    bool get_val_quantized(int a, int b, int c, Colorspace from) const;

    // Every fill answers RESULT_FAILURE (contents not valid) when the cube cannot be had.
    unsigned long fill_cache(Predicate predicate, int w, int h, int d);
    unsigned long fill_cache(PredicateWithCurrent predicate, int w, int h, int d);
    // The mixture must be three-dimensional.
    unsigned long fill_cache(GaussianMixture& mixture, int minx, int miny, int minz, int maxx,
                             int maxy, int maxz, double threshold);
    unsigned long quantized_fill_cache(GaussianMixture& mixture, int minx, int miny, int minz,
                                       int maxx, int maxy, int maxz, int quant_x, int quant_y,
                                       int quant_z, double threshold);

    // Paints the pixels in the segment.
    unsigned long process_image(Image* image, unsigned char r, unsigned char g, unsigned char b);
    // 1 where the pixel is in the segment, else 0.
    unsigned long process_image(const Image& image, Matrix<double>* out);
    unsigned long write_to_image(Image* image, unsigned char c1, unsigned char c2, unsigned char c3,
                                 bool all_depths, int z);
    unsigned long mask_on_image(Image* image, unsigned char c1, unsigned char c2, unsigned char c3,
                                bool all_depths, int z);
    // One picture per depth, named prefix + "%04i.png"; the first failing file's code.
    unsigned long write_to_files(const char* prefix, unsigned char c1, unsigned char c2,
                                 unsigned char c3);

    VIZI_LOG_DECLARE(SegmentTable)

private:
    template <class Test>
    unsigned long fill_cells(int minx, int miny, int minz, int maxx, int maxy, int maxz, Test test);
    bool pixel_in_segment(const Image& image, unsigned x, unsigned y) const;
    bool fits_image(const Image* image) const;
    template <class Value, class Mark>
    unsigned long walk_columns(Image* image, bool all_depths, int z, Value value, Mark mark);

    Colorspace space = COLORSPACE_NONE;
    ColorFormat format = FORMAT_UNSPECIFIED;
    int quant_x = 1;
    int quant_y = 1;
    int quant_z = 1;
    double threshold = 0.0;
    bool valid = false;
};

} // namespace Vudaviz
