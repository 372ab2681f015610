#include "crvvision/opencv_bridge.h"

#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <opencv2/core/core_c.h>

#include <cstring>

using namespace Vudaviz;

namespace {

bool is_luminance_first(ColorFormat f) {
    return f == FORMAT_IYUV || f == FORMAT_YVU9 || f == FORMAT_YV12 || f == FORMAT_YUV ||
           f == FORMAT_GRAYSCALE;
}

IplImage* shared_or_copied(Image* image, bool* owns_data, bool copy, int channels) {
    const int W = int(image->get_width()), H = int(image->get_height());
    const int row = W * channels;
    if (copy) {
        *owns_data = true;
        IplImage* out = cvCreateImage(cvSize(W, H), IPL_DEPTH_8U, channels);
        for (int y = 0; y < H; ++y) {
            std::memcpy(out->imageData + size_t(y) * out->widthStep,
                        image->get_raw_data() + size_t(y) * row, size_t(row));
        }
        return out;
    }
    *owns_data = false;
    IplImage* out = cvCreateImageHeader(cvSize(W, H), IPL_DEPTH_8U, channels);
    cvSetData(out, image->get_raw_data(), row);
    return out;
}

IplImage* converted(Image* image, bool* owns_data, ColorFormat target, int channels) {
    const int W = int(image->get_width()), H = int(image->get_height());
    *owns_data = true;
    IplImage* out = cvCreateImage(cvSize(W, H), IPL_DEPTH_8U, channels);
    if (out->widthStep != W * channels ||
        ColorspaceConverter::convert_buffer(
            unsigned(W), unsigned(H), image->get_format(), image->get_raw_data(), target,
            reinterpret_cast<unsigned char*>(out->imageData)) != 0) {
        cvReleaseImage(&out);
        return nullptr;
    }
    return out;
}

} // namespace

IplImage* vudaviz_opencv_image_create(Image* image, bool* owns_data, bool copy, bool grey) {
    if (image == nullptr || owns_data == nullptr || image->get_raw_data() == nullptr) {
        return nullptr;
    }
    const ColorFormat f = image->get_format();
    if (grey || f == FORMAT_GRAYSCALE) {
        return is_luminance_first(f) ? shared_or_copied(image, owns_data, copy, 1)
                                     : converted(image, owns_data, FORMAT_GRAYSCALE, 1);
    }
    return f == FORMAT_RGB24 ? shared_or_copied(image, owns_data, copy, 3)
                             : converted(image, owns_data, FORMAT_RGB24, 3);
}

void vudaviz_opencv_image_free(IplImage* image, bool owns_data) {
    if (image == nullptr) {
        return;
    }
    if (owns_data) {
        cvReleaseImage(&image);
    } else {
        cvReleaseImageHeader(&image);
    }
}
