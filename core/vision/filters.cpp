#include "crvvision/filters.h"

#include <crvbase/result_code.h>
#include <crvmath/numeric.h>
#include <crvresource/image.h>

#include <cmath>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(Filters, "Vudaviz.Core.Vision.Filters")

namespace {

bool is_luminance_first(ColorFormat f) {
    return f == FORMAT_IYUV || f == FORMAT_YVU9 || f == FORMAT_YV12 || f == FORMAT_YUV ||
           f == FORMAT_GRAYSCALE;
}

void size_plane(Matrix<double>* m, uint32_t rows, uint32_t cols) {
    if (m->rows != rows || m->cols != cols || m->data == nullptr) {
        m->release();
        *m = Matrix<double>(rows, cols, 0.0);
    }
}

bool has_storage(const Matrix<double>& m) {
    return m.data != nullptr || m.rows == 0 || m.cols == 0;
}

// Sums over centred windows (half sizes ha, hb), cells outside counting as 0, by running sums
// along the rows and then down the columns.
void padded_sums(const Matrix<double>& p, int ha, int hb, Matrix<double>* out) {
    const int H = int(p.rows), W = int(p.cols);
    Matrix<double> rows(p.rows, p.cols, 0.0);
    for (int y = 0; y < H; ++y) {
        double s = 0.0;
        for (int x = 0; x <= hb && x < W; ++x) {
            s += p.data[y][x];
        }
        rows.data[y][0] = s;
        for (int x = 1; x < W; ++x) {
            if (x - hb - 1 >= 0) {
                s -= p.data[y][x - hb - 1];
            }
            if (x + hb < W) {
                s += p.data[y][x + hb];
            }
            rows.data[y][x] = s;
        }
    }
    size_plane(out, p.rows, p.cols);
    for (int x = 0; x < W; ++x) {
        double s = 0.0;
        for (int y = 0; y <= ha && y < H; ++y) {
            s += rows.data[y][x];
        }
        out->data[0][x] = s;
        for (int y = 1; y < H; ++y) {
            if (y - ha - 1 >= 0) {
                s -= rows.data[y - ha - 1][x];
            }
            if (y + ha < H) {
                s += rows.data[y + ha][x];
            }
            out->data[y][x] = s;
        }
    }
}

bool window_ok(int a, int b) {
    return a >= 1 && b >= 1;
}

bool corner_window_ok(const Matrix<double>& p, int a, int b) {
    return window_ok(a, b) && a <= int(p.rows) && b <= int(p.cols);
}

// Sums over centred windows of one channel of the image; `failure` is the warning on log when
// the channel cannot be had.
unsigned long channel_window_sums(const Image& image, int height, int width, Matrix<double>* out,
                                  int channel, LoggingCategory& log, const char* failure) {
    if (out == nullptr || !window_ok(height, width)) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> plane;
    const unsigned long result = Filters::channel_plane(image, channel, &plane);
    if (result != RESULT_SUCCESS) {
        log.warn("%s", failure);
        return result;
    }
    padded_sums(plane, height / 2, width / 2, out);
    return RESULT_SUCCESS;
}

// Mean of P * Q over the corner windows at (y1, x1) and (y2, x2).
double window_product_mean(const Matrix<double>& P, int y1, int x1, const Matrix<double>& Q, int y2,
                           int x2, int a, int b) {
    double s = 0.0;
    for (int i = 0; i < a; ++i) {
        const double* p = P.data[y1 + i] + x1;
        const double* q = Q.data[y2 + i] + x2;
        for (int j = 0; j < b; ++j) {
            s += p[j] * q[j];
        }
    }
    return s / (double(a) * b);
}

} // namespace

