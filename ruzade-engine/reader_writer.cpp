// Readers and writers over standard-I/O streams, files and memory.
#include "reader_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ruzade_io {

void* (*memory_writer_realloc)(void* block, size_t size) = std::realloc;

namespace {

struct StdioObject {
    IoObject head;
    FILE* stream;
};

// A file-name writer. With `temp` set, bytes go to that temporary file, which replaces `target`
// at commit; without it (the target is not a regular file) they go straight to the target.
struct FileWriterObject {
    IoObject head;
    FILE* stream;
    char* target;
    char* temp;
    int failed;    // a write failed: the target must not be replaced
    int finished;  // committed or abandoned; the stream is closed
    int committed; // the commit succeeded
};

// A file-name reader: the stream is the reader's own, so it may read ahead into its buffer and
// serve the formats' many small transfers without a library call each.
struct FileReaderObject {
    IoObject head;
    FILE* stream;
    uint32_t begin, end; // the unread bytes of buffer
    unsigned char buffer[32768];
};

struct MemoryReaderObject {
    IoObject head;
    const unsigned char* cursor;
    uint32_t remaining;
    void* release_arg;
    void (*release)(void*);
};

struct MemoryWriterObject {
    IoObject head;
    void** buffer;
    uint32_t* size;
    uint32_t capacity; // bytes allocated behind *buffer
};

template <typename T> T* new_object(TransferFn transfer, DestroyFn destroy) {
    auto* object = static_cast<T*>(vizi_ruzade_calloc(1, sizeof(T)));
    if (object != nullptr) {
        object->head.transfer = transfer;
        object->head.destroy = destroy;
    }
    return object;
}

char* copy_text(const char* text) {
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(vizi_ruzade_malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

int stdio_read(void* io, void* buffer, uint32_t length, uint32_t* count) {
    FILE* stream = static_cast<StdioObject*>(io)->stream;
    const size_t n = std::fread(buffer, 1, length, stream);
    if (n == 0)
        return std::ferror(stream) ? kIoError : kEndOfFile;
    if (count != nullptr)
        *count = static_cast<uint32_t>(n);
    return kSuccess;
}

int stdio_write(void* io, void* buffer, uint32_t length, uint32_t*) {
    FILE* stream = static_cast<StdioObject*>(io)->stream;
    return std::fwrite(buffer, 1, length, stream) < length ? kIoError : kSuccess;
}

void stdio_destroy(void* io) {
    auto* object = static_cast<StdioObject*>(io);
    if (object->stream != nullptr)
        std::fclose(object->stream);
    vizi_ruzade_free(object);
}

int file_read(void* io, void* buffer, uint32_t length, uint32_t* count) {
    auto* object = static_cast<FileReaderObject*>(io);
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t n = 0;
    while (n < length) {
        if (object->begin == object->end) {
            // Large transfers go straight to the caller.
            if (length - n >= sizeof object->buffer) {
                const size_t got = std::fread(out + n, 1, length - n, object->stream);
                n += static_cast<uint32_t>(got);
                break;
            }
            object->begin = 0;
            object->end = static_cast<uint32_t>(
                std::fread(object->buffer, 1, sizeof object->buffer, object->stream));
            if (object->end == 0)
                break;
        }
        const uint32_t take = std::min(length - n, object->end - object->begin);
        std::memcpy(out + n, object->buffer + object->begin, take);
        object->begin += take;
        n += take;
    }
    // As a plain stream read: nothing delivered is the end of the file or an error.
    if (n == 0)
        return std::ferror(object->stream) ? kIoError : kEndOfFile;
    if (count != nullptr)
        *count = n;
    return kSuccess;
}

void file_reader_destroy(void* io) {
    auto* object = static_cast<FileReaderObject*>(io);
    std::fclose(object->stream);
    vizi_ruzade_free(object);
}

int file_write(void* io, void* buffer, uint32_t length, uint32_t*) {
    auto* object = static_cast<FileWriterObject*>(io);
    if (object->finished)
        return kIoError;
    if (std::fwrite(buffer, 1, length, object->stream) < length) {
        object->failed = 1;
        return kIoError;
    }
    return kSuccess;
}

void file_finish(FileWriterObject* object, bool keep) {
    if (object->finished)
        return;
    object->finished = 1;
    bool ok = keep && !object->failed && std::fflush(object->stream) == 0;
    if (ok && object->temp != nullptr)
        ok = fsync(fileno(object->stream)) == 0;
    if (std::fclose(object->stream) != 0)
        ok = false;
    object->stream = nullptr;
    if (object->temp != nullptr) {
        if (ok)
            ok = std::rename(object->temp, object->target) == 0;
        if (!ok)
            unlink(object->temp);
    }
    object->committed = ok ? 1 : 0;
}

void file_destroy(void* io) {
    auto* object = static_cast<FileWriterObject*>(io);
    file_finish(object, true);
    vizi_ruzade_free(object->target);
    vizi_ruzade_free(object->temp);
    vizi_ruzade_free(object);
}

int memory_read(void* io, void* buffer, uint32_t length, uint32_t* count) {
    auto* object = static_cast<MemoryReaderObject*>(io);
    if (object->remaining == 0)
        return kEndOfFile;
    const uint32_t n = length < object->remaining ? length : object->remaining;
    if (n != 0)
        std::memcpy(buffer, object->cursor, n);
    if (count != nullptr)
        *count = n;
    object->cursor += n;
    object->remaining -= n;
    return kSuccess;
}

void memory_reader_destroy(void* io) {
    auto* object = static_cast<MemoryReaderObject*>(io);
    if (object->release != nullptr)
        object->release(object->release_arg);
    vizi_ruzade_free(object);
}

int memory_write(void* io, void* buffer, uint32_t length, uint32_t*) {
    auto* object = static_cast<MemoryWriterObject*>(io);
    if (length == 0)
        return kSuccess;
    const uint32_t old_size = *object->size;
    if (length > UINT32_MAX - old_size)
        return kBufferCannotGrow;
    const uint32_t needed = old_size + length;
    if (needed > object->capacity) {
        // Grown with the C library, not the engine's hooks: the block outlives the writer and
        // its owner frees it with free(), whatever hooks are installed by then. Geometric growth
        // keeps many small writes linear.
        uint32_t capacity = object->capacity < UINT32_MAX / 2 ? object->capacity * 2 : UINT32_MAX;
        if (capacity < needed)
            capacity = needed < 256 ? 256 : needed;
        void* grown = memory_writer_realloc(*object->buffer, capacity);
        if (grown == nullptr && capacity > needed) {
            capacity = needed;
            grown = memory_writer_realloc(*object->buffer, capacity);
        }
        if (grown == nullptr)
            return kBufferCannotGrow;
        *object->buffer = grown;
        object->capacity = capacity;
    }
    std::memcpy(static_cast<unsigned char*>(*object->buffer) + old_size, buffer, length);
    *object->size = needed;
    return kSuccess;
}

void memory_writer_destroy(void* io) {
    auto* object = static_cast<MemoryWriterObject*>(io);
    // Hand the caller a block of the size written; a failed shrink keeps the larger block.
    if (*object->buffer != nullptr && *object->size != 0 && *object->size < object->capacity) {
        if (void* fitted = memory_writer_realloc(*object->buffer, *object->size))
            *object->buffer = fitted;
    }
    vizi_ruzade_free(object);
}

// The mode a newly created file would get, so the replacement looks like a fresh save.
mode_t default_file_mode() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

_VIZI_RuzadeWriter* as_writer(void* object) {
    return reinterpret_cast<_VIZI_RuzadeWriter*>(object);
}
_VIZI_RuzadeReader* as_reader(void* object) {
    return reinterpret_cast<_VIZI_RuzadeReader*>(object);
}

_VIZI_RuzadeWriter* file_writer_new(const char* path) {
    auto* object = new_object<FileWriterObject>(file_write, file_destroy);
    if (object == nullptr)
        return nullptr;
    // Replace what a symbolic link points to, not the link itself.
    char* resolved = nullptr;
    struct stat info {};
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode))
        resolved = realpath(path, nullptr);
    object->target = copy_text(resolved != nullptr ? resolved : path);
    std::free(resolved);
    if (object->target == nullptr) {
        vizi_ruzade_free(object);
        return nullptr;
    }
    const bool exists = stat(object->target, &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or pipe cannot be replaced: write to it directly.
        object->stream = std::fopen(object->target, "wb");
    } else {
        const size_t n = std::strlen(object->target);
        object->temp = static_cast<char*>(vizi_ruzade_malloc(n + 8));
        if (object->temp != nullptr) {
            std::memcpy(object->temp, object->target, n);
            std::memcpy(object->temp + n, ".XXXXXX", 8);
            const int fd = mkostemp(object->temp, O_CLOEXEC);
            if (fd >= 0) {
                fchmod(fd, exists ? (info.st_mode & 07777) : default_file_mode());
                object->stream = fdopen(fd, "wb");
                if (object->stream == nullptr) {
                    close(fd);
                    unlink(object->temp);
                }
            }
        }
    }
    if (object->stream == nullptr) {
        vizi_ruzade_free(object->target);
        vizi_ruzade_free(object->temp);
        vizi_ruzade_free(object);
        return nullptr;
    }
    return as_writer(object);
}

} // namespace

