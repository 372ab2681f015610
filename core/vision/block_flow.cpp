#include "crvvision/filters.h"

#include <crvbase/result_code.h>
#include <crvresource/image.h>

#include <algorithm>
#include <cmath>

namespace Vudaviz {

namespace {

// Means of scale_rows x scale_cols blocks; left-over rows and columns are dropped.
Matrix<double> reduce(const Matrix<double>& p, unsigned sr, unsigned sc) {
    const uint32_t rows = p.rows / sr, cols = p.cols / sc;
    Matrix<double> r(rows, cols, 0.0);
    const double area = double(sr) * sc;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cols; ++x) {
            double s = 0.0;
            for (unsigned i = 0; i < sr; ++i) {
                for (unsigned j = 0; j < sc; ++j) {
                    s += p.data[y * sr + i][x * sc + j];
                }
            }
            r.data[y][x] = sr == 1 && sc == 1 ? p.data[y][x] : s / area;
        }
    }
    return r;
}

bool cache_fits(const Matrix<double>* cache, uint32_t rows, uint32_t cols) {
    return cache != nullptr && cache->rows == rows && cache->cols == cols && cache->data != nullptr;
}

// The box mean and deviation of a reduced plane, taken from the caller's cache when it has the
// right shape; the first failing code.
unsigned long mean_and_deviation(const Matrix<double>& plane, unsigned n, unsigned m,
                                 const Matrix<double>* mean_cache,
                                 const Matrix<double>* deviation_cache, Matrix<double>* mean,
                                 Matrix<double>* deviation) {
    const uint32_t rows = plane.rows + 1 - n, cols = plane.cols + 1 - m;
    unsigned long result = RESULT_SUCCESS;
    if (cache_fits(mean_cache, rows, cols)) {
        *mean = *mean_cache;
    } else {
        result = Filters::box_mean(plane, int(n), int(m), mean);
    }
    if (cache_fits(deviation_cache, rows, cols)) {
        *deviation = *deviation_cache;
    } else if (result == RESULT_SUCCESS) {
        result = Filters::box_deviation(plane, *mean, int(n), int(m), deviation);
    }
    return result;
}

double ncc(const Matrix<double>& P, int y1, int x1, double m1, double s1, const Matrix<double>& Q,
           int y2, int x2, double m2, double s2, int n, int m) {
    // A flat window has no correlation to offer.
    if (s1 * s2 <= 1e-10) {
        return 0.0;
    }
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double* p = P.data[y1 + i] + x1;
        const double* q = Q.data[y2 + i] + x2;
        for (int j = 0; j < m; ++j) {
            s += p[j] * q[j];
        }
    }
    return (s / (double(n) * m) - m1 * m2) / (s1 * s2);
}

} // namespace

unsigned long Filters::block_flow(const Image& first, const Image& second, unsigned n, unsigned m,
                                  unsigned sr, unsigned sc, unsigned radius, double threshold,
                                  Matrix<Vector2>* flow, Matrix<double>* score,
                                  Matrix<double>* first_mean, Matrix<double>* first_std,
                                  Matrix<double>* second_mean, Matrix<double>* second_std,
                                  Matrix<double>* difference, Matrix<double>* block_difference,
                                  bool examine_all) {
    Matrix<double> A, B;
    if (flow == nullptr || score == nullptr || n == 0 || m == 0 ||
        first.get_width() != second.get_width() || first.get_height() != second.get_height() ||
        channel_plane(first, -1, &A) != RESULT_SUCCESS ||
        channel_plane(second, -1, &B) != RESULT_SUCCESS) {
        VIZI_LOG(Filters).warn("Failed to compute block_flow");
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix<double> ra, rb;
    if (sr != 0 && sc != 0) {
        ra = reduce(A, sr, sc);
        rb = reduce(B, sr, sc);
    }
    const int Hr = int(ra.rows), Wr = int(ra.cols);
    const uint32_t brows = uint32_t(Hr) / n, bcols = uint32_t(Wr) / m;
    Matrix<Vector2> flow_out(brows, bcols, Vector2(0.0, 0.0));
    Matrix<double> score_out(brows, bcols, 0.0);

    Matrix<double> diff(A);
    for (uint32_t y = 0; y < A.rows; ++y) {
        for (uint32_t x = 0; x < A.cols; ++x) {
            diff.data[y][x] = B.data[y][x] - A.data[y][x];
        }
    }
    Matrix<double> block_diff(brows, bcols, 0.0);
    const unsigned full_rows = n * sr, full_cols = m * sc;
    for (uint32_t i = 0; i < brows; ++i) {
        for (uint32_t j = 0; j < bcols; ++j) {
            double s = 0.0;
            for (unsigned y = 0; y < full_rows; ++y) {
                for (unsigned x = 0; x < full_cols; ++x) {
                    s += diff.data[i * full_rows + y][j * full_cols + x];
                }
            }
            block_diff.data[i][j] = s / (double(full_rows) * full_cols);
        }
    }

    unsigned long result = RESULT_SUCCESS;
    Matrix<double> ma, sa, mb, sb;
    if (brows > 0 && bcols > 0) {
        const unsigned long first_result =
            mean_and_deviation(ra, n, m, first_mean, first_std, &ma, &sa);
        const unsigned long second_result =
            mean_and_deviation(rb, n, m, second_mean, second_std, &mb, &sb);
        result = first_result != RESULT_SUCCESS ? first_result : second_result;
    }
    const int N = int(n), M = int(m), r = int(radius);
    for (uint32_t i = 0; i < brows && result == RESULT_SUCCESS; ++i) {
        for (uint32_t j = 0; j < bcols; ++j) {
            if (!(std::fabs(block_diff.data[i][j]) > threshold || examine_all)) {
                continue;
            }
            int top = int(i) * N;
            if (top + N + 1 > Hr) {
                top = Hr - N - 1;
            }
            int left = int(j) * M;
            if (left + M + 1 > Wr) {
                left = Wr - M - 1;
            }
            // Planes too small for a window with a row and a column to spare: nothing to search.
            if (top < 0 || left < 0) {
                continue;
            }
            int row_end = top + N + r;
            if (row_end + N + 1 > Hr) {
                row_end = Hr - N - 1;
            }
            int col_end = left + M + r;
            if (col_end + M + 1 > Wr) {
                col_end = Wr - M - 1;
            }
            double best = 0.0;
            Vector2 shift(0.0, 0.0);
            for (int y = std::max(0, top - r); y < row_end; ++y) {
                for (int x = std::max(0, left - r); x < col_end; ++x) {
                    const double s = ncc(ra, top, left, ma.data[top][left], sa.data[top][left], rb,
                                         y, x, mb.data[y][x], sb.data[y][x], N, M);
                    if (s > best) {
                        best = s;
                        shift = Vector2(double(x - left), double(y - top));
                    }
                }
            }
            flow_out.data[i][j] = shift;
            score_out.data[i][j] = best;
        }
    }
    if (result != RESULT_SUCCESS) {
        VIZI_LOG(Filters).warn("Failed to compute block_flow");
        return result;
    }
    flow->swap(flow_out);
    score->swap(score_out);
    if (difference != nullptr) {
        difference->swap(diff);
    }
    if (block_difference != nullptr) {
        block_difference->swap(block_diff);
    }
    for (auto [given, used] : {std::pair{first_mean, &ma}, std::pair{first_std, &sa},
                               std::pair{second_mean, &mb}, std::pair{second_std, &sb}}) {
        if (given != nullptr && used->data != nullptr) {
            *given = *used;
        }
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