unsigned long Filters::channel_plane(const Image& image, int channel, Matrix<double>* out) {
    if (out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    const unsigned W = image.get_width(), H = image.get_height();
    const ColorFormat f = image.get_format();
    Matrix<double> plane(H, W, 0.0);
    if (!has_storage(plane)) {
        VIZI_LOG(Filters).warn("Failed to size output matrix from image.");
        return RESULT_FAILURE;
    }
    if (channel >= 0 && channel <= 2) {
        const unsigned char* d = image.get_raw_data();
        if (f == FORMAT_RGB24) {
            for (unsigned y = 0; y < H; ++y) {
                for (unsigned x = 0; x < W; ++x) {
                    plane.data[y][x] = d[3 * (size_t(y) * W + x) + channel];
                }
            }
        } else if ((f == FORMAT_GRAYSCALE || f == FORMAT_IYUV) && channel == 0) {
            for (unsigned y = 0; y < H; ++y) {
                for (unsigned x = 0; x < W; ++x) {
                    plane.data[y][x] = d[size_t(y) * W + x];
                }
            }
        } else if (f == FORMAT_IYUV) {
            // Each chroma sample stands for its 2 x 2 pixels.
            for (unsigned y = 0; y < H; ++y) {
                for (unsigned x = 0; x < W; ++x) {
                    unsigned char c[3];
                    image.get_pixel_iyuv_fast(x, y, c, c + 1, c + 2);
                    plane.data[y][x] = c[channel];
                }
            }
        } else {
            return RESULT_PRECONDITION_ERROR;
        }
    } else if (is_luminance_first(f)) {
        const unsigned char* d = image.get_raw_data();
        for (unsigned y = 0; y < H; ++y) {
            for (unsigned x = 0; x < W; ++x) {
                plane.data[y][x] = d[size_t(y) * W + x];
            }
        }
    } else {
        Image grey(image, FORMAT_GRAYSCALE);
        if (grey.get_format() != FORMAT_GRAYSCALE || grey.get_raw_data() == nullptr) {
            return RESULT_PRECONDITION_ERROR;
        }
        const unsigned char* d = grey.get_raw_data();
        for (unsigned y = 0; y < H; ++y) {
            for (unsigned x = 0; x < W; ++x) {
                plane.data[y][x] = d[size_t(y) * W + x];
            }
        }
    }
    out->swap(plane);
    return RESULT_SUCCESS;
}

unsigned long Filters::image_sum_filter(const Image& image, int height, int width,
                                        Matrix<double>* out, int channel) {
    return channel_window_sums(image, height, width, out, channel, VIZI_LOG(Filters),
                               "image_sum_filter failed to run the padded sum filter...");
}

unsigned long Filters::image_mean_filter(const Image& image, int height, int width,
                                         Matrix<double>* out, int channel) {
    const unsigned long result =
        channel_window_sums(image, height, width, out, channel, VIZI_LOG(Filters),
                            "image_mean_filter failed to run the padded mean filter...");
    if (result != RESULT_SUCCESS) {
        return result;
    }
    // The cells the window covers: an even size reaches one row or column further.
    const double area = double(2 * (height / 2) + 1) * (2 * (width / 2) + 1);
    for (uint32_t y = 0; y < out->rows; ++y) {
        for (uint32_t x = 0; x < out->cols; ++x) {
            out->data[y][x] /= area;
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Filters::image_std_filter(const Image& image, int height, int width,
                                        Matrix<double>* out, int channel) {
    if (out == nullptr || !window_ok(height, width)) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> mean;
    unsigned long result = image_mean_filter(image, height, width, &mean, channel);
    Matrix<double> plane;
    if (result == RESULT_SUCCESS) {
        result = channel_plane(image, channel, &plane);
    }
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Filters).warn("image_std_filter failed to run the std filter...");
        return result;
    }
    const int H = int(plane.rows), W = int(plane.cols), ha = height / 2, hb = width / 2;
    const double area = double(2 * ha + 1) * (2 * hb + 1);
    Matrix<double> result_plane(plane.rows, plane.cols, 0.0);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double m = mean.data[y][x];
            double s = 0.0;
            for (int i = std::max(0, y - ha); i <= std::min(H - 1, y + ha); ++i) {
                for (int j = std::max(0, x - hb); j <= std::min(W - 1, x + hb); ++j) {
                    const double d = plane.data[i][j] - m;
                    s += d * d;
                }
            }
            result_plane.data[y][x] = std::sqrt(s / area);
        }
    }
    out->swap(result_plane);
    return RESULT_SUCCESS;
}

