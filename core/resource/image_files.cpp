// The Image members that read and write picture files and exchange pixels with matrices.

#include "picture_files.h"

#include <crvmath/matrix.h>
#include <crvresource/color_triplet.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>
#include <crvresource/image_io.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace Vudaviz {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

LoggingCategory& image_log() {
    return vizi_log_category(Image::Image__vizi_log, Image::Image__vizi_log_category_name);
}

const char* text_or_null(const char* text) {
    return text != nullptr ? text : "(null)";
}

// A matrix value as a pixel byte: truncated toward zero to a 32-bit integer, low 8 bits kept.
// Values beyond the 32-bit range saturate first, so the conversion is always defined.
unsigned char to_byte(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 0xFF;
    }
    if (v <= -2147483648.0) {
        return 0;
    }
    return static_cast<unsigned char>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

bool has_storage(const Matrix<double>& m) {
    return m.data != nullptr;
}

} // namespace

Image::Image(const Matrix<ColorTriplet>& m) : Image() {
    copy_matrix(m);
}

unsigned long Image::read_file(const char* path, const char* type, ColorFormat format,
                               IImageReader* reader) {
    if (path == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        image_log().warn("Unable to open file '%s': %s", path, std::strerror(errno));
        return RESULT_FAILURE;
    }
    std::unique_ptr<IImageReader> chosen;
    if (reader == nullptr) {
        chosen.reset(ImageIO::choose_reader_for_file(type, type, path, file.get()));
        if (!chosen) {
            image_log().warn("Failed to locate image reader for file '%s'.", path);
            return RESULT_NOT_FOUND;
        }
        reader = chosen.get();
    }
    ImageFileInputStream stream(file.get());
    unsigned long result = reader->set_input(&stream);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    PictureBuffer picture;
    result = read_picture(*reader, nullptr, &picture, image_log());
    if (result != RESULT_SUCCESS) {
        return result;
    }
    return adopt_picture(*this, picture, format);
}

unsigned long Image::read_raw_file(const char* path, ColorFormat file_format, unsigned width,
                                   unsigned height, ColorFormat format) {
    // A raw file holds no size: without one there is nothing to read.
    const uint32_t size = calculate_format_buffer_size(width, height, file_format);
    if (path == nullptr || width == 0 || height == 0 || size == 0) {
        image_log().warn("Raw file '%s' needs a size and a format.", text_or_null(path));
        return RESULT_INVALID_ARGUMENT;
    }
    IImageReaderProvider* provider = ImageIO::get_reader_provider_by_format_name("RAW");
    if (provider == nullptr) {
        image_log().warn("Failed to obtain raw file reader.");
        return RESULT_NOT_FOUND;
    }
    std::unique_ptr<IImageReader> reader(provider->create_reader());
    if (!reader) {
        image_log().warn("Failed to create raw file reader.");
        return RESULT_OUT_OF_MEMORY;
    }
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        image_log().warn("Failed to open file '%s'.", path);
        return RESULT_NOT_FOUND;
    }
    // A file too short for the picture is refused before the buffer is sized for it.
    struct stat info {};
    if (::fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) &&
        uint64_t(info.st_size) < size) {
        image_log().warn("Raw file '%s' holds %lld bytes, fewer than the %u of its picture.", path,
                         static_cast<long long>(info.st_size), unsigned(size));
        return RESULT_FAILURE;
    }
    ImageFileInputStream stream(file.get());
    unsigned long result = reader->set_input(&stream);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    PictureBuffer picture;
    picture.width = width;
    picture.height = height;
    picture.format = file_format;
    picture.size = size;
    picture.data.reset(new (std::nothrow) unsigned char[size]);
    if (!picture.data) {
        return RESULT_OUT_OF_MEMORY;
    }
    unsigned int count = 0;
    result = reader->read(picture.data.get(), size, &count);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    return adopt_picture(*this, picture, format);
}

