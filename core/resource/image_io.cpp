#include "picture_files.h"

#include <crvresource/bitmap.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>
#include <crvresource/jpeg_provider.h>
#include <crvresource/png_provider.h>
#include <crvresource/raw_provider.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace Vudaviz {

VIZI_LOG_DEFINE(ImageIO, "Vudaviz.Core.Resource.ImageIO")
VIZI_LOG_DEFINE(IImageWriter, "Vudaviz.Core.Resource.ImageIO")

const char IImageWriter::OPTION_DELIMITER = ';';

namespace {

LoggingCategory& io_log() {
    return vizi_log_category(ImageIO::ImageIO__vizi_log, ImageIO::ImageIO__vizi_log_category_name);
}

LoggingCategory& writer_log() {
    return vizi_log_category(IImageWriter::IImageWriter__vizi_log,
                             IImageWriter::IImageWriter__vizi_log_category_name);
}

using ReaderRegistry = ObjectRegistry<IImageReaderProvider*>;
using WriterRegistry = ObjectRegistry<IImageWriterProvider*>;

// The registries live until the library is unloaded; the providers to the end of the process.
std::unique_ptr<ReaderRegistry> reader_registry;
std::unique_ptr<WriterRegistry> writer_registry;

} // namespace

// The built-in providers, made once whichever registry is needed first; each registers itself
// with both registries. Held by their own addresses, with external linkage so that the stores
// are kept and the providers stay reachable for the life of the process.
namespace builtin_image_providers {
RawProvider* raw = nullptr;
BitmapProvider* bitmap = nullptr;
JPEGProvider* jpeg = nullptr;
PNGProvider* png = nullptr;
bool made = false;
} // namespace builtin_image_providers