unsigned long Filters::box_mean(const Matrix<double>& p, int a, int b, Matrix<double>* out) {
    if (out == nullptr || !corner_window_ok(p, a, b)) {
        return RESULT_PRECONDITION_ERROR;
    }
    const int H = int(p.rows), W = int(p.cols);
    const int rows = H - a + 1, cols = W - b + 1;
    Matrix<double> across(p.rows, uint32_t(cols), 0.0);
    for (int y = 0; y < H; ++y) {
        double s = 0.0;
        for (int x = 0; x < b; ++x) {
            s += p.data[y][x];
        }
        across.data[y][0] = s;
        for (int x = 1; x < cols; ++x) {
            s += p.data[y][x + b - 1] - p.data[y][x - 1];
            across.data[y][x] = s;
        }
    }
    Matrix<double> result(uint32_t(rows), uint32_t(cols), 0.0);
    const double area = double(a) * b;
    for (int x = 0; x < cols; ++x) {
        double s = 0.0;
        for (int y = 0; y < a; ++y) {
            s += across.data[y][x];
        }
        result.data[0][x] = s / area;
        for (int y = 1; y < rows; ++y) {
            s += across.data[y + a - 1][x] - across.data[y - 1][x];
            result.data[y][x] = s / area;
        }
    }
    out->swap(result);
    return RESULT_SUCCESS;
}

unsigned long Filters::box_deviation(const Matrix<double>& p, const Matrix<double>& mean, int a,
                                     int b, Matrix<double>* out) {
    if (out == nullptr || !corner_window_ok(p, a, b) || mean.rows != p.rows - uint32_t(a) + 1 ||
        mean.cols != p.cols - uint32_t(b) + 1) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> result(mean.rows, mean.cols, 0.0);
    const double area = double(a) * b;
    for (uint32_t y = 0; y < mean.rows; ++y) {
        for (uint32_t x = 0; x < mean.cols; ++x) {
            const double m = mean.data[y][x];
            double s = 0.0;
            for (int i = 0; i < a; ++i) {
                for (int j = 0; j < b; ++j) {
                    const double d = p.data[y + i][x + j] - m;
                    s += d * d;
                }
            }
            result.data[y][x] = std::sqrt(s / area);
        }
    }
    out->swap(result);
    return RESULT_SUCCESS;
}

unsigned long Filters::image_cov_filter(const Image& image, int height, int width,
                                        Matrix<double>* out, int channel) {
    if (out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> plane, mean, deviation;
    unsigned long result = channel_plane(image, channel, &plane);
    if (result == RESULT_SUCCESS) {
        result = box_mean(plane, height, width, &mean);
    }
    if (result == RESULT_SUCCESS) {
        result = box_deviation(plane, mean, height, width, &deviation);
    }
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Filters).warn("image_cov_filter failed to run the cov filter...");
        return result;
    }
    // An output already shaped like the plane keeps that shape.
    if (!(out->rows == plane.rows && out->cols == plane.cols && out->data != nullptr)) {
        size_plane(out, deviation.rows, deviation.cols);
    }
    for (uint32_t y = 0; y < deviation.rows; ++y) {
        for (uint32_t x = 0; x < deviation.cols; ++x) {
            out->data[y][x] = deviation.data[y][x] * deviation.data[y][x];
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Filters::correlation(const Image& left, const Image& right, int width, int height,
                                   Matrix<double>* out, int left_channel, int right_channel) {
    if (out == nullptr || left.get_width() != right.get_width() ||
        left.get_height() != right.get_height()) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> P, Q, mp, sp, mq, sq;
    unsigned long result = channel_plane(left, left_channel, &P);
    if (result == RESULT_SUCCESS) {
        result = channel_plane(right, right_channel, &Q);
    }
    if (result != RESULT_SUCCESS) {
        return result;
    }
    struct Step {
        unsigned long result;
        const char* message;
    } steps[] = {
        {box_mean(P, height, width, &mp), "correlation: Failed left mean filter"},
        {RESULT_SUCCESS, "correlation: Failed left std filter"},
        {box_mean(Q, height, width, &mq), "correlation: Failed right mean filter"},
        {RESULT_SUCCESS, "correlation: Failed right std filter"},
    };
    if (steps[0].result == RESULT_SUCCESS) {
        steps[1].result = box_deviation(P, mp, height, width, &sp);
    }
    if (steps[2].result == RESULT_SUCCESS) {
        steps[3].result = box_deviation(Q, mq, height, width, &sq);
    }
    for (const Step& s : steps) {
        if (s.result != RESULT_SUCCESS) {
            VIZI_LOG(Filters).warn("%s", s.message);
            return s.result;
        }
    }
    const uint32_t rows = P.rows - uint32_t(height), cols = P.cols - uint32_t(width);
    Matrix<double> map(rows, cols, 0.0);
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cols; ++x) {
            const double ss = sp.data[y][x] * sq.data[y][x];
            if (ss > 1e-10) {
                map.data[y][x] =
                    (window_product_mean(P, int(y), int(x), Q, int(y), int(x), height, width) -
                     mp.data[y][x] * mq.data[y][x]) /
                    ss;
            }
        }
    }
    out->swap(map);
    return RESULT_SUCCESS;
}

