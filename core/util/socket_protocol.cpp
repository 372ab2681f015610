#include <rizedodiza/socket_protocol.h>

#include <crvbase/acquirable.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace Vudaviz {

VIZI_LOG_DEFINE(ISocketProtocol, "Vudaviz.Core.Util.ISocketProtocol")
VIZI_LOG_DEFINE(StringTerminatedProtocol, "Vudaviz.Core.Util.StringTerminatedProtocol")

const unsigned ISocketProtocol::MAXIMUM_MESSAGE_SIZE = 64u * 1024u * 1024u;

namespace {

// The largest length a prefix may give: above it, readers that take the length as a signed
// number would see a negative one.
const unsigned kLargestPrefix = 0x7FFFFFFFu;
const size_t kKeptCapacity = 1u << 20;

// A copy of the bytes followed by a NUL, which text protocols find handy.
std::unique_ptr<char[]> copy_bytes(const char* data, unsigned length) {
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size_t{length} + 1]);
    if (copy) {
        if (length > 0)
            std::memcpy(copy.get(), data, length);
        copy[length] = '\0';
    }
    return copy;
}

} // namespace

// ---- ISocketProtocol

ISocketProtocol::ISocketProtocol()
    : _decode_size(0), _encode_size(0), _consumed_count(0), _encode_buffer(nullptr),
      _mutex(Platform::create_mutex(true)) {}

ISocketProtocol::~ISocketProtocol() = default;

const char* ISocketProtocol::get_encode_buffer(unsigned* length) const {
    if (length)
        *length = _encode_size;
    return _encode_buffer;
}

const char* ISocketProtocol::get_decode_buffer(unsigned* length) const {
    if (length)
        *length = _decode_size;
    return _decode_buffer.get();
}

void ISocketProtocol::copy_decode(const char* data, unsigned length) {
    _decode_buffer = copy_bytes(data, length);
    _decode_size = _decode_buffer ? length : 0;
}

void ISocketProtocol::clear_encode_buffer() {
    _encode_storage.reset();
    _encode_buffer = nullptr;
    _encode_size = 0;
}

void ISocketProtocol::clear_decode_buffer() {
    _decode_buffer.reset();
    _decode_size = 0;
}

char* ISocketProtocol::allocate_encode_buffer(unsigned size) {
    clear_encode_buffer();
    _encode_storage.reset(new (std::nothrow) char[size]);
    _encode_buffer = _encode_storage.get();
    return _encode_storage.get();
}

void ISocketProtocol::borrow_encode_buffer(const char* data, unsigned length) {
    clear_encode_buffer();
    _encode_buffer = data;
    _encode_size = length;
}

ISocketProtocol::ProtocolResult ISocketProtocol::decode_list(const char* data, unsigned length,
                                                             DecodeList* list) {
    auto& log = VIZI_LOG(ISocketProtocol);
    if (!list || (!data && length > 0))
        return RESULT_DECODE_ERROR;
    AcquirableLock lock(*_mutex);
    list->clear();

    const char* work = data;
    size_t work_length = length;
    const bool joined = !_leftover.empty();
    if (joined) {
        if (_leftover.size() > UINT32_MAX - length) {
            log.error("Error decoding message");
            _leftover.clear();
            return RESULT_DECODE_ERROR;
        }
        _leftover.insert(_leftover.end(), data, data + length);
        work = _leftover.data();
        work_length = _leftover.size();
    }

    _consumed_count = 0;
    size_t offset = 0;
    ProtocolResult result = RESULT_NEED_MORE;
    do {
        clear_decode_buffer();
        result = decode(work + offset, static_cast<unsigned>(work_length - offset));
        if (result == RESULT_OK || result == RESULT_OK_MORE) {
            auto record = std::unique_ptr<DecodeBuffer>(new (std::nothrow) DecodeBuffer);
            if (record)
                record->data = copy_bytes(_decode_buffer.get(), _decode_size);
            if (!record || !record->data) {
                log.warn("decode_list:: can not allocate decode buffer");
                _leftover.clear();
                return RESULT_DECODE_ERROR;
            }
            record->size = _decode_size;
            list->push_back(std::move(record));
            const unsigned consumed = _consumed_count;
            _consumed_count = 0;
            if (consumed == 0)
                break; // a decode that takes nothing would never get further
            offset += consumed;
        } else if (result == RESULT_NEED_MORE) {
            break;
        } else {
            log.error("Error decoding message");
            result = RESULT_DECODE_ERROR;
            break;
        }
    } while (offset < work_length);

    if (result == RESULT_NEED_MORE) {
        if (joined)
            _leftover.erase(_leftover.begin(), _leftover.begin() + static_cast<long>(offset));
        else
            _leftover.assign(data + offset, data + length);
    } else {
        // After an error too: a kept tail that failed would fail again with every later chunk.
        _leftover.clear();
    }
    // A tail that held a very large message does not keep its memory for the next one.
    if (_leftover.empty() && _leftover.capacity() > kKeptCapacity)
        std::vector<char>().swap(_leftover);
    return result;
}

