#pragma once

#include <crvbase/logging.h>
#include <crvbase/object.h>
#include <crvresource/color_format.h>

#include <cstdint>
#include <ostream>

namespace Vudaviz {

class CameraParameters;
class Vector2;
class IImageReader;
class IImageWriter;
struct ColorTriplet;
template <class T> class Matrix;

// A reference-counted picture: one pixel buffer in one colour format (rows top to bottom, no
// padding), the time it was taken and, optionally, its own copy of the camera's parameters.
// Operations that can fail return result codes; nothing throws.
class CRVRESOURCE_API Image : public ObjectImpl {
public:
    Image();
    // With data (in data_format, or in format when that is 0) the buffer is filled by
    // copy_buffer, converting as needed (the image stays empty when there is no conversion);
    // without, it is only sized.
    Image(unsigned width, unsigned height, ColorFormat format, const unsigned char* data = nullptr,
          ColorFormat data_format = FORMAT_UNSPECIFIED, double timestamp = 0.0,
          const CameraParameters* camera_parameters = nullptr);
    // Every pixel set to the components (c1, c2, c3) of the format's own colour space.
    Image(unsigned width, unsigned height, unsigned char c1, unsigned char c2, unsigned char c3,
          ColorFormat format);
    Image(const Image& other, ColorFormat format);
    Image(const Image& other);
    explicit Image(const Matrix<ColorTriplet>& m);
    Image& operator=(const Image& other);
    ~Image() override;

    void print(std::ostream& os) const override;

    unsigned get_width() const { return _width; }
    unsigned get_height() const { return _height; }
    ColorFormat get_format() const { return _format; }
    unsigned char* get_raw_data() { return _data; }
    const unsigned char* get_raw_data() const { return _data; }
    uint32_t get_data_size() const { return _data_size; }
    double get_timestamp() const { return _timestamp; }
    void set_timestamp(double timestamp) { _timestamp = timestamp; }
    CameraParameters* get_camera_parameters() { return _camera_parameters; }
    const CameraParameters* get_camera_parameters() const { return _camera_parameters; }
    // Keeps a copy of p (none for null).
    void set_camera_parameters(const CameraParameters* p);

    // A format of 0 keeps the current format; RESULT_PRECONDITION_ERROR when there is none.
    unsigned long resize_buffer(unsigned width, unsigned height, ColorFormat format);
    unsigned long reformat_buffer(ColorFormat format);
    // Adopts data, a byte array (new[]) of at least the format's buffer size.
    void acquire_buffer(unsigned width, unsigned height, ColorFormat format, unsigned char* data);
    // Fills the image from a buffer, converting from src_format into dst_format (0: src_format).
    // Timestamp and camera parameters are reset. RESULT_NOT_IMPLEMENTED for a pair without a
    // conversion; the buffer is then unchanged.
    unsigned long copy_buffer(unsigned width, unsigned height, ColorFormat src_format,
                              const unsigned char* src, ColorFormat dst_format);
    void clear();
    // RESULT_NOT_IMPLEMENTED for a pair without a conversion; the image is then unchanged.
    unsigned long convert(ColorFormat format);
    // Becomes a copy of src (converted into format when not 0), with its timestamp and camera.
    void copy(const Image& src, ColorFormat format);

    // Format, size and pixel bytes; timestamps and camera parameters are not compared.
    bool operator==(const Image& other) const;
    bool operator!=(const Image& other) const { return !(*this == other); }

    // Pixel access, x the column and y the row, without bounds checks. Components are those
    // of the image's colour space, converted from or into cs when cs is not 0 and differs.
    void get_pixel(unsigned x, unsigned y, unsigned char* c1, unsigned char* c2, unsigned char* c3,
                   Colorspace cs) const;
    void set_pixel(unsigned x, unsigned y, unsigned char c1, unsigned char c2, unsigned char c3,
                   Colorspace cs);
    void get_pixel_rgb(unsigned x, unsigned y, unsigned char* r, unsigned char* g,
                       unsigned char* b) const;
    void get_pixel_ycbcr(unsigned x, unsigned y, unsigned char* c1, unsigned char* c2,
                         unsigned char* c3) const;
    void get_pixel_grayscale(unsigned x, unsigned y, unsigned char* g) const;
    void set_ycbcr(unsigned x, unsigned y, unsigned char c1, unsigned char c2, unsigned char c3);
    // An RGB (YUV) colour written as a pixel of the image's own format.
    void set_rgb(unsigned x, unsigned y, unsigned char r, unsigned char g, unsigned char b);
    void set_yuv(unsigned x, unsigned y, unsigned char c1, unsigned char c2, unsigned char c3);
    // set_rgb for positions inside the image; others are ignored.
    void set_pixel_bounded_rgb(unsigned x, unsigned y, unsigned char r, unsigned char g,
                               unsigned char b, Colorspace cs);
    // Replaces one component (index 0 to 2) of the pixel as seen in colour space cs.
    void set_pixel_component(unsigned x, unsigned y, unsigned char value, unsigned index,
                             Colorspace cs);