double Filters::matrix_difference(const Matrix<double>& a, const Matrix<double>& b,
                                  double threshold) {
    if (b.rows < a.rows || b.cols < a.cols || a.data == nullptr || b.data == nullptr) {
        VIZI_LOG(Filters).warn("matrix_difference: the second matrix is smaller than the first");
        return -1.0;
    }
    double sum = 0.0;
    for (uint32_t y = 0; y < a.rows; ++y) {
        for (uint32_t x = 0; x < a.cols; ++x) {
            sum += threshold < std::fabs(a.data[y][x] - b.data[y][x]) ? 255.0 : 0.0;
        }
    }
    return sum / (double(a.rows) * a.cols);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): exported signature, kept by value
unsigned long Filters::unsalt_filter(Image image, unsigned, unsigned, double count_threshold,
                                     Image* out, double factor) {
    if (out == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    Image copy(image, FORMAT_RGB24);
    const unsigned long converted = copy.convert(FORMAT_RGB24);
    if (converted != RESULT_SUCCESS) {
        return converted;
    }
    for (int c = 0; c < 3; ++c) {
        Matrix<double> P;
        unsigned long result = channel_plane(copy, c, &P);
        if (result != RESULT_SUCCESS) {
            return result;
        }
        const int n = int(P.rows * P.cols);
        if (n == 0) {
            continue;
        }
        std::vector<double> values(P.data[0], P.data[0] + n);
        double median = kth_smallest(values.data(), n, n / 2);
        if (n % 2 == 0) {
            median = (median + kth_smallest(values.data(), n, n / 2 - 1)) / 2.0;
        }
        Matrix<double> B(P.rows, P.cols, 0.0);
        for (uint32_t y = 0; y < P.rows; ++y) {
            for (uint32_t x = 0; x < P.cols; ++x) {
                B.data[y][x] = P.data[y][x] > median * factor ? 1.0 : 0.0;
            }
        }
        Matrix<double> S;
        padded_sums(B, 4, 4, &S);
        for (uint32_t y = 0; y < P.rows; ++y) {
            for (uint32_t x = 0; x < P.cols; ++x) {
                B.data[y][x] = B.data[y][x] == 1.0 && S.data[y][x] > count_threshold ? 1.0 : 0.0;
            }
        }
        result = copy.read_matrix_channel(B, c);
        if (result != RESULT_SUCCESS) {
            return result;
        }
    }
    *out = copy;
    return RESULT_SUCCESS;
}

unsigned long ImageFilter::correct_radial_distortion(const Image&, const Vector2&, double, double,
                                                     Image*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long ImageFilter::correct_camera_radial_distortion(const Image&, const CameraParameters&,
                                                            Image*) {
    return RESULT_NOT_IMPLEMENTED;
}

} // namespace Vudaviz
