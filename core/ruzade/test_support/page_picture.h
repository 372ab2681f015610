// A page picture as the program trains it, read by OpenCV: grey, reduced by the whole factor
// that brings it to about 320 pixels.
#pragma once

#include "page_road.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>

namespace page_road {

inline cv::Mat grey_page_picture(const std::string& page) {
    cv::Mat picture = cv::imread(page_file("models/" + page + ".jpg"), cv::IMREAD_GRAYSCALE);
    if (picture.cols > 320 && picture.rows > 240) {
        const int factor = std::max(picture.cols, picture.rows) / 320;
        if (factor > 1)
            cv::resize(picture, picture, cv::Size(picture.cols / factor, picture.rows / factor), 0,
                       0, cv::INTER_AREA);
    }
    return picture;
}

} // namespace page_road
