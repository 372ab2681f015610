// Engine readers and writers over standard streams.
#include <crvobjrec/ruzade_stream_io.h>

#include <crvbase/logging.h>

#include <atomic>
#include <istream>
#include <new>
#include <ostream>

namespace Vudaviz {

namespace {

LoggingCategory& stream_log() {
    static std::atomic<LoggingCategory*> cache{nullptr};
    return vizi_log_category(cache, "Vudaviz.Core.RuzAde.vizi-objrec-iostream");
}

// The engine's reader and writer layout, followed by the stream.
struct StreamObject {
    _VIZI_RuzadeIoObjectFields head;
    void* stream; // the std::ostream of a writer, the std::istream of a reader
};

constexpr int kSuccess = 0;
constexpr int kIoError = 1;

int write_to_stream(void* io, void* buffer, uint32_t length, uint32_t*) {
    auto& os = *static_cast<std::ostream*>(static_cast<StreamObject*>(io)->stream);
    os.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
    return os.bad() ? kIoError : kSuccess;
}

int read_from_stream(void* io, void* buffer, uint32_t length, uint32_t* count) {
    auto& is = *static_cast<std::istream*>(static_cast<StreamObject*>(io)->stream);
    if (!is.good()) {
        stream_log().warn("The istream read is in a bad state: is->good() = %s", "false");
        return kIoError;
    }
    is.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    if (is.fail() || is.bad()) {
        stream_log().warn("Failed to read %u bytes from istream", length);
        return kIoError;
    }
    if (count != nullptr)
        *count = static_cast<uint32_t>(is.gcount());
    return kSuccess;
}

void destroy_stream_object(void* io) {
    delete static_cast<StreamObject*>(io);
}

template <class Handle, class Stream>
Handle* make(Stream& stream, int (*transfer)(void*, void*, uint32_t, uint32_t*)) {
    auto* object = new (std::nothrow) StreamObject{{transfer, destroy_stream_object}, &stream};
    return reinterpret_cast<Handle*>(object);
}

} // namespace

} // namespace Vudaviz

_VIZI_RuzadeWriter* VIZI_ruzade_writer_from_ostream(std::ostream& stream) {
    return Vudaviz::make<_VIZI_RuzadeWriter>(stream, Vudaviz::write_to_stream);
}

_VIZI_RuzadeReader* VIZI_ruzade_reader_from_istream(std::istream& stream) {
    return Vudaviz::make<_VIZI_RuzadeReader>(stream, Vudaviz::read_from_stream);
}
