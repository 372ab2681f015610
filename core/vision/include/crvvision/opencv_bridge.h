#pragma once

struct _IplImage;
typedef struct _IplImage IplImage;

namespace Vudaviz {
class Image;
}

// An 8-bit OpenCV image of the picture: one grey channel when grey is asked for or the picture is
// grey, else three channels in red, green, blue order. Without copy, grey and RGB24 pictures are
// shared (the picture must outlive the header); other formats are converted into an image of
// its own. Null when OpenCV pads the rows (width x channels not a multiple of 4) for a
// converted picture, or the conversion fails. owns_data says how to free the result.
CRVVISION_API IplImage* vudaviz_opencv_image_create(Vudaviz::Image* image, bool* owns_data,
                                                    bool copy, bool grey);
CRVVISION_API void vudaviz_opencv_image_free(IplImage* image, bool owns_data);
