#include "log_capture.h"

#include <rizedodiza/socket_protocol.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vudaviz {
namespace {

using Result = ISocketProtocol::ProtocolResult;
using namespace std::string_literals;

std::string frame(uint32_t length, const std::string& payload) {
    std::string bytes;
    bytes += static_cast<char>(length >> 24);
    bytes += static_cast<char>(length >> 16);
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(length);
    return bytes + payload;
}

// Feeds one chunk; the answer and the messages that came out of it.
struct Fed {
    Result result;
    std::vector<std::string> messages;
};

Fed feed(ISocketProtocol& protocol, const std::string& chunk) {
    ISocketProtocol::DecodeList list;
    Fed fed{protocol.decode_list(chunk.data(), static_cast<unsigned>(chunk.size()), &list), {}};
    for (const auto& message : list)
        fed.messages.emplace_back(message->data.get(), message->size);
    return fed;
}

struct Step {
    std::string chunk;
    Result result;
    std::vector<std::string> messages;
};

struct StreamCase {
    const char* name;
    std::function<std::unique_ptr<ISocketProtocol>()> make;
    std::vector<Step> steps;
};

std::unique_ptr<ISocketProtocol>
length_prefixed(unsigned maximum = ISocketProtocol::MAXIMUM_MESSAGE_SIZE) {
    return std::make_unique<LengthPrefixedProtocol>(maximum);
}
std::unique_ptr<ISocketProtocol> crlf(bool strip, unsigned maximum = 0) {
    return std::make_unique<StringTerminatedProtocol>("\r\n", strip, maximum);
}

TEST(SocketProtocol, StreamsAreCutIntoMessagesAcrossChunks) {
    const Result OK = ISocketProtocol::RESULT_OK, MORE = ISocketProtocol::RESULT_NEED_MORE,
                 BAD = ISocketProtocol::RESULT_DECODE_ERROR;
    const std::vector<StreamCase> cases = {
        {"length prefix: a whole message and the start of the next",
         [] { return length_prefixed(); },
         {{frame(3, "abc") + "\0\0\0\1"s, MORE, {"abc"}}, {"x", OK, {"x"}}}},
        {"length prefix: three bytes are kept",
         [] { return length_prefixed(); },
         {{"\0\0\0"s, MORE, {}}, {"\2hi"s, OK, {"hi"}}}},
        {"length prefix: empty message, and a frame given a byte at a time",
         [] { return length_prefixed(); },
         {{frame(0, "") + "\0"s, MORE, {""}},
          {"\0"s, MORE, {}},
          {"\0"s, MORE, {}},
          {"\2"s, MORE, {}},
          {"o", MORE, {}},
          {"k", OK, {"ok"}}}},
        {"length prefix: binary payload with NUL and high bytes",
         [] { return length_prefixed(); },
         {{frame(4, "\0\xff\x80\n"s) + frame(1, "z"), OK, {"\0\xff\x80\n"s, "z"}}}},
        {"length prefix: prefixes of 2^31 and more are refused at once",
         [] { return length_prefixed(); },
         {{"\x80\0\0\0"s, BAD, {}}, {frame(1, "a"), OK, {"a"}}, {"\xff\xff\xff\xff"s, BAD, {}}}},
        {"length prefix: a message above the maximum is refused before it arrives",
         [] { return length_prefixed(8); },
         {{frame(8, "12345678"), OK, {"12345678"}},
          {frame(9, "1"), BAD, {}},
          {frame(2, "ok"), OK, {"ok"}}}},
        {"length prefix: an error in a kept tail does not wedge later chunks",
         [] { return length_prefixed(); },
         {{frame(1, "a") + "\x80\0"s, MORE, {"a"}},
          {"\0\0"s, BAD, {}},
          {frame(1, "b"), OK, {"b"}}}},
        {"terminator CR LF, stripped",
         [] { return crlf(true); },
         {{"ab\r\ncd", MORE, {"ab"}}, {"\r", MORE, {}}, {"\n", OK, {"cd"}}}},
        {"terminator CR LF, kept", [] { return crlf(false); }, {{"ab\r\ncd", MORE, {"ab\r\n"}}}},
        {"terminator: longer than the maximum",
         [] { return crlf(true, 2); },
         {{"abc\r\n", BAD, {}}, {"ab\r\n", OK, {"ab"}}}},
        {"terminator: a tail that can no longer end in time is an error, not kept",
         [] { return crlf(true, 4); },
         {{"abcd\r", MORE, {}}, {"\n", OK, {"abcd"}}, {"abcdef", BAD, {}}, {"xy\r\n", OK, {"xy"}}}},
        {"terminator: binary three-byte terminator",
         [] { return std::make_unique<StringTerminatedProtocol>("\0\0\1", 3, true, 0); },
         {{"a\0\0\1b\0\0"s, MORE, {"a"}}, {"\1"s, OK, {"b"}}}},
        {"terminator: an empty terminator never matches",
         [] { return std::make_unique<StringTerminatedProtocol>("", true, 4); },
         {{"ab", MORE, {}}, {"cd", BAD, {}}}},
        {"no framing: each chunk is one message",
         [] { return std::make_unique<NullProtocol>(); },
         {{"ab", OK, {"ab"}}, {"c", OK, {"c"}}, {"\0\0\0\1"s, OK, {"\0\0\0\1"s}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto protocol = c.make();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("chunk " + std::to_string(i));
            const Fed fed = feed(*protocol, c.steps[i].chunk);
            EXPECT_EQ(fed.result, c.steps[i].result);
            EXPECT_EQ(fed.messages, c.steps[i].messages);
        }
    }
}

TEST(SocketProtocol, DecodeErrorsAreLogged) {
    testing::LogCapture log("Vudaviz.Core.Util.ISocketProtocol", LoggingPriority::WARN);
    StringTerminatedProtocol protocol("\r\n", true, 2);
    EXPECT_EQ(feed(protocol, "abc\r\n").result, ISocketProtocol::RESULT_DECODE_ERROR);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Error decoding message"});
}

TEST(SocketProtocol, DecodeListEmptiesTheListItIsGiven) {
    LengthPrefixedProtocol protocol;
    ISocketProtocol::DecodeList list;
    list.push_back(std::make_unique<ISocketProtocol::DecodeBuffer>());
    list.back()->data.reset(new char[100]);
    const std::string chunk = frame(2, "hi");
    ASSERT_EQ(protocol.decode_list(chunk.data(), 6, &list), ISocketProtocol::RESULT_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0]->data.get(), list[0]->size), "hi");
    unsigned size = 0;
    EXPECT_EQ(std::string(protocol.get_decode_buffer(&size), 2), "hi");
    EXPECT_EQ(size, 2u);
}

std::string encoded(ISocketProtocol& protocol, const std::string& message, Result* result) {
    *result = protocol.encode(message.data(), static_cast<unsigned>(message.size()));
    unsigned size = 0;
    const char* bytes = protocol.get_encode_buffer(&size);
    return bytes ? std::string(bytes, size) : "<none>";
}

TEST(SocketProtocol, EncodingFramesMessagesOrRefusesThem) {
    testing::LogCapture log("Vudaviz.Core.Util.StringTerminatedProtocol", LoggingPriority::WARN);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ISocketProtocol>()> make;
        std::string message;
        Result result;
        std::string frame;
        bool warned;
    };
    const Result OK = ISocketProtocol::RESULT_OK, BAD = ISocketProtocol::RESULT_ENCODE_ERROR;
    const std::vector<Case> cases = {
        {"length prefix", [] { return length_prefixed(); }, "abc", OK, frame(3, "abc"), false},
        {"length prefix, empty", [] { return length_prefixed(); }, "", OK, frame(0, ""), false},
        {"length prefix, 300 bytes", [] { return length_prefixed(); }, std::string(300, 'q'), OK,
         "\0\0\1\x2c"s + std::string(300, 'q'), false},
        {"length prefix, above the maximum", [] { return length_prefixed(2); }, "abc", BAD,
         "<none>", false},
        {"terminator added", [] { return crlf(true); }, "ab", OK, "ab\r\n", false},
        {"terminator present", [] { return crlf(false); }, "ab\r\n", OK, "ab\r\n", false},
        {"terminator missing", [] { return crlf(false); }, "ab", BAD, "<none>", true},
        {"terminator shorter than required", [] { return crlf(false); }, "\n", BAD, "<none>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t warnings_before = log.lines().size();
        auto protocol = c.make();
        Result result;
        EXPECT_EQ(encoded(*protocol, c.message, &result), c.frame);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log.lines().size() - warnings_before, c.warned ? 1u : 0u);
    }
    EXPECT_EQ(log.lines().front(), "The buffer does not end with the terminator.");

    NullProtocol null;
    const char message[] = "as is";
    ASSERT_EQ(null.encode(message, 5), ISocketProtocol::RESULT_OK);
    unsigned size = 0;
    EXPECT_EQ(null.get_encode_buffer(&size), message) << "no framing: the caller's own bytes";
    EXPECT_EQ(size, 5u);
}

} // namespace
} // namespace Vudaviz
