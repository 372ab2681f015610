#pragma once

// Pictures for the thumbnail tests: small JPEGs with a colour ramp of their own, written by
// OpenCV, and what scaling one whole to the thumbnail size should give.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <string>

namespace thumb_test {

// Picture number n: blue along x, green along y, red by n (blue-green-red order).
inline cv::Mat ramp(int n, int width = 160, int height = 120) {
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(x * 255 / width), uchar(y * 255 / height), uchar(n * 37 % 256));
    return picture;
}

inline void write_ramp(const std::string& path, int n) {
    cv::imwrite(path, ramp(n), {cv::IMWRITE_JPEG_QUALITY, 95});
}

inline void write_garbage(const std::string& path) {
    std::ofstream(path) << "not a picture";
}

// Mean difference per channel between a thumbnail (red-green-blue rows) and picture n scaled.
inline double difference_from_ramp(const unsigned char* rgb, int width, int height, int n) {
    cv::Mat expected;
    cv::resize(ramp(n), expected, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);
    const cv::Mat got(height, width, CV_8UC3, const_cast<unsigned char*>(rgb));
    cv::Mat difference;
    cv::absdiff(got, expected, difference);
    const cv::Scalar mean = cv::mean(difference);
    return std::max({mean[0], mean[1], mean[2]});
}

} // namespace thumb_test
