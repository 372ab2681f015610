#include <crvbase/result_code.h>
#include <crvmath/random.h>
#include <crvresource/image.h>
#include <crvvision/filters.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace Vudaviz;

namespace {

// A textured grey picture: smooth random blobs, so that windows are rarely flat.
Image textured(unsigned w, unsigned h, unsigned seed) {
    random_seed(seed);
    cv::Mat noise(int(h), int(w), CV_8U);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            noise.at<uint8_t>(int(y), int(x)) = uint8_t(random_next() & 0xFF);
        }
    }
    cv::GaussianBlur(noise, noise, cv::Size(5, 5), 1.5);
    return Image(w, h, FORMAT_GRAYSCALE, noise.data);
}

cv::Mat as_mat(const Matrix<double>& m) {
    cv::Mat out(int(m.rows), int(m.cols), CV_64F);
    for (uint32_t y = 0; y < m.rows; ++y) {
        for (uint32_t x = 0; x < m.cols; ++x) {
            out.at<double>(int(y), int(x)) = m.data[y][x];
        }
    }
    return out;
}

cv::Mat plane_of(const Image& image) {
    Matrix<double> p;
    EXPECT_EQ(Filters::channel_plane(image, -1, &p), RESULT_SUCCESS);
    return as_mat(p);
}

double max_difference(const Matrix<double>& ours, const cv::Mat& theirs) {
    EXPECT_EQ(int(ours.rows), theirs.rows);
    EXPECT_EQ(int(ours.cols), theirs.cols);
    return cv::norm(as_mat(ours), theirs, cv::NORM_INF);
}

// Unnormalised sums over a centred k x l window, zeros outside.
cv::Mat box_sums(const cv::Mat& p, int rows, int cols) {
    cv::Mat out;
    cv::boxFilter(p, out, CV_64F, cv::Size(cols, rows), cv::Point(-1, -1), false,
                  cv::BORDER_CONSTANT);
    return out;
}

TEST(Filters, PaddedFiltersEqualOpenCvBoxFilters) {
    const Image image = textured(37, 23, 1);
    const cv::Mat P = plane_of(image);
    // An even size covers one more row or column: compare with the odd box around it.
    const std::pair<int, int> windows[] = {{1, 1}, {3, 5}, {4, 2}, {9, 9}};
    for (auto [a, b] : windows) {
        SCOPED_TRACE(std::to_string(a) + "x" + std::to_string(b));
        const int ra = 2 * (a / 2) + 1, rb = 2 * (b / 2) + 1;
        const double area = double(ra) * rb;
        Matrix<double> sum, mean, deviation;
        ASSERT_EQ(Filters::image_sum_filter(image, a, b, &sum, -1), RESULT_SUCCESS);
        ASSERT_EQ(Filters::image_mean_filter(image, a, b, &mean, -1), RESULT_SUCCESS);
        ASSERT_EQ(Filters::image_std_filter(image, a, b, &deviation, -1), RESULT_SUCCESS);
        const cv::Mat S1 = box_sums(P, ra, rb);
        EXPECT_EQ(max_difference(sum, S1), 0.0);
        EXPECT_LT(max_difference(mean, S1 / area), 1e-12);
        // Sum of (v - m)^2 over the window's cells inside the picture.
        const cv::Mat m = S1 / area;
        const cv::Mat N = box_sums(cv::Mat::ones(P.size(), CV_64F), ra, rb);
        cv::Mat squares = box_sums(P.mul(P), ra, rb) - 2 * m.mul(S1) + N.mul(m.mul(m));
        cv::Mat expected;
        cv::sqrt(cv::max(squares, 0.0) / area, expected);
        EXPECT_LT(max_difference(deviation, expected), 1e-9);
    }
    Matrix<double> one;
    Filters::image_std_filter(image, 1, 1, &one, -1);
    EXPECT_EQ(cv::norm(as_mat(one), cv::NORM_INF), 0.0);
}