namespace {

void make_builtin_providers() {
    namespace providers = builtin_image_providers;
    if (providers::made) {
        return;
    }
    providers::made = true;
    providers::raw = new (std::nothrow) RawProvider;
    providers::bitmap = new (std::nothrow) BitmapProvider;
    providers::jpeg = new (std::nothrow) JPEGProvider;
    providers::png = new (std::nothrow) PNGProvider;
}

bool list_holds(const std::list<std::string>& list, const char* text) {
    for (const std::string& s : list) {
        if (s == text) {
            return true;
        }
    }
    return false;
}

enum class Listed { EXTENSIONS, MIME_TYPES };

// Look-ups run after the registry was ensured; the holder is read only then.
template <class Provider, class Registry>
Provider* find_by_name(unsigned long ensured, const std::unique_ptr<Registry>& registry,
                       const char* name) {
    if (ensured != RESULT_SUCCESS || !registry || name == nullptr) {
        return nullptr;
    }
    auto& map = registry->get_map();
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

template <class Provider, class Registry>
Provider* find_listed(unsigned long ensured, const std::unique_ptr<Registry>& registry,
                      const char* text, Listed which) {
    if (ensured != RESULT_SUCCESS || !registry || text == nullptr) {
        return nullptr;
    }
    for (auto& entry : registry->get_map()) {
        Provider* p = entry.second;
        if (list_holds(which == Listed::EXTENSIONS ? p->get_extensions() : p->get_mime_types(),
                       text)) {
            return p;
        }
    }
    return nullptr;
}

const char* extension_of(const char* file_name) {
    if (file_name == nullptr) {
        return nullptr;
    }
    const char* dot = std::strrchr(file_name, '.');
    return dot == nullptr ? nullptr : dot + 1;
}

template <class Registry> std::list<std::string> names_of(Registry* registry) {
    std::list<std::string> names;
    if (registry != nullptr) {
        for (auto& entry : registry->get_map()) {
            names.push_back(entry.first);
        }
    }
    return names;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

} // namespace

// Streams.

ImageMemoryInputStream::ImageMemoryInputStream(const void* data, unsigned int size)
    : data(static_cast<const unsigned char*>(data)), size(size), position(0) {}

unsigned long ImageMemoryInputStream::read_byte(unsigned char* out) {
    if (out == nullptr || data == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (position >= size) {
        return RESULT_OUT_OF_BOUND;
    }
    *out = data[position++];
    return RESULT_SUCCESS;
}

unsigned long ImageMemoryInputStream::read(unsigned char* buffer, unsigned int n,
                                           unsigned int* count) {
    if (count != nullptr) {
        *count = 0;
    }
    if (buffer == nullptr || data == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const uint32_t left = position < size ? size - position : 0;
    const uint32_t k = n < left ? n : left;
    if (k != 0) {
        std::memcpy(buffer, data + position, k);
    }
    position += k;
    if (count != nullptr) {
        *count = k;
    }
    return RESULT_SUCCESS;
}

const unsigned char* ImageMemoryInputStream::take(unsigned int n) {
    if (data == nullptr || position > size || n > size - position) {
        return nullptr;
    }
    const unsigned char* at = data + position;
    position += n;
    return at;
}

ImageMemoryOutputStream::ImageMemoryOutputStream(void* data, unsigned int capacity)
    : data(static_cast<unsigned char*>(data)), capacity(capacity), position(0) {}

unsigned long ImageMemoryOutputStream::write_byte(unsigned char b) {
    if (data == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (position >= capacity) {
        return RESULT_OUT_OF_BOUND;
    }
    data[position++] = b;
    return RESULT_SUCCESS;
}

unsigned long ImageMemoryOutputStream::write(const void* src, unsigned int n) {
    if (data == nullptr) {
        io_log().warn("ImageMemoryOutputStream cannot write to NULL.");
        return RESULT_INVALID_ARGUMENT;
    }
    // Compared without forming position + n, which could wrap.
    if (n > capacity || position > capacity - n) {
        io_log().warn("ImageMemoryOutputStream::write: Write of %lu bytes is too large.",
                      static_cast<unsigned long>(n));
        return RESULT_OUT_OF_BOUND;
    }
    if (n != 0) {
        std::memcpy(data + position, src, n);
    }
    position += n;
    return RESULT_SUCCESS;
}

unsigned char* ImageMemoryOutputStream::claim(unsigned int n) {
    if (data == nullptr || n > capacity || position > capacity - n) {
        return nullptr;
    }
    unsigned char* at = data + position;
    position += n;
    return at;
}

ImageFileInputStream::ImageFileInputStream(FILE* file) : file(file), count(0) {}

unsigned long ImageFileInputStream::read_byte(unsigned char* out) {
    if (out == nullptr || file == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const int c = std::fgetc(file);
    if (c == EOF) {
        return RESULT_IO_ERROR;
    }
    *out = static_cast<unsigned char>(c);
    ++count;
    return RESULT_SUCCESS;
}

unsigned long ImageFileInputStream::read(unsigned char* buffer, unsigned int n,
                                         unsigned int* out_count) {
    if (out_count != nullptr) {
        *out_count = 0;
    }
    if (buffer == nullptr || file == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const size_t k = std::fread(buffer, 1, n, file);
    if (out_count != nullptr) {
        *out_count = static_cast<unsigned int>(k);
    }
    count += static_cast<uint32_t>(k);
    if (k < n && std::ferror(file)) {
        return RESULT_IO_ERROR;
    }
    return RESULT_SUCCESS;
}

ImageFileOutputStream::ImageFileOutputStream(FILE* file) : file(file), count(0) {}

unsigned long ImageFileOutputStream::write_byte(unsigned char b) {
    if (file == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (std::putc(b, file) == EOF) {
        return RESULT_IO_ERROR;
    }
    ++count;
    return RESULT_SUCCESS;
}

unsigned long ImageFileOutputStream::write(const void* src, unsigned int n) {
    if (file == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const size_t k = n == 0 ? 0 : std::fwrite(src, 1, n, file);
    count += static_cast<uint32_t>(k);
    return k == n ? RESULT_SUCCESS : RESULT_IO_ERROR;
}

// Reader and writer bases.

void* IImageReader::get_meta_data(const char*) {
    return nullptr;
}

unsigned long IImageWriter::set_option(const char*, const char*) {
    return RESULT_INVALID_ARGUMENT;
}

unsigned long IImageWriter::set_options(const char* text) {
    unsigned long result = RESULT_SUCCESS;
    for (const auto& option : parse_options(text)) {
        const unsigned long r = set_option(option.first.c_str(), option.second.c_str());
        if (r != RESULT_SUCCESS) {
            result = r;
        }
    }
    return result;
}

std::list<std::pair<std::string, std::string>> IImageWriter::parse_options(const char* text) {
    std::list<std::pair<std::string, std::string>> options;
    if (text == nullptr) {
        return options;
    }
    const std::string all(text);
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find(OPTION_DELIMITER, start);
        const std::string segment =
            all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t equals = segment.find('=');
        if (equals == std::string::npos || equals == 0) {
            writer_log().warn("Can't parse IImageWriter write option '%s'", segment.c_str());
        } else {
            options.emplace_back(segment.substr(0, equals), segment.substr(equals + 1));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return options;
}

// Registries.

namespace {

template <class Registry>
unsigned long make_registry(std::unique_ptr<Registry>& holder, const char* kind) {
    Registry* registry = new (std::nothrow) Registry;
    if (registry == nullptr) {
        io_log().warn("Unable to allocate new ImageIO %s registry.", kind);
        return RESULT_OUT_OF_MEMORY;
    }
    holder.reset(registry);
    make_builtin_providers();
    return RESULT_SUCCESS;
}

template <class Provider, class Registry>
unsigned long register_provider(unsigned long ensured, const std::unique_ptr<Registry>& registry,
                                Provider* p) {
    if (ensured != RESULT_SUCCESS) {
        return ensured;
    }
    if (p == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    return registry->register_object(p->get_format_name(), p);
}

template <class Registry>
std::list<std::string> format_names(unsigned long ensured,
                                    const std::unique_ptr<Registry>& registry) {
    if (ensured != RESULT_SUCCESS) {
        return {};
    }
    return names_of(registry.get());
}

} // namespace

unsigned long ImageIO::initialize_reader_registry() {
    return make_registry(reader_registry, "reader");
}

unsigned long ImageIO::initialize_writer_registry() {
    return make_registry(writer_registry, "writer");
}

unsigned long ImageIO::ensure_reader_registry() {
    return reader_registry ? RESULT_SUCCESS : initialize_reader_registry();
}

unsigned long ImageIO::ensure_writer_registry() {
    return writer_registry ? RESULT_SUCCESS : initialize_writer_registry();
}

unsigned long ImageIO::register_reader_provider(IImageReaderProvider* p) {
    return register_provider(ensure_reader_registry(), reader_registry, p);
}

unsigned long ImageIO::register_writer_provider(IImageWriterProvider* p) {
    return register_provider(ensure_writer_registry(), writer_registry, p);
}

IImageReaderProvider* ImageIO::get_reader_provider_by_format_name(const char* name) {
    return find_by_name<IImageReaderProvider>(ensure_reader_registry(), reader_registry, name);
}

IImageWriterProvider* ImageIO::get_writer_provider_by_format_name(const char* name) {
    return find_by_name<IImageWriterProvider>(ensure_writer_registry(), writer_registry, name);
}

IImageReaderProvider* ImageIO::get_reader_provider_by_extension(const char* extension) {
    return find_listed<IImageReaderProvider>(ensure_reader_registry(), reader_registry, extension,
                                             Listed::EXTENSIONS);
}

IImageWriterProvider* ImageIO::get_writer_provider_by_extension(const char* extension) {
    return find_listed<IImageWriterProvider>(ensure_writer_registry(), writer_registry, extension,
                                             Listed::EXTENSIONS);
}

IImageReaderProvider* ImageIO::get_reader_provider_by_mime_type(const char* mime_type) {
    return find_listed<IImageReaderProvider>(ensure_reader_registry(), reader_registry, mime_type,
                                             Listed::MIME_TYPES);
}

IImageWriterProvider* ImageIO::get_writer_provider_by_mime_type(const char* mime_type) {
    return find_listed<IImageWriterProvider>(ensure_writer_registry(), writer_registry, mime_type,
                                             Listed::MIME_TYPES);
}

IImageReaderProvider* ImageIO::get_reader_provider_for_data(const unsigned char* data,
                                                            unsigned int size) {
    if (!reader_registry || data == nullptr) {
        return nullptr;
    }
    for (auto& entry : reader_registry->get_map()) {
        if (entry.second->can_read(data, size)) {
            return entry.second;
        }
    }
    return nullptr;
}

namespace {

IImageReader* reader_of(IImageReaderProvider* p) {
    return p ? p->create_reader() : nullptr;
}
IImageWriter* writer_of(IImageWriterProvider* p) {
    return p ? p->create_writer() : nullptr;
}

} // namespace

IImageReader* ImageIO::get_reader_by_format_name(const char* name) {
    return reader_of(get_reader_provider_by_format_name(name));
}
IImageReader* ImageIO::get_reader_by_extension(const char* extension) {
    return reader_of(get_reader_provider_by_extension(extension));
}
IImageReader* ImageIO::get_reader_by_mime_type(const char* mime_type) {
    return reader_of(get_reader_provider_by_mime_type(mime_type));
}
IImageWriter* ImageIO::get_writer_by_format_name(const char* name) {
    return writer_of(get_writer_provider_by_format_name(name));
}
IImageWriter* ImageIO::get_writer_by_extension(const char* extension) {
    return writer_of(get_writer_provider_by_extension(extension));
}
IImageWriter* ImageIO::get_writer_by_mime_type(const char* mime_type) {
    return writer_of(get_writer_provider_by_mime_type(mime_type));
}

std::list<std::string> ImageIO::get_reader_format_names() {
    return format_names(ensure_reader_registry(), reader_registry);
}

std::list<std::string> ImageIO::get_writer_format_names() {
    return format_names(ensure_writer_registry(), writer_registry);
}

namespace {

// Steps shared by every choice of provider: name, MIME type, extension.
template <class Provider>
Provider* choose_by_hints(Provider* (*by_name)(const char*), Provider* (*by_mime_type)(const char*),
                          Provider* (*by_extension)(const char*), const char* format_name,
                          const char* mime_type, const char* file_name) {
    Provider* p = nullptr;
    if (format_name != nullptr) {
        p = by_name(format_name);
    }
    if (p == nullptr && mime_type != nullptr) {
        p = by_mime_type(mime_type);
    }
    const char* extension = extension_of(file_name);
    if (p == nullptr && extension != nullptr) {
        p = by_extension(extension);
    }
    return p;
}

IImageReaderProvider* choose_reader_by_hints(const char* format_name, const char* mime_type,
                                             const char* file_name) {
    return choose_by_hints(
        &ImageIO::get_reader_provider_by_format_name, &ImageIO::get_reader_provider_by_mime_type,
        &ImageIO::get_reader_provider_by_extension, format_name, mime_type, file_name);
}

} // namespace

IImageReaderProvider* ImageIO::choose_reader_provider_for_file(const char* format_name,
                                                               const char* mime_type,
                                                               const char* file_name, FILE* file) {
    IImageReaderProvider* p = choose_reader_by_hints(format_name, mime_type, file_name);
    if (p == nullptr && file != nullptr) {
        unsigned char head[10];
        const size_t n = std::fread(head, 1, sizeof head, file);
        std::fseek(file, 0, SEEK_SET);
        p = get_reader_provider_for_data(head, static_cast<unsigned int>(n));
    }
    return p;
}

IImageReaderProvider* ImageIO::choose_reader_provider_for_memory(const char* format_name,
                                                                 const char* mime_type,
                                                                 const char* file_name,
                                                                 const unsigned char* data,
                                                                 unsigned int size) {
    IImageReaderProvider* p = choose_reader_by_hints(format_name, mime_type, file_name);
    if (p == nullptr && data != nullptr) {
        p = get_reader_provider_for_data(data, size);
    }
    return p;
}

IImageWriterProvider* ImageIO::choose_writer_provider(const char* format_name,
                                                      const char* mime_type,
                                                      const char* file_name) {
    return choose_by_hints(&get_writer_provider_by_format_name, &get_writer_provider_by_mime_type,
                           &get_writer_provider_by_extension, format_name, mime_type, file_name);
}

IImageReader* ImageIO::choose_reader_for_file(const char* format_name, const char* mime_type,
                                              const char* file_name, FILE* file) {
    return reader_of(choose_reader_provider_for_file(format_name, mime_type, file_name, file));
}

IImageReader* ImageIO::choose_reader_for_memory(const char* format_name, const char* mime_type,
                                                const char* file_name, const unsigned char* data,
                                                unsigned int size) {
    return reader_of(
        choose_reader_provider_for_memory(format_name, mime_type, file_name, data, size));
}

IImageWriter* ImageIO::choose_writer(const char* format_name, const char* mime_type,
                                     const char* file_name) {
    return writer_of(choose_writer_provider(format_name, mime_type, file_name));
}

// Whole pictures.

bool picture_size_allowed(int64_t width, int64_t height, ColorFormat format, LoggingCategory& log,
                          const char* kind) {
    const uint64_t bits = std::max<uint64_t>(calculate_format_bpp(format), 8);
    if (width > 0 && height > 0 && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE &&
        uint64_t(width) * uint64_t(height) * bits / 8 <= MAX_PICTURE_BYTES) {
        return true;
    }
    log.warn("%s picture of %lld x %lld pixels is larger than a picture file may be.", kind,
             static_cast<long long>(width), static_cast<long long>(height));
    return false;
}

unsigned long read_picture(IImageReader& reader, unsigned int* bytes_read, PictureBuffer* out,
                           LoggingCategory& log) {
    const int width = reader.get_width();
    const int height = reader.get_height();
    const ColorFormat format = reader.get_color_format();
    if (width <= 0 || height <= 0) {
        log.warn("Image reader reports no picture size (%d x %d).", width, height);
        return RESULT_FAILURE;
    }
    if (!picture_size_allowed(width, height, format, log, "The")) {
        return RESULT_OUT_OF_MEMORY;
    }
    const uint32_t size = calculate_format_buffer_size(width, height, format);
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (!data) {
        return RESULT_OUT_OF_MEMORY;
    }
    unsigned int count = 0;
    const unsigned long result =
        reader.read(data.get(), size, bytes_read != nullptr ? bytes_read : &count);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    out->width = static_cast<unsigned>(width);
    out->height = static_cast<unsigned>(height);
    out->format = format;
    out->size = size;
    out->data = std::move(data);
    return RESULT_SUCCESS;
}

unsigned long adopt_picture(Image& image, PictureBuffer& picture, ColorFormat format) {
    if (format == FORMAT_UNSPECIFIED || format == picture.format) {
        image.acquire_buffer(picture.width, picture.height, picture.format, picture.data.release());
        return RESULT_SUCCESS;
    }
    const uint32_t size = calculate_format_buffer_size(picture.width, picture.height, format);
    std::unique_ptr<unsigned char[]> converted(size != 0 ? new (std::nothrow) unsigned char[size]
                                                         : nullptr);
    if (!converted) {
        return calculate_format_bpp(format) == 0 ? RESULT_INVALID_ARGUMENT : RESULT_OUT_OF_MEMORY;
    }
    const unsigned long result = ColorspaceConverter::convert_buffer(
        picture.width, picture.height, picture.format, picture.data.get(), format, converted.get());
    if (result != RESULT_SUCCESS) {
        return result;
    }
    image.acquire_buffer(picture.width, picture.height, format, converted.release());
    picture.data.reset();
    return RESULT_SUCCESS;
}

namespace {

// The picture as a new image in `format` (0: its own); on failure nothing is made.
unsigned long make_image(PictureBuffer& picture, ColorFormat format, Image** image) {
    Image* made = new (std::nothrow) Image;
    if (made == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }
    const unsigned long result = adopt_picture(*made, picture, format);
    if (result != RESULT_SUCCESS) {
        made->remove_ref();
        return result;
    }
    *image = made;
    return RESULT_SUCCESS;
}

unsigned long read_with(IImageReaderProvider* provider, IImageInputStream& stream,
                        ColorFormat format, unsigned int* bytes_read, Image** image) {
    std::unique_ptr<IImageReader> reader(provider->create_reader());
    if (!reader) {
        io_log().warn("Unable to create Image reader.");
        return RESULT_OUT_OF_MEMORY;
    }
    unsigned long result = reader->set_input(&stream);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    PictureBuffer picture;
    result = read_picture(*reader, bytes_read, &picture, io_log());
    if (result != RESULT_SUCCESS) {
        return result;
    }
    return make_image(picture, format, image);
}

} // namespace

unsigned long ImageIO::read(const char* path, const char* type, ColorFormat format, Image** image) {
    if (image == nullptr || path == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    unsigned long result = ensure_reader_registry();
    if (result != RESULT_SUCCESS) {
        return result;
    }
    FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        io_log().warn("Unable to open file '%s': %s", path, std::strerror(errno));
        return RESULT_IO_ERROR;
    }
    IImageReaderProvider* provider = choose_reader_provider_for_file(type, type, path, file.get());
    if (provider == nullptr) {
        io_log().warn("Unable to find reader provider that can handle file '%s'", path);
        return RESULT_NOT_FOUND;
    }
    ImageFileInputStream stream(file.get());
    return read_with(provider, stream, format, nullptr, image);
}

unsigned long ImageIO::read(const unsigned char* data, unsigned int size, const char* format_name,
                            ColorFormat format, unsigned int* bytes_read, Image** image) {
    if (data == nullptr || image == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    unsigned long result = ensure_reader_registry();
    if (result != RESULT_SUCCESS) {
        return result;
    }
    IImageReaderProvider* provider = nullptr;
    if (format_name != nullptr) {
        provider = get_reader_provider_by_format_name(format_name);
    }
    if (provider == nullptr) {
        provider = get_reader_provider_for_data(data, size);
    }
    if (provider == nullptr) {
        return RESULT_NOT_FOUND;
    }
    ImageMemoryInputStream stream(data, size);
    return read_with(provider, stream, format, bytes_read, image);
}

namespace {

unsigned long make_writer(const char* format_name, std::unique_ptr<IImageWriter>* writer) {
    IImageWriterProvider* provider = ImageIO::get_writer_provider_by_format_name(format_name);
    if (provider == nullptr) {
        return RESULT_NOT_FOUND;
    }
    writer->reset(provider->create_writer());
    return *writer ? RESULT_SUCCESS : RESULT_OUT_OF_MEMORY;
}

unsigned long write_image(IImageWriter& writer, IImageOutputStream& stream, const char* options,
                          const Image& image, unsigned int* bytes_written) {
    writer.set_options(options);
    writer.set_output(&stream);
    return writer.write(
        image.get_width(), image.get_height(), image.get_format(), image.get_raw_data(),
        calculate_format_buffer_size(image.get_width(), image.get_height(), image.get_format()),
        bytes_written);
}

} // namespace

unsigned long ImageIO::write(const Image& image, const char* format_name, const char* options,
                             const char* path) {
    std::unique_ptr<IImageWriter> writer;
    const unsigned long made = make_writer(format_name, &writer);
    if (made != RESULT_SUCCESS) {
        return made;
    }
    if (path == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    ReplacingFile file(path);
    if (file.file() == nullptr) {
        io_log().warn("Unable to open file '%s': %s", path, std::strerror(errno));
        return RESULT_IO_ERROR;
    }
    ImageFileOutputStream stream(file.file());
    const unsigned long result = write_image(*writer, stream, options, image, nullptr);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    return file.commit() ? RESULT_SUCCESS : RESULT_IO_ERROR;
}

unsigned long ImageIO::write(const Image& image, const char* format_name, const char* options,
                             unsigned char* buffer, unsigned int capacity,
                             unsigned int* bytes_written) {
    std::unique_ptr<IImageWriter> writer;
    const unsigned long made = make_writer(format_name, &writer);
    if (made != RESULT_SUCCESS) {
        return made;
    }
    ImageMemoryOutputStream stream(buffer, capacity);
    return write_image(*writer, stream, options, image, bytes_written);
}

// Replacing files.

ReplacingFile::ReplacingFile(const char* path) : _path(path) {
    // Created exclusively with the mode a new file gets, so the umask applies as for fopen.
    static std::atomic<unsigned> serial{0};
    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = _path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return;
        }
    }
    if (fd < 0) {
        return;
    }
    _file = ::fdopen(fd, "wb");
    if (_file == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = saved;
        return;
    }
    _temporary = name;
}

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::discard() {
    if (_file != nullptr) {
        std::fclose(_file);
        _file = nullptr;
    }
    if (!_temporary.empty()) {
        ::unlink(_temporary.c_str());
        _temporary.clear();
    }
}

bool ReplacingFile::commit() {
    if (_file == nullptr) {
        return false;
    }
    FILE* f = _file;
    _file = nullptr;
    const bool closed = std::fclose(f) == 0;
    if (!closed || std::rename(_temporary.c_str(), _path.c_str()) != 0) {
        discard();
        return false;
    }
    _temporary.clear();
    return true;
}

} // namespace Vudaviz
