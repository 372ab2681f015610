#pragma once

#include <crvbase/logging.h>
#include <crvmath/matrix.h>
#include <crvmath/vector2.h>

namespace Vudaviz {

class Image;
class CameraParameters;

// Box filters, correlation and block flow over the intensity or a channel plane of images.
// A channel of 0, 1 or 2 selects that channel (RGB24, grayscale channel 0, IYUV with its two
// chroma planes); any other value the intensity plane. Window sizes below 1, and unpadded windows
// larger than the plane, give RESULT_PRECONDITION_ERROR with the output untouched.
class CRVVISION_API Filters {
public:
    // Centred windows (an even size covers one more row or column), cells outside count as 0.
    static unsigned long image_sum_filter(const Image& image, int height, int width,
                                          Matrix<double>* out, int channel);
    // Sums divided by the cells the window covers.
    static unsigned long image_mean_filter(const Image& image, int height, int width,
                                           Matrix<double>* out, int channel);
    static unsigned long image_std_filter(const Image& image, int height, int width,
                                          Matrix<double>* out, int channel);
    // Variances of the corner windows: (H - a + 1) x (W - b + 1).
    static unsigned long image_cov_filter(const Image& image, int height, int width,
                                          Matrix<double>* out, int channel);
    // Normalised cross-correlation of the windows at the same corner in both images; 0 where
    // either window is flat. Width before height.
    static unsigned long correlation(const Image& left, const Image& right, int width, int height,
                                     Matrix<double>* out, int left_channel, int right_channel);
    // Block by block motion from first to second, searched within search_radius on planes
    // reduced by scale_rows x scale_cols; flow in reduced pixels.
    static unsigned long block_flow(const Image& first, const Image& second, unsigned block_height,
                                    unsigned block_width, unsigned scale_rows, unsigned scale_cols,
                                    unsigned search_radius, double threshold, Matrix<Vector2>* flow,
                                    Matrix<double>* score, Matrix<double>* first_mean,
                                    Matrix<double>* first_std, Matrix<double>* second_mean,
                                    Matrix<double>* second_std, Matrix<double>* difference,
                                    Matrix<double>* block_difference, bool examine_all);
    // The share of entries differing by more than threshold, times 255; -1 when b is smaller.
    static double matrix_difference(const Matrix<double>& a, const Matrix<double>& b,
                                    double threshold);
    // out receives the picture as RGB24 with, per channel, 1 where a pixel is brighter than
    // factor times the channel's median and more than count_threshold such pixels surround it.
    static unsigned long unsalt_filter(Image image, unsigned, unsigned, double count_threshold,
                                       Image* out, double brightness_factor);

    // Box means and deviations of the corner windows, (H - a + 1) x (W - b + 1).
    static unsigned long box_mean(const Matrix<double>& plane, int height, int width,
                                  Matrix<double>* out);
    static unsigned long box_deviation(const Matrix<double>& plane, const Matrix<double>& mean,
                                       int height, int width, Matrix<double>* out);
    // The plane an image offers to the filters for a channel (see above).
    static unsigned long channel_plane(const Image& image, int channel, Matrix<double>* out);

    VIZI_LOG_DECLARE(Filters)
};

class CRVVISION_API ImageFilter {
public:
    // Not available: RESULT_NOT_IMPLEMENTED, the output untouched.
    static unsigned long correct_radial_distortion(const Image& image, const Vector2& centre,
                                                   double k1, double k2, Image* out);
    static unsigned long correct_camera_radial_distortion(const Image& image,
                                                          const CameraParameters& camera,
                                                          Image* out);
};

} // namespace Vudaviz
