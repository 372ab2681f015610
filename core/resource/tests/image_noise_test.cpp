// Noise is checked against references that share nothing with the library but its published
// generator: a Python replica of the generator and the polar method, and OpenCV's separable
// filter. Every noisify call here covers an even number of bytes, so no Gaussian draw is left
// over from one test to the next.

#include "../../base/tests/run_output.h"

#include <crvmath/random.h>
#include <crvresource/image.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace Vudaviz;
using Bytes = std::vector<uint8_t>;

namespace {

// The library's generator and polar method, written again from their published definition.
const char* kReplica = R"(
import math, sys
seed, mean, deviation, data = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
state = seed
def draw():
    global state
    state = (state * 214013 + 2531011) & 0xFFFFFFFF
    return (state >> 16) & 0x7FFF
spare = None
def gauss():
    global spare
    if spare is not None:
        g, spare = spare, None
        return g
    while True:
        x = 2.0 * (draw() * (1.0 / 32768)) - 1.0
        y = 2.0 * (draw() * (1.0 / 32768)) - 1.0
        s = y * y + x * x
        if 0.0 < s < 1.0:
            break
    f = math.sqrt(-2.0 * math.log(s) / s)
    spare = x * f
    return y * f
out = bytearray()
for b in bytes.fromhex(data):
    out.append((b + int(gauss() * deviation + mean)) % 256)
print(out.hex())
)";

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The replica's bytes for data noised after random_seed(seed); empty when Python fails.
Bytes replica_noise(uint32_t seed, double mean, double deviation, const Bytes& data) {
    const std::string script = "noise_replica_" + std::to_string(getpid()) + ".py";
    std::ofstream(script) << kReplica;
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%u %.17g %.17g ", seed, mean, deviation);
    const std::string command = "/usr/bin/python3 " + script + " " + numbers + hex(data);
    int status = -1;
    std::string text = test_support::RunOutput(command, &status);
    if (status != 0) {
        text.clear();
    }
    std::remove(script.c_str());
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size() && text[i] != '\n'; i += 2) {
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes bytes_of(const Image& image) {
    return Bytes(image.get_raw_data(), image.get_raw_data() + image.get_data_size());
}

Bytes ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = uint8_t(i * 7 + 3);
    }
    return b;
}

// The uniform planes solid_noise_rgb draws after random_seed(seed): three height x width
// planes, channel by channel, row by row.
std::vector<cv::Mat> uniform_planes(uint32_t seed, int width, int height) {
    random_seed(seed);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c) {
        cv::Mat plane(height, width, CV_64F);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                plane.at<double>(y, x) = random_next() * 255.0 / 32767.0;
            }
        }
        planes.push_back(plane);
    }
    return planes;
}

cv::Mat binomial(int k) {
    cv::Mat kernel(k, 1, CV_64F);
    for (int i = 0; i < k; ++i) {
        double c = 1.0;
        for (int j = 0; j < i; ++j) {
            c = c * (k - 1 - j) / (j + 1);
        }
        kernel.at<double>(i) = c / std::ldexp(1.0, k - 1);
    }
    return kernel;
}

// The plane filtered (when k > 0) and stretched by OpenCV.
cv::Mat stretched(const cv::Mat& plane, int k) {
    cv::Mat filtered = plane;
    if (k > 0) {
        cv::sepFilter2D(plane, filtered, CV_64F, binomial(k), binomial(k), cv::Point(-1, -1), 0.0,
                        cv::BORDER_CONSTANT);
    }
    cv::Mat out;
    cv::normalize(filtered, out, 0.0, 255.0, cv::NORM_MINMAX);
    return out;
}

// Largest difference between channel c of an RGB24 image and the truncated plane.
int largest_difference(const Image& image, int c, const cv::Mat& plane) {
    int worst = 0;
    for (int y = 0; y < plane.rows; ++y) {
        for (int x = 0; x < plane.cols; ++x) {
            const int ours = image.get_raw_data()[(size_t(y) * plane.cols + x) * 3 + c];
            const int theirs = int(plane.at<double>(y, x));
            worst = std::max(worst, std::abs(ours - theirs));
        }
    }
    return worst;
}

} // namespace

TEST(Noisify, MatchesTheReplicaOfGeneratorAndPolarMethod) {
    const struct {
        uint32_t seed;
        double mean;
        double deviation;
    } cases[] = {{1, 0.0, 1.0}, {12345, 3.5, 20.0}, {77, -40.0, 300.0}, {4000000000u, 0.0, 0.3}};
    for (const auto& c : cases) {
        const Bytes start = ramp(16 * 8 * 3);
        Image image(16, 8, FORMAT_RGB24, start.data());
        random_seed(c.seed);
        image.noisify(c.mean, c.deviation);
        const Bytes expected = replica_noise(c.seed, c.mean, c.deviation, start);
        ASSERT_EQ(expected.size(), start.size()) << "the Python replica did not run";
        EXPECT_EQ(bytes_of(image), expected) << "seed " << c.seed;
    }
}