TEST(Filters, BoxStatisticsAndCorrelationEqualBoxFiltersOfTheProducts) {
    const Image left = textured(40, 30, 2), right = textured(40, 30, 3);
    const cv::Mat P = plane_of(left), Q = plane_of(right);
    const int a = 5, b = 7;
    auto corner_means = [&](const cv::Mat& m) {
        cv::Mat full;
        cv::boxFilter(m, full, CV_64F, cv::Size(b, a), cv::Point(0, 0), true, cv::BORDER_CONSTANT);
        return full(cv::Rect(0, 0, m.cols - b + 1, m.rows - a + 1)).clone();
    };
    const cv::Mat mP = corner_means(P), mQ = corner_means(Q);
    cv::Mat sP, sQ;
    cv::sqrt(cv::max(corner_means(P.mul(P)) - mP.mul(mP), 0.0), sP);
    cv::sqrt(cv::max(corner_means(Q.mul(Q)) - mQ.mul(mQ), 0.0), sQ);
    Matrix<double> plane, mean, deviation, cov, map;
    Filters::channel_plane(left, -1, &plane);
    ASSERT_EQ(Filters::box_mean(plane, a, b, &mean), RESULT_SUCCESS);
    ASSERT_EQ(Filters::box_deviation(plane, mean, a, b, &deviation), RESULT_SUCCESS);
    EXPECT_LT(max_difference(mean, mP), 1e-10);
    // The last row and column are computed like the others.
    EXPECT_LT(max_difference(deviation, sP), 1e-8);
    ASSERT_EQ(Filters::image_cov_filter(left, a, b, &cov, -1), RESULT_SUCCESS);
    EXPECT_LT(max_difference(cov, sP.mul(sP)), 1e-7);

    ASSERT_EQ(Filters::correlation(left, right, b, a, &map, -1, -1), RESULT_SUCCESS);
    const cv::Mat ncc = (corner_means(P.mul(Q)) - mP.mul(mQ)) / sP.mul(sQ);
    EXPECT_LT(max_difference(map, ncc(cv::Rect(0, 0, 40 - b, 30 - a))), 1e-8);

    // With itself: 1 where the window has texture, 0 where it is flat.
    Image flat(40, 30, FORMAT_GRAYSCALE);
    std::fill(flat.get_raw_data(), flat.get_raw_data() + 40 * 30, 100);
    flat.get_raw_data()[0] = 0;
    ASSERT_EQ(Filters::correlation(flat, flat, 3, 3, &map, -1, -1), RESULT_SUCCESS);
    EXPECT_NEAR(map.data[0][0], 1.0, 1e-12);
    EXPECT_EQ(map.data[10][10], 0.0);
}