IoObject* io_object_new(TransferFn transfer, DestroyFn destroy, size_t extra) {
    auto* io = static_cast<IoObject*>(vizi_ruzade_calloc(1, sizeof(IoObject) + extra));
    if (io != nullptr) {
        io->transfer = transfer;
        io->destroy = destroy;
    }
    return io;
}

void io_object_free(void* io) {
    vizi_ruzade_free(io);
}

bool reader_reads_ahead(_VIZI_RuzadeReader* reader) {
    const IoObject* io = io_of(reader);
    return io != nullptr && io->transfer == file_read;
}

int read_exact(_VIZI_RuzadeReader* reader, void* buffer, uint32_t length) {
    if (length == 0)
        return kSuccess;
    // The file reader's buffered bytes are copied here, without a call through the reader.
    if (IoObject* io = io_of(reader);
        io != nullptr && buffer != nullptr && io->transfer == file_read) {
        auto* object = reinterpret_cast<FileReaderObject*>(io);
        if (object->end - object->begin >= length) {
            std::memcpy(buffer, object->buffer + object->begin, length);
            object->begin += length;
            return kSuccess;
        }
    }
    uint32_t count = 0;
    const int status = VIZI_ruzade_reader_read(reader, buffer, length, &count);
    if (status != kSuccess)
        return status;
    return count == length ? kSuccess : kTooShort;
}