TEST(Noisify, CoversEveryByteOfAnyFormatAndWrapsWithoutClamping) {
    // A planar format: the chroma planes are noised like the rest of the buffer.
    const Bytes start = ramp(8 * 4 * 3 / 2);
    Image image(8, 4, FORMAT_IYUV, start.data());
    ASSERT_EQ(image.get_data_size(), start.size());
    const struct {
        double mean;
        int added;
    } cases[] = {
        {0.0, 0},
        {10.0, 10},
        {10.9, 10},
        {-3.7, -3},
        {256.0, 0},
        {1099511627783.0, 7},
        {1e300, 0},
        {-1e12 - 5.0, -5},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) {
        const Bytes before = bytes_of(image);
        image.noisify(c.mean, 0.0);
        for (size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(image.get_raw_data()[i], uint8_t(before[i] + c.added))
                << "mean " << c.mean << " byte " << i;
        }
    }
}

TEST(SolidNoise, UnsmoothedIsTheTruncatedUniformDraws) {
    Image image;
    random_seed(99);
    image.solid_noise_rgb(64, 48, false, 0);
    ASSERT_EQ(image.get_format(), FORMAT_RGB24);
    ASSERT_EQ(image.get_width(), 64u);
    ASSERT_EQ(image.get_height(), 48u);
    const std::vector<cv::Mat> planes = uniform_planes(99, 64, 48);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(largest_difference(image, c, planes[c]), 0) << "channel " << c;
    }
}

TEST(SolidNoise, SmoothedMatchesOpenCvsSeparableBinomialFilter) {
    const struct {
        int width, height, kernel_size, taps;
    } cases[] = {
        {40, 30, 3, 3},
        {40, 30, 5, 5},
        {23, 41, 9, 9},
        {41, 31, 101, 31}, // cut to the smaller side, which is odd
    };
    for (const auto& c : cases) {
        Image image;
        random_seed(2024);
        image.solid_noise_rgb(c.width, c.height, true, c.kernel_size);
        const std::vector<cv::Mat> planes = uniform_planes(2024, c.width, c.height);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_LE(largest_difference(image, ch, stretched(planes[ch], c.taps)), 1)
                << c.width << "x" << c.height << " kernel " << c.kernel_size << " channel " << ch;
        }
    }
}

TEST(SolidNoise, KernelsWithoutSmoothingStillStretchEachChannel) {
    // An even kernel, one too short, and one cut to an even smaller side: no filter, but each
    // channel spans 0..255.
    const struct {
        int width, height, kernel_size;
    } cases[] = {{40, 30, 4}, {40, 30, 1}, {40, 30, -5}, {40, 30, 101}};
    for (const auto& c : cases) {
        Image image;
        random_seed(5);
        image.solid_noise_rgb(c.width, c.height, true, c.kernel_size);
        const std::vector<cv::Mat> planes = uniform_planes(5, c.width, c.height);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_LE(largest_difference(image, ch, stretched(planes[ch], 0)), 1)
                << "kernel " << c.kernel_size << " channel " << ch;
        }
        unsigned char low = 255, high = 0;
        for (uint32_t i = 0; i < image.get_data_size(); i += 3) {
            low = std::min(low, image.get_raw_data()[i]);
            high = std::max(high, image.get_raw_data()[i]);
        }
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);
    }
}

TEST(SolidNoise, FlatChannelsBecomeBlackAndBadSizesChangeNothing) {
    // One pixel: nothing to stretch, so every channel is 0 (not 0/0).
    Image pixel;
    pixel.solid_noise_rgb(1, 1, true, 3);
    ASSERT_EQ(pixel.get_data_size(), 3u);
    EXPECT_EQ(bytes_of(pixel), (Bytes{0, 0, 0}));

    const Bytes start = ramp(4 * 2);
    Image image(4, 2, FORMAT_GRAYSCALE, start.data());
    for (const auto& size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}}) {
        image.solid_noise_rgb(size.first, size.second, false, 0);
        EXPECT_EQ(image.get_format(), FORMAT_GRAYSCALE);
        EXPECT_EQ(image.get_width(), 4u);
        EXPECT_EQ(bytes_of(image), start);
    }
}