TEST(Filters, RefusalsLeaveTheOutputAlone) {
    const Image image = textured(20, 10, 4), other = textured(21, 10, 5);
    Matrix<double> out(2, 2, 42.0);
    struct Case {
        const char* what;
        unsigned long result;
    } cases[] = {
        {"zero window", Filters::image_sum_filter(image, 0, 3, &out, -1)},
        {"negative window", Filters::image_mean_filter(image, 3, -1, &out, -1)},
        {"unpadded window taller than the plane",
         Filters::image_cov_filter(image, 11, 3, &out, -1)},
        {"different sizes", Filters::correlation(image, other, 3, 3, &out, -1, -1)},
        {"grey channel 1", Filters::image_sum_filter(image, 3, 3, &out, 1)},
        {"null output", Filters::image_sum_filter(image, 3, 3, nullptr, -1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, RESULT_PRECONDITION_ERROR) << c.what;
    }
    EXPECT_EQ(out.rows, 2u);
    EXPECT_EQ(out.data[1][1], 42.0);

    Matrix<double> a(3, 3, 1.0), b(3, 3, 1.0), small(2, 3, 0.0);
    EXPECT_EQ(Filters::matrix_difference(a, b, 0.5), 0.0);
    b.data[0][0] = 9;
    EXPECT_NEAR(Filters::matrix_difference(a, b, 0.5), 255.0 / 9, 1e-12);
    EXPECT_EQ(Filters::matrix_difference(a, small, 0.5), -1.0);
    Image untouched(image);
    EXPECT_EQ(ImageFilter::correct_radial_distortion(image, Vector2(1, 1), 0, 0, &untouched),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_TRUE(untouched == image);
}

TEST(Filters, ChannelsOfColourAndPlanarPictures) {
    Image rgb(4, 2, FORMAT_RGB24);
    for (unsigned i = 0; i < 24; ++i) {
        rgb.get_raw_data()[i] = uint8_t(i * 10);
    }
    Matrix<double> plane;
    ASSERT_EQ(Filters::channel_plane(rgb, 2, &plane), RESULT_SUCCESS);
    EXPECT_EQ(plane.data[1][3], 230.0);
    // Chroma planes of a 4 x 4 IYUV picture: each sample covers 2 x 2 pixels.
    Image yuv(4, 4, FORMAT_IYUV);
    unsigned char* d = yuv.get_raw_data();
    for (unsigned i = 0; i < 16; ++i) {
        d[i] = 16;
    }
    const unsigned char u[4] = {1, 2, 3, 4}, v[4] = {5, 6, 7, 8};
    std::copy(u, u + 4, d + 16);
    std::copy(v, v + 4, d + 20);
    ASSERT_EQ(Filters::channel_plane(yuv, 1, &plane), RESULT_SUCCESS);
    EXPECT_EQ(plane.data[0][1], 1.0);
    EXPECT_EQ(plane.data[3][3], 4.0);
    ASSERT_EQ(Filters::channel_plane(yuv, 2, &plane), RESULT_SUCCESS);
    EXPECT_EQ(plane.data[2][0], 7.0);
    Image rgb32(4, 2, FORMAT_RGB32);
    EXPECT_EQ(Filters::channel_plane(rgb32, 0, &plane), RESULT_PRECONDITION_ERROR);
}

TEST(Filters, UnsaltWritesTheMasksIntoTheOutput) {
    // A dark picture with one bright 5 x 5 patch and one bright lone pixel.
    Image image(30, 30, 20, 20, 20, FORMAT_RGB24);
    for (unsigned y = 10; y < 15; ++y) {
        for (unsigned x = 10; x < 15; ++x) {
            image.set_pixel(x, y, 200, 200, 200, COLORSPACE_NONE);
        }
    }
    image.set_pixel(25, 3, 200, 200, 200, COLORSPACE_NONE);
    Image out;
    ASSERT_EQ(Filters::unsalt_filter(image, 0, 0, 10, &out, 2.0), RESULT_SUCCESS);
    ASSERT_EQ(out.get_format(), FORMAT_RGB24);
    unsigned char r, g, b;
    out.get_pixel(12, 12, &r, &g, &b, COLORSPACE_NONE);
    EXPECT_EQ(r, 1);
    out.get_pixel(25, 3, &r, &g, &b, COLORSPACE_NONE);
    EXPECT_EQ(r, 0);
    out.get_pixel(0, 0, &r, &g, &b, COLORSPACE_NONE);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(Filters::unsalt_filter(image, 0, 0, 10, nullptr, 2.0), RESULT_PRECONDITION_ERROR);
}

// A picture moved by (dx, dy), the uncovered border filled from a second texture.
Image shifted(const Image& source, int dx, int dy) {
    const int w = int(source.get_width()), h = int(source.get_height());
    Image out = textured(unsigned(w), unsigned(h), 77);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < w && sy < h) {
                out.get_raw_data()[y * w + x] = source.get_raw_data()[sy * w + sx];
            }
        }
    }
    return out;
}