    // Inner-loop forms: no format dispatch, no checks; the image must have that layout.
    void get_pixel_rgb24_fast(unsigned x, unsigned y, unsigned char* r, unsigned char* g,
                              unsigned char* b) const {
        const unsigned char* p = _data + (size_t(y) * _width + x) * 3;
        *r = p[0];
        *g = p[1];
        *b = p[2];
    }
    void set_pixel_rgb24_fast(unsigned x, unsigned y, unsigned char r, unsigned char g,
                              unsigned char b) {
        unsigned char* p = _data + (size_t(y) * _width + x) * 3;
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    void get_pixel_grayscale_fast(unsigned x, unsigned y, unsigned char* g) const {
        *g = _data[size_t(y) * _width + x];
    }
    void set_pixel_grayscale_fast(unsigned x, unsigned y, unsigned char g) {
        _data[size_t(y) * _width + x] = g;
    }
    void get_pixel_iyuv_fast(unsigned x, unsigned y, unsigned char* c1, unsigned char* c2,
                             unsigned char* c3) const;
    void set_pixel_iyuv_fast(unsigned x, unsigned y, unsigned char c1, unsigned char c2,
                             unsigned char c3);

    // Enlargement by pixel replication and reduction by block means, into another image or in
    // place; the flag has no effect. A reduction factor of 0 is refused.
    unsigned long up_sample_copy(unsigned fx, unsigned fy, Image* target) const;
    unsigned long up_sample(unsigned fx, unsigned fy);
    unsigned long down_sample_copy(unsigned fx, unsigned fy, Image* target, bool flag) const;
    unsigned long down_sample(unsigned fx, unsigned fy, bool flag);
    // The columns x0 <= x < x1 and rows y0 <= y < y1. In place, the timestamp and the camera
    // parameters are dropped.
    unsigned long crop_copy(unsigned x0, unsigned y0, unsigned x1, unsigned y1,
                            Image* target) const;
    unsigned long crop(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
    // Pastes source (same format) with its top-left pixel at (x, y), clipped to this image.
    unsigned long copy(int x, int y, const Image& source);

    // Drawing. Every figure is clipped to the image on all four borders.
    unsigned long draw_line(unsigned x0, unsigned y0, unsigned x1, unsigned y1, unsigned char c1,
                            unsigned char c2, unsigned char c3, Colorspace cs);
    unsigned long draw_line(int x0, int y0, int x1, int y1, unsigned char c1, unsigned char c2,
                            unsigned char c3, Colorspace cs);
    unsigned long draw_line(int x, int y, Vector2 d, unsigned char c1, unsigned char c2,
                            unsigned char c3, Colorspace cs);
    unsigned long draw_box(unsigned x, unsigned y, unsigned w, unsigned h, unsigned char c1,
                           unsigned char c2, unsigned char c3, Colorspace cs);
    unsigned long draw_filled_box(unsigned x, unsigned y, unsigned w, unsigned h, unsigned char c1,
                                  unsigned char c2, unsigned char c3, Colorspace cs);
    unsigned long draw_circle(unsigned xc, unsigned yc, unsigned r, unsigned char c1,
                              unsigned char c2, unsigned char c3, Colorspace cs);
    // RESULT_PRECONDITION_ERROR unless the whole circle lies inside the image.
    unsigned long draw_circle_safe(unsigned xc, unsigned yc, unsigned r, unsigned char c1,
                                   unsigned char c2, unsigned char c3, Colorspace cs);
    void eight_circle_points(int xc, int yc, int x, int y, unsigned char c1, unsigned char c2,
                             unsigned char c3, Colorspace cs);
    // Centre and two conjugate semi-diameters.
    unsigned long draw_ellipse(unsigned xc, unsigned yc, int xa, int ya, int xb, int yb,
                               unsigned char c1, unsigned char c2, unsigned char c3, Colorspace cs);
    // The conic A x^2 + B xy + C y^2 + D x + E y + F = 0 (relative to the start point) traced
    // from (xs, ys) toward (xe, ye), both relative to (xc, yc).
    unsigned long draw_conic(int xc, int yc, int xs, int ys, int xe, int ye, int A, int B, int C,
                             int D, int E, int F, unsigned char c1, unsigned char c2,
                             unsigned char c3, Colorspace cs);
    unsigned long draw_parallelogram(unsigned xc, unsigned yc, int xa, int ya, int xb, int yb,
                                     unsigned char c1, unsigned char c2, unsigned char c3,
                                     Colorspace cs);
    // Not available: RESULT_NOT_IMPLEMENTED, nothing drawn.
    unsigned long draw_arc(unsigned xc, unsigned yc, double a, double b, double c, double d,
                           unsigned char c1, unsigned char c2, unsigned char c3, Colorspace cs);
    unsigned long draw_ellipse(unsigned xc, unsigned yc, double a, double b, double c, double d,
                               unsigned char c1, unsigned char c2, unsigned char c3, Colorspace cs);
    // The octant (1 to 8) of a gradient; -5 for the zero gradient.
    static int get_octant(int gx, int gy);

    // Picture files through the image readers and writers (image_files.cpp). Without a reader
    // or writer one is chosen by type, then by the path; format 0 keeps the file's format.
    unsigned long read_file(const char* path, const char* type = nullptr,
                            ColorFormat format = FORMAT_UNSPECIFIED,
                            IImageReader* reader = nullptr);
    unsigned long read_raw_file(const char* path, ColorFormat file_format, unsigned width,
                                unsigned height, ColorFormat format = FORMAT_UNSPECIFIED);
    // A failed write leaves no file behind.
    unsigned long write_file(const char* path, double quality = 0.75, const char* type = nullptr,
                             IImageWriter* writer = nullptr) const;
    // Appends "." and the format's first extension to the path.
    unsigned long write_file_with_extension(const char* path, double quality = 0.75,
                                            const char* type = nullptr,
                                            IImageWriter* writer = nullptr) const;

    // Matrices of H rows and W columns. Doubles are stored truncated, their low 8 bits kept.
    void output_matrix(Matrix<unsigned char>* m) const;
    void output_matrix(Matrix<ColorTriplet>* m) const;
    void copy_matrix(const Matrix<unsigned char>& m);
    void copy_matrix(const Matrix<ColorTriplet>& m);
    unsigned long read_matrix_channel(Matrix<double>& m, int channel);
    unsigned long read_matrix_channel(Matrix<double>& m, unsigned image_row, unsigned image_column,
                                      unsigned matrix_row, unsigned matrix_column, unsigned width,
                                      unsigned height, int channel);
    unsigned long read_matrix_false_color(Matrix<double>& m, double low, double high);

    // Noise for tests and synthetic pictures, drawn from the library's seeded generator
    // (image_noise.cpp). Adds truncated Gaussian noise to every byte, modulo 256.
    void noisify(double mean, double deviation);
    // An RGB24 picture of uniform noise per channel; with smooth, filtered by a binomial kernel
    // of kernel_size taps (odd, at least 3) and stretched to 0..255.
    void solid_noise_rgb(int width, int height, bool smooth, int kernel_size);

    VIZI_LOG_DECLARE(Image)

protected:
    friend class CameraImpl;

    // Keeps the buffer when the byte size is unchanged. On failure the image is left empty.
    unsigned long alloc_buffer(unsigned width, unsigned height, ColorFormat format);
    // Intersection of segment P1P2 with segment P3P4 (see the drawing code for the cases).
    static bool intersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                          double* ix, double* iy);

private:
    void free_buffer();
    void release_camera_parameters();
    // Takes over other's buffer, size and format; other is left empty.
    void take_buffer(Image& other);
    // A pixel write that skips positions outside the image.
    void plot(long long x, long long y, unsigned char c1, unsigned char c2, unsigned char c3,
              Colorspace cs);
    // Writes the RGB24 bytes directly on RGB24 images, else set_pixel; skips outside positions.
    void plot_direct(long long x, long long y, unsigned char c1, unsigned char c2, unsigned char c3,
                     Colorspace cs);
    void plot_eight(long long xc, long long yc, long long x, long long y, unsigned char c1,
                    unsigned char c2, unsigned char c3, Colorspace cs);
    unsigned long trace_conic(long long xc, long long yc, long long xs, long long ys, long long xe,
                              long long ye, long long A, long long B, long long C, long long D,
                              long long E, long long F, unsigned char c1, unsigned char c2,
                              unsigned char c3, Colorspace cs);
    // A colour given in colour space `from` written as a pixel of the image's own format.
    void set_foreign(unsigned x, unsigned y, Colorspace from, unsigned char a, unsigned char b,
                     unsigned char c);

    uint32_t _width;
    uint32_t _height;
    uint32_t _data_size;
    unsigned char* _data;
    ColorFormat _format;
    double _timestamp;
    CameraParameters* _camera_parameters;
};

} // namespace Vudaviz
