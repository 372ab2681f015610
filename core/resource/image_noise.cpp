// The Image members that lay noise over pictures.

#include <crvmath/gaussian.h>
#include <crvmath/matrix.h>
#include <crvmath/random.h>
#include <crvresource/image.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Vudaviz {

namespace {

// The amount added to a byte: v truncated toward zero, modulo 256. Huge values are reduced
// before the conversion so it is always defined; a value that is no number adds nothing.
int byte_offset(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<int>(std::fmod(std::trunc(v), 256.0));
}

// The binomial kernel of k taps (entry i is C(k - 1, i) / 2^(k - 1)) built by repeated
// convolution with (0.25, 0.5, 0.25); empty when k is even or below 3.
std::vector<double> binomial_kernel(int k) {
    if (k < 3 || k % 2 == 0) {
        return {};
    }
    const double base[3] = {0.25, 0.5, 0.25};
    std::vector<double> kernel(base, base + 3);
    for (int pass = 0; pass < k / 2 - 1; ++pass) {
        std::vector<double> wider(kernel.size() + 2, 0.0);
        for (size_t i = 0; i < kernel.size(); ++i) {
            for (int j = 0; j < 3; ++j) {
                wider[i + j] += kernel[i] * base[j];
            }
        }
        kernel.swap(wider);
    }
    return kernel;
}

// Separable filtering, rows first, then columns; taps outside the matrix are dropped.
void smooth_matrix(Matrix<double>& m, const std::vector<double>& kernel) {
    const int length = static_cast<int>(kernel.size());
    Matrix<double> rows_done(m.rows, m.cols, 0.0);
    if (rows_done.data == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m.rows; ++i) {
        for (uint32_t j = 0; j < m.cols; ++j) {
            rows_done.data[i][j] = m.row_window_product(int(i), int(j), kernel.data(), length);
        }
    }
    for (uint32_t i = 0; i < m.rows; ++i) {
        for (uint32_t j = 0; j < m.cols; ++j) {
            m.data[i][j] = rows_done.column_window_product(int(i), int(j), kernel.data(), length);
        }
    }
}

// Maps the smallest value to 0 and the largest to 255; a flat matrix becomes all 0.
void stretch_matrix(Matrix<double>& m) {
    const double low = m.min();
    const double high = m.max();
    double* values = m.data[0];
    const size_t n = size_t(m.rows) * m.cols;
    for (size_t i = 0; i < n; ++i) {
        values[i] = high > low ? (values[i] - low) / (high - low) * 255.0 : 0.0;
    }
}

} // namespace

void Image::noisify(double mean, double deviation) {
    for (uint32_t i = 0; i < _data_size; ++i) {
        const double g = Gaussian::gauss();
        _data[i] = static_cast<unsigned char>(_data[i] + byte_offset(g * deviation + mean));
    }
}

void Image::solid_noise_rgb(int width, int height, bool smooth, int kernel_size) {
    if (width <= 0 || height <= 0) {
        return;
    }
    if (alloc_buffer(unsigned(width), unsigned(height), FORMAT_RGB24) != RESULT_SUCCESS) {
        return;
    }
    std::vector<double> kernel;
    if (smooth) {
        const int k =
            kernel_size > width || kernel_size > height ? std::min(width, height) : kernel_size;
        kernel = binomial_kernel(k);
    }
    for (int channel = 0; channel < 3; ++channel) {
        Matrix<double> m(uint32_t(height), uint32_t(width), 0.0);
        if (m.data == nullptr) {
            VIZI_LOG(Image).warn("Failed to allocate image buffer.");
            return;
        }
        for (uint32_t i = 0; i < m.rows; ++i) {
            for (uint32_t j = 0; j < m.cols; ++j) {
                m.data[i][j] = random_next() * 255.0 / double(RANDOM_MAX);
            }
        }
        if (smooth) {
            if (!kernel.empty()) {
                smooth_matrix(m, kernel);
            }
            stretch_matrix(m);
        }
        read_matrix_channel(m, channel);
    }
}

} // namespace Vudaviz
