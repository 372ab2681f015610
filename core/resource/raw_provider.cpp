#include <crvresource/raw_provider.h>

#include <new>

namespace Vudaviz {

VIZI_LOG_DEFINE(RawProvider, "Vudaviz.Core.Resource.RawProvider")

namespace {

LoggingCategory& log() {
    return vizi_log_category(RawProvider::RawProvider__vizi_log,
                             RawProvider::RawProvider__vizi_log_category_name);
}

} // namespace

RawProvider::RawProvider() {
    ImageIO::register_reader_provider(this);
    ImageIO::register_writer_provider(this);
}

IImageReader* RawProvider::create_reader() const {
    return new (std::nothrow) RawReader;
}

IImageWriter* RawProvider::create_writer() const {
    return new (std::nothrow) RawWriter;
}

unsigned long RawReader::set_input(IImageInputStream* stream) {
    if (stream == nullptr) {
        log().warn("Cannot set input to NULL.");
        return RESULT_INVALID_ARGUMENT;
    }
    input = stream;
    return RESULT_SUCCESS;
}

unsigned long RawReader::read(unsigned char* buffer, unsigned int size, unsigned int* bytes_read) {
    if (input == nullptr) {
        log().warn("Attempted to read raw data from NULL input.");
        return RESULT_FAILURE;
    }
    unsigned int count = 0;
    const unsigned long result = input->read(buffer, size, &count);
    if (result != RESULT_SUCCESS) {
        log().warn("Read %d bytes of %d from image.", count, size);
        return result;
    }
    if (count != size) {
        log().warn("Read of RAW data came up short (%d != %d).", count, size);
        return RESULT_FAILURE;
    }
    if (bytes_read != nullptr) {
        *bytes_read = count;
    }
    return RESULT_SUCCESS;
}

unsigned long RawWriter::set_output(IImageOutputStream* stream) {
    if (stream == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    output = stream;
    return RESULT_SUCCESS;
}

unsigned long RawWriter::write(int, int, ColorFormat, const unsigned char* data, unsigned int size,
                               unsigned int* bytes_written) {
    if (output == nullptr) {
        log().warn("Attempted to write RAW image data to NULL output.");
        return RESULT_FAILURE;
    }
    if (data == nullptr && size != 0) {
        return RESULT_INVALID_ARGUMENT;
    }
    const unsigned long result = output->write(data, size);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    if (bytes_written != nullptr) {
        *bytes_written = size;
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
