#pragma once

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <memory>
#include <vector>

namespace Vudaviz {

// Turns messages into bytes for a TCP stream and cuts a received stream back into messages,
// keeping an incomplete tail for the next chunk.
class RIZEDODIZA_API ISocketProtocol {
public:
    enum ProtocolResult {
        RESULT_OK = 0,        // a message was encoded, or one was decoded
        RESULT_OK_MORE = 1,   // taken like RESULT_OK by decode_list
        RESULT_NEED_MORE = 2, // no complete message yet
        RESULT_ENCODE_ERROR = 3,
        RESULT_DECODE_ERROR = 4,
    };

    // One decoded message; the receiver of the record owns it.
    struct DecodeBuffer {
        std::unique_ptr<char[]> data;
        unsigned size = 0;
    };
    using DecodeList = std::vector<std::unique_ptr<DecodeBuffer>>;

    // The largest message a protocol takes unless told otherwise, and the bound on the tail
    // kept between chunks, so that a peer cannot make a connection hold unlimited memory.
    static const unsigned MAXIMUM_MESSAGE_SIZE;

    ISocketProtocol();
    ISocketProtocol(const ISocketProtocol&) = delete;
    ISocketProtocol& operator=(const ISocketProtocol&) = delete;
    virtual ~ISocketProtocol();

    virtual ProtocolResult encode(const char* data, unsigned length) = 0;
    // Looks at the start of the data only, decodes at most one message and sets the consumed
    // count; answers RESULT_OK, RESULT_NEED_MORE or RESULT_DECODE_ERROR.
    virtual ProtocolResult decode(const char* data, unsigned length) = 0;

    const char* get_encode_buffer(unsigned* length) const;
    const char* get_decode_buffer(unsigned* length) const;
    // Cuts a received chunk into messages, appended to the emptied list in order.
    ProtocolResult decode_list(const char* data, unsigned length, DecodeList* list);

protected:
    VIZI_LOG_DECLARE(ISocketProtocol)

    void copy_decode(const char* data, unsigned length);
    void clear_encode_buffer();
    void clear_decode_buffer();
    // Makes an owned encode buffer of `size` bytes (null if it cannot be had).
    char* allocate_encode_buffer(unsigned size);
    // Uses the caller's bytes as the frame, without a copy.
    void borrow_encode_buffer(const char* data, unsigned length);

    unsigned _decode_size;
    unsigned _encode_size;
    unsigned _consumed_count;
    // The incomplete tail kept from earlier chunks; new chunks are appended to it, so a long
    // message arriving in many chunks is copied a bounded number of times.
    std::vector<char> _leftover;
    const char* _encode_buffer;
    std::unique_ptr<char[]> _encode_storage;
    std::unique_ptr<char[]> _decode_buffer;
    std::unique_ptr<IMutex> _mutex;
};

// No framing: each chunk is one message. The frame of an encode is the caller's own data,
// valid only as long as the caller keeps it.
class RIZEDODIZA_API NullProtocol : public ISocketProtocol {
public:
    ProtocolResult encode(const char* data, unsigned length) override;
    ProtocolResult decode(const char* data, unsigned length) override;
};

// A 32-bit unsigned big-endian length, then the payload.
class RIZEDODIZA_API LengthPrefixedProtocol : public ISocketProtocol {
public:
    // Frames longer than the maximum (at most 0x7FFFFFFF) are refused both ways.
    explicit LengthPrefixedProtocol(unsigned maximum_size = MAXIMUM_MESSAGE_SIZE);
    ProtocolResult encode(const char* data, unsigned length) override;
    ProtocolResult decode(const char* data, unsigned length) override;

    unsigned get_maximum_size() const { return _maximum_size; }

private:
    unsigned _maximum_size;
};

// Messages end with a terminator byte string.
class RIZEDODIZA_API StringTerminatedProtocol : public ISocketProtocol {
public:
    // strip: messages are handed over and taken without the terminator. maximum_size 0: no
    // limit of its own (the tail kept between chunks is still bounded).
    StringTerminatedProtocol(const char* terminator, bool strip, unsigned maximum_size);
    StringTerminatedProtocol(const char* terminator, unsigned terminator_length, bool strip,
                             unsigned maximum_size);

    ProtocolResult encode(const char* data, unsigned length) override;
    ProtocolResult decode(const char* data, unsigned length) override;

private:
    VIZI_LOG_DECLARE(StringTerminatedProtocol)

    std::unique_ptr<char[]> _terminator;
    unsigned _terminator_length;
    bool _strip;
    unsigned _maximum_size;
};

} // namespace Vudaviz