// ---- NullProtocol

ISocketProtocol::ProtocolResult NullProtocol::encode(const char* data, unsigned length) {
    borrow_encode_buffer(data, length);
    return RESULT_OK;
}

ISocketProtocol::ProtocolResult NullProtocol::decode(const char* data, unsigned length) {
    copy_decode(data, length);
    _consumed_count = length;
    return RESULT_OK;
}

// ---- LengthPrefixedProtocol

LengthPrefixedProtocol::LengthPrefixedProtocol(unsigned maximum_size)
    : _maximum_size(maximum_size > kLargestPrefix ? kLargestPrefix : maximum_size) {}

ISocketProtocol::ProtocolResult LengthPrefixedProtocol::encode(const char* data, unsigned length) {
    clear_encode_buffer();
    if (length > _maximum_size || (!data && length > 0))
        return RESULT_ENCODE_ERROR;
    char* frame = allocate_encode_buffer(length + 4);
    if (!frame)
        return RESULT_ENCODE_ERROR;
    frame[0] = static_cast<char>((length >> 24) & 0xFF);
    frame[1] = static_cast<char>((length >> 16) & 0xFF);
    frame[2] = static_cast<char>((length >> 8) & 0xFF);
    frame[3] = static_cast<char>(length & 0xFF);
    if (length > 0)
        std::memcpy(frame + 4, data, length);
    _encode_size = length + 4;
    return RESULT_OK;
}

ISocketProtocol::ProtocolResult LengthPrefixedProtocol::decode(const char* data, unsigned length) {
    if (length < 4)
        return RESULT_NEED_MORE;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const uint32_t size = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                          (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    // Refused before waiting for it, so a bad prefix cannot make the stream hold its length.
    if (size > _maximum_size)
        return RESULT_DECODE_ERROR;
    if (length - 4 < size)
        return RESULT_NEED_MORE;
    copy_decode(data + 4, size);
    _consumed_count = size + 4;
    return RESULT_OK;
}

// ---- StringTerminatedProtocol

StringTerminatedProtocol::StringTerminatedProtocol(const char* terminator, bool strip,
                                                   unsigned maximum_size)
    : StringTerminatedProtocol(terminator,
                               terminator ? static_cast<unsigned>(std::strlen(terminator)) : 0,
                               strip, maximum_size) {}

StringTerminatedProtocol::StringTerminatedProtocol(const char* terminator,
                                                   unsigned terminator_length, bool strip,
                                                   unsigned maximum_size)
    : _terminator(copy_bytes(terminator, terminator ? terminator_length : 0)),
      _terminator_length(terminator && _terminator ? terminator_length : 0), _strip(strip),
      _maximum_size(maximum_size) {}

ISocketProtocol::ProtocolResult StringTerminatedProtocol::encode(const char* data,
                                                                 unsigned length) {
    unsigned payload = length;
    if (!_strip) {
        if (length < _terminator_length ||
            std::memcmp(data + length - _terminator_length, _terminator.get(),
                        _terminator_length) != 0) {
            clear_encode_buffer();
            VIZI_LOG(StringTerminatedProtocol).warn("The buffer does not end with the terminator.");
            return RESULT_ENCODE_ERROR;
        }
        payload = length - _terminator_length;
    }
    if (payload > UINT32_MAX - 1 - _terminator_length) {
        clear_encode_buffer();
        return RESULT_ENCODE_ERROR;
    }
    const unsigned total = payload + _terminator_length;
    char* frame = allocate_encode_buffer(total + 1);
    if (!frame)
        return RESULT_ENCODE_ERROR;
    if (payload > 0)
        std::memcpy(frame, data, payload);
    if (_terminator_length > 0)
        std::memcpy(frame + payload, _terminator.get(), _terminator_length);
    frame[total] = '\0';
    _encode_size = total;
    return RESULT_OK;
}

ISocketProtocol::ProtocolResult StringTerminatedProtocol::decode(const char* data,
                                                                 unsigned length) {
    const unsigned limit = _maximum_size ? _maximum_size : MAXIMUM_MESSAGE_SIZE;
    const void* found = nullptr;
    if (_terminator_length > 0 && _terminator_length <= length)
        found = ::memmem(data, length, _terminator.get(), _terminator_length);
    if (!found) {
        // Bytes that can no longer end within the limit are an error now, not a tail that
        // grows without end.
        if (length - (length < _terminator_length ? length : _terminator_length) >= limit)
            return RESULT_DECODE_ERROR;
        return RESULT_NEED_MORE;
    }
    const auto position = static_cast<unsigned>(static_cast<const char*>(found) - data);
    if (position > limit)
        return RESULT_DECODE_ERROR;
    copy_decode(data, _strip ? position : position + _terminator_length);
    _consumed_count = position + _terminator_length;
    return RESULT_OK;
}

} // namespace Vudaviz