TEST(BlockFlow, EachBlockFindsTheBestMatchTemplateCandidate) {
    const Image first = textured(96, 64, 6);
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{3, -2}, std::pair{-4, 1}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        const Image second = shifted(first, dx, dy);
        Matrix<Vector2> flow;
        Matrix<double> score, difference, block_difference;
        ASSERT_EQ(Filters::block_flow(first, second, 8, 8, 1, 1, 5, 0.0, &flow, &score, nullptr,
                                      nullptr, nullptr, nullptr, &difference, &block_difference,
                                      true),
                  RESULT_SUCCESS);
        ASSERT_EQ(flow.rows, 8u);
        ASSERT_EQ(flow.cols, 12u);
        const cv::Mat A = plane_of(first), B = plane_of(second);
        cv::Mat A32, B32;
        A.convertTo(A32, CV_32F);
        B.convertTo(B32, CV_32F);
        int agree = 0, inner = 0;
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 12; ++j) {
                int top = i * 8, left = j * 8;
                top = top + 9 > 64 ? 64 - 9 : top;
                left = left + 9 > 96 ? 96 - 9 : left;
                const int y0 = std::max(0, top - 5), x0 = std::max(0, left - 5);
                const int y1 = std::min(top + 8 + 5, 64 - 9), x1 = std::min(left + 8 + 5, 96 - 9);
                cv::Mat result;
                cv::matchTemplate(B32(cv::Rect(x0, y0, x1 - x0 + 7, y1 - y0 + 7)),
                                  A32(cv::Rect(left, top, 8, 8)), result, cv::TM_CCOEFF_NORMED);
                cv::Point best;
                double best_value;
                cv::minMaxLoc(result, nullptr, &best_value, nullptr, &best);
                const Vector2 f = flow.data[i][j];
                // The same maximum, and our displacement scores it in OpenCV's map too (float
                // rounding may reorder near-ties).
                EXPECT_NEAR(score.data[i][j], best_value, 1e-3);
                const int cx = left + int(f[0]) - x0, cy = top + int(f[1]) - y0;
                agree += std::abs(result.at<float>(cy, cx) - best_value) < 1e-3;
                // Blocks away from the uncovered border see the true shift.
                if (i > 0 && j > 0 && i < 7 && j < 11) {
                    ++inner;
                    EXPECT_EQ(f[0], dx);
                    EXPECT_EQ(f[1], dy);
                }
            }
        }
        EXPECT_EQ(agree, 96);
        EXPECT_GT(inner, 0);
        EXPECT_EQ(difference.rows, 64u);
        EXPECT_EQ(block_difference.rows, 8u);
    }
}

TEST(BlockFlow, ThresholdsScalesAndRefusals) {
    const Image first = textured(64, 48, 8);
    const Image second = shifted(first, 2, 2);
    Matrix<Vector2> flow;
    Matrix<double> score;
    ASSERT_EQ(Filters::block_flow(first, second, 8, 8, 1, 1, 4, 1e9, &flow, &score, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, false),
              RESULT_SUCCESS);
    EXPECT_EQ(cv::norm(as_mat(score), cv::NORM_INF), 0.0);
    ASSERT_EQ(Filters::block_flow(first, second, 4, 4, 2, 2, 2, 0, &flow, &score, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, true),
              RESULT_SUCCESS);
    EXPECT_EQ(flow.rows, 6u);
    ASSERT_EQ(Filters::block_flow(first, second, 4, 4, 0, 2, 2, 0, &flow, &score, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, true),
              RESULT_SUCCESS);
    EXPECT_EQ(flow.rows, 0u);

    // A flat pair scores 0, never an infinity.
    Image flat(32, 32, 50, 50, 50, FORMAT_GRAYSCALE);
    ASSERT_EQ(Filters::block_flow(flat, flat, 8, 8, 1, 1, 3, 0, &flow, &score, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, true),
              RESULT_SUCCESS);
    EXPECT_EQ(cv::norm(as_mat(score), cv::NORM_INF), 0.0);

    const Image other = textured(65, 48, 9);
    Matrix<double> kept(1, 1, 5.0);
    EXPECT_EQ(Filters::block_flow(first, other, 8, 8, 1, 1, 4, 0, &flow, &kept, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, true),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(Filters::block_flow(first, second, 0, 8, 1, 1, 4, 0, &flow, &kept, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, true),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(kept.data[0][0], 5.0);
}

} // namespace
