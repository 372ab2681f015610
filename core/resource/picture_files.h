#pragma once

// What reading and writing whole picture files share between ImageIO and Image.

#include <crvresource/color_format.h>
#include <crvresource/image_io.h>

#include <cstdio>
#include <memory>
#include <string>

namespace Vudaviz {

class Image;

// A picture as a reader delivered it, in the reader's own format.
struct PictureBuffer {
    unsigned width = 0;
    unsigned height = 0;
    ColorFormat format = FORMAT_UNSPECIFIED;
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> data;
};

// The largest picture a file may make us read. A size in a header is believed only up to here,
// so a damaged or hostile file of a few bytes cannot make the readers take gigabytes; the camera
// frames and page pictures the program reads are far smaller.
constexpr int64_t MAX_PICTURE_SIDE = 1 << 15;
constexpr uint64_t MAX_PICTURE_BYTES = uint64_t(1) << 27;

// True when a width x height picture in `format` is within those limits (a format without a
// size in the table counts one byte a pixel); otherwise warns in `log` that the `kind` picture
// is too large.
bool picture_size_allowed(int64_t width, int64_t height, ColorFormat format, LoggingCategory& log,
                          const char* kind);

// Sizes a buffer for the picture the reader has read the header of and reads it. A reader that
// reports no picture size is refused, so nothing passes for an empty picture.
unsigned long read_picture(IImageReader& reader, unsigned int* bytes_read, PictureBuffer* out,
                           LoggingCategory& log);

// Gives the picture to image, converted into format when that is not 0 and differs. On failure
// the image is unchanged.
unsigned long adopt_picture(Image& image, PictureBuffer& picture, ColorFormat format);

// A file that replaces `path` only when committed: the bytes go to a temporary file beside it,
// renamed over path by commit() and removed otherwise, so a failed write leaves nothing
// half-written and an older file untouched.
class ReplacingFile {
public:
    explicit ReplacingFile(const char* path);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Null when the temporary file could not be made (errno tells why).
    FILE* file() const { return _file; }
    // Closes and renames; false when either fails, and the temporary file is removed then.
    bool commit();

private:
    void discard();

    std::string _path;
    std::string _temporary;
    FILE* _file = nullptr;
};

} // namespace Vudaviz