int write_all(_VIZI_RuzadeWriter* writer, const void* buffer, uint32_t length) {
    if (length == 0)
        return kSuccess;
    return VIZI_ruzade_writer_write(writer, buffer, length);
}

int read_u32_be(_VIZI_RuzadeReader* reader, uint32_t* value) {
    unsigned char bytes[4];
    const int status = read_exact(reader, bytes, 4);
    if (status == kSuccess)
        *value = load_u32_be(bytes);
    return status;
}

int read_u16_be(_VIZI_RuzadeReader* reader, uint16_t* value) {
    unsigned char bytes[2];
    const int status = read_exact(reader, bytes, 2);
    if (status == kSuccess)
        *value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return status;
}

int write_u32_be(_VIZI_RuzadeWriter* writer, uint32_t value) {
    unsigned char bytes[4];
    store_u32_be(bytes, value);
    return write_all(writer, bytes, 4);
}

int write_u16_be(_VIZI_RuzadeWriter* writer, uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value)};
    return write_all(writer, bytes, 2);
}

bool writer_commit(_VIZI_RuzadeWriter* writer) {
    IoObject* io = io_of(writer);
    if (io == nullptr)
        return false;
    if (io->destroy != file_destroy)
        return true;
    auto* object = reinterpret_cast<FileWriterObject*>(io);
    file_finish(object, true);
    return object->committed != 0;
}