unsigned long Image::write_file(const char* path, double quality, const char* type,
                                IImageWriter* writer) const {
    if (path == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    std::unique_ptr<IImageWriter> chosen;
    if (writer == nullptr) {
        chosen.reset(ImageIO::choose_writer(type, type, path));
        if (!chosen) {
            image_log().warn("Failed to locate image writer for file format '%s'.",
                             text_or_null(type));
            return RESULT_NOT_FOUND;
        }
        writer = chosen.get();
    }
    ReplacingFile file(path);
    if (file.file() == nullptr) {
        image_log().warn("File '%s' not found.", path);
        return RESULT_NOT_FOUND;
    }
    char options[1024];
    std::snprintf(options, sizeof options, "quality=%f", quality);
    writer->set_options(options);
    ImageFileOutputStream stream(file.file());
    writer->set_output(&stream);
    unsigned int count = 0;
    const unsigned long result =
        writer->write(int(_width), int(_height), _format, _data, _data_size, &count);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    return file.commit() ? RESULT_SUCCESS : RESULT_IO_ERROR;
}

unsigned long Image::write_file_with_extension(const char* path, double quality, const char* type,
                                               IImageWriter* writer) const {
    if (path == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    IImageWriterProvider* provider = ImageIO::choose_writer_provider(type, type, path);
    if (provider == nullptr) {
        image_log().warn("Failed to locate image writer provider for file format '%s'.",
                         text_or_null(type));
        return RESULT_NOT_FOUND;
    }
    std::string full(path);
    const std::list<std::string> extensions = provider->get_extensions();
    if (!extensions.empty()) {
        full += "." + extensions.front();
    }
    return write_file(full.c_str(), quality, type, writer);
}

// Matrices.

void Image::output_matrix(Matrix<unsigned char>* m) const {
    if (m == nullptr) {
        return;
    }
    m->resize(_height, _width);
    if (m->rows != _height || m->cols != _width ||
        (m->data == nullptr && size_t(_width) * _height != 0)) {
        image_log().warn("Failed to size output matrix from image.");
        return;
    }
    const size_t n = size_t(_width) * _height;
    if (n == 0 || _data == nullptr) {
        return;
    }
    switch (_format) {
    case FORMAT_RGB24:
    case FORMAT_RGB32:
        ColorspaceConverter::convert_buffer(_width, _height, _format, _data, FORMAT_GRAYSCALE,
                                            m->data[0]);
        break;
    case FORMAT_YUV:
    case FORMAT_IYUV:
    case FORMAT_YVU9:
    case FORMAT_YV12:
    case FORMAT_GRAYSCALE:
        // The luminance plane comes first.
        std::memcpy(m->data[0], _data, n);
        break;
    default:
        image_log().warn("Unsupported format.");
        break;
    }
}

void Image::output_matrix(Matrix<ColorTriplet>* m) const {
    if (m == nullptr) {
        return;
    }
    if (m->data == nullptr || m->rows != _height || m->cols != _width) {
        m->resize(_height, _width, ColorTriplet{});
    }
    if (m->data == nullptr || m->rows != _height || m->cols != _width || _data == nullptr) {
        return;
    }
    // The triplet block has the RGB24 layout, so the pixels are converted straight into it.
    unsigned char* block = &m->data[0][0].c1;
    if (_format == FORMAT_RGB24) {
        std::memcpy(block, _data, size_t(_width) * _height * 3);
    } else {
        ColorspaceConverter::convert_buffer(_width, _height, _format, _data, FORMAT_RGB24, block);
    }
}

void Image::copy_matrix(const Matrix<unsigned char>& m) {
    if (alloc_buffer(m.cols, m.rows, FORMAT_GRAYSCALE) != RESULT_SUCCESS) {
        image_log().warn("Failed to allocated buffer.");
        return;
    }
    if (m.data != nullptr && _data != nullptr) {
        std::memcpy(_data, m.data[0], size_t(m.rows) * m.cols);
    }
}

void Image::copy_matrix(const Matrix<ColorTriplet>& m) {
    if (alloc_buffer(m.cols, m.rows, FORMAT_RGB24) != RESULT_SUCCESS) {
        return;
    }
    if (m.data == nullptr) {
        image_log().warn("Cannot create image from null matrix data.");
        return;
    }
    std::memcpy(_data, &m.data[0][0].c1, size_t(m.rows) * m.cols * 3);
}

namespace {

// Stores one matrix value into a pixel: one component, or all three for a negative channel.
void store_value(Image& image, unsigned x, unsigned y, unsigned char v, int channel) {
    if (image.get_format() == FORMAT_RGB24) {
        unsigned char* p = image.get_raw_data() + (size_t(y) * image.get_width() + x) * 3;
        if (channel < 0) {
            p[0] = p[1] = p[2] = v;
        } else {
            p[channel] = v;
        }
    } else if (channel < 0) {
        image.set_pixel(x, y, v, v, v, COLORSPACE_NONE);
    } else {
        image.set_pixel_component(x, y, v, unsigned(channel), colorspace_of(image.get_format()));
    }
}

} // namespace

unsigned long Image::read_matrix_channel(Matrix<double>& m, int channel) {
    if (channel >= 3 || (channel >= 1 && _format == FORMAT_GRAYSCALE)) {
        image_log().warn("channel argument exceeds available channels. (read_matrix_channel)");
        return RESULT_PRECONDITION_ERROR;
    }
    if (!has_storage(m) && size_t(m.rows) * m.cols != 0) {
        return RESULT_PRECONDITION_ERROR;
    }
    const unsigned long result = resize_buffer(m.cols, m.rows, _format);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    for (unsigned y = 0; y < m.rows; ++y) {
        for (unsigned x = 0; x < m.cols; ++x) {
            store_value(*this, x, y, to_byte(m.data[y][x]), channel);
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Image::read_matrix_channel(Matrix<double>& m, unsigned image_row,
                                         unsigned image_column, unsigned matrix_row,
                                         unsigned matrix_column, unsigned width, unsigned height,
                                         int channel) {
    if (channel >= 3 || (channel >= 1 && _format == FORMAT_GRAYSCALE)) {
        image_log().warn("channel argument exceeds available channels. (read_matrix_channel)");
        return RESULT_PRECONDITION_ERROR;
    }
    if (uint64_t(image_row) + height > _height || uint64_t(image_column) + width > _width ||
        uint64_t(matrix_row) + height > m.rows || uint64_t(matrix_column) + width > m.cols) {
        return RESULT_PRECONDITION_ERROR;
    }
    if (width == 0 || height == 0) {
        return RESULT_SUCCESS;
    }
    if (!has_storage(m) || _data == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    for (unsigned i = 0; i < height; ++i) {
        for (unsigned j = 0; j < width; ++j) {
            store_value(*this, image_column + j, image_row + i,
                        to_byte(m.data[matrix_row + i][matrix_column + j]), channel);
        }
    }
    return RESULT_SUCCESS;
}

unsigned long Image::read_matrix_false_color(Matrix<double>& m, double, double) {
    if (_format != FORMAT_RGB24) {
        return RESULT_PRECONDITION_ERROR;
    }
    const unsigned long result = alloc_buffer(m.cols, m.rows, FORMAT_RGB24);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    clear();
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