void writer_abandon(_VIZI_RuzadeWriter* writer) {
    IoObject* io = io_of(writer);
    if (io != nullptr && io->destroy == file_destroy)
        file_finish(reinterpret_cast<FileWriterObject*>(io), false);
}

} // namespace ruzade_io

using namespace ruzade_io;

extern "C" {

_VIZI_RuzadeReader* VIZI_ruzade_reader_from_stdio_fp(FILE* stream) {
    if (stream == nullptr)
        return nullptr;
    auto* object = new_object<StdioObject>(stdio_read, stdio_destroy);
    if (object == nullptr)
        return nullptr;
    object->stream = stream;
    return as_reader(object);
}

_VIZI_RuzadeWriter* VIZI_ruzade_writer_from_stdio_fp(FILE* stream) {
    if (stream == nullptr)
        return nullptr;
    auto* object = new_object<StdioObject>(stdio_write, stdio_destroy);
    if (object == nullptr)
        return nullptr;
    object->stream = stream;
    return as_writer(object);
}

_VIZI_RuzadeReader* VIZI_ruzade_reader_from_filename(const char* path) {
    if (path == nullptr)
        return nullptr;
    FILE* stream = std::fopen(path, "rbe");
    if (stream == nullptr)
        return nullptr;
    auto* object = static_cast<FileReaderObject*>(vizi_ruzade_malloc(sizeof(FileReaderObject)));
    if (object == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    object->head.transfer = file_read;
    object->head.destroy = file_reader_destroy;
    object->stream = stream;
    object->begin = object->end = 0;
    return as_reader(object);
}

_VIZI_RuzadeWriter* VIZI_ruzade_writer_from_filename(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    return file_writer_new(path);
}

_VIZI_RuzadeReader* VIZI_ruzade_reader_from_memory(const void* data, uint32_t size,
                                                   void* release_arg, void (*release)(void*)) {
    if (data == nullptr && size != 0)
        return nullptr;
    auto* object = new_object<MemoryReaderObject>(memory_read, memory_reader_destroy);
    if (object == nullptr)
        return nullptr;
    object->cursor = static_cast<const unsigned char*>(data);
    object->remaining = size;
    object->release_arg = release_arg;
    object->release = release;
    return as_reader(object);
}

_VIZI_RuzadeWriter* VIZI_ruzade_writer_for_memory(void** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr)
        return nullptr;
    *buffer = nullptr;
    *size = 0;
    auto* object = new_object<MemoryWriterObject>(memory_write, memory_writer_destroy);
    if (object == nullptr)
        return nullptr;
    object->buffer = buffer;
    object->size = size;
    return as_writer(object);
}

int VIZI_ruzade_reader_read(_VIZI_RuzadeReader* reader, void* buffer, uint32_t length,
                            uint32_t* count) {
    IoObject* io = io_of(reader);
    if (io == nullptr || (buffer == nullptr && length != 0))
        return kInvalidArgument;
    return io->transfer(io, buffer, length, count);
}

int VIZI_ruzade_writer_write(_VIZI_RuzadeWriter* writer, const void* buffer, uint32_t length) {
    IoObject* io = io_of(writer);
    if (io == nullptr || (buffer == nullptr && length != 0))
        return kInvalidArgument;
    return io->transfer(io, const_cast<void*>(buffer), length, nullptr);
}

void VIZI_ruzade_reader_destroy(_VIZI_RuzadeReader* reader) {
    if (IoObject* io = io_of(reader))
        io->destroy(io);
}

void VIZI_ruzade_writer_destroy(_VIZI_RuzadeWriter* writer) {
    if (IoObject* io = io_of(writer))
        io->destroy(io);
}

const char* VIZI_ruzade_io_status_string(int status) {
    switch (status) {
    case kSuccess:
        return "Success";
    case kIoError:
        return "I/O error";
    case kEndOfFile:
        return "End of file";
    case kBadFormat:
        return "Bad format";
    case kTooShort:
        return "Too short (premature end of file)";
    case kOutOfMemory:
        return "Out of memory";
    case kInvalidArgument:
        return "Invalid argument";
    default:
        return "***unknown***";
    }
}

} // extern "C"
