#include "connection_test_support.h"
#include "log_capture.h"
#include "socket_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Vudaviz {
namespace {

using testing::RecordingConnection;
using testing::Socket;

TEST(TCPConnection, ExchangesFramedMessagesWithAPythonPeer) {
    struct Case {
        const char* mode;
        testing::ProtocolFactory factory;
        std::vector<std::string> messages;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"length", nullptr, {"", "a", "\0\1\2\xff"s, std::string(70000, 'm'), "\r\n", "last one"}},
        {"crlf", testing::crlf_protocol(), {"a", "hello world", "\0\x80"s, std::string(5000, 'c')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::PythonPeer peer(std::string("serve ") + c.mode + " " +
                                 std::to_string(c.messages.size()));
        const auto port = static_cast<unsigned short>(std::stoi(peer.line()));
        auto connection = testing::make_connection(port, c.factory);
        ASSERT_TRUE(connection->init(5));
        EXPECT_FALSE(connection->is_disconnected());
        for (const auto& message : c.messages)
            ASSERT_TRUE(
                connection->send_message(message.data(), static_cast<unsigned>(message.size())));
        // The peer's own reading of our frames, byte for byte.
        for (const auto& message : c.messages)
            EXPECT_TRUE(peer.line() == testing::hex(message)) << message.substr(0, 20);
        // Its frames come back written in small pieces: split and joined on the way.
        ASSERT_TRUE(
            testing::eventually([&] { return connection->message_count() >= c.messages.size(); }));
        EXPECT_TRUE(connection->messages() == c.messages);
        connection.reset();
        EXPECT_EQ(peer.finish(), 0);
    }
}

// A client connection that watches its own lifetime.
class LifeConnection : public TCPConnection {
public:
    LifeConnection(unsigned short port, std::shared_ptr<testing::LifeRecord> record)
        : TCPConnection("127.0.0.1", port), _record(std::move(record)) {}
    void on_read(const char*, unsigned) override { _record->notified(_gone); }
    void on_error(int, const char*) override { _record->notified(_gone); }
    void on_disconnect() override {
        _record->notified(_gone);
        ++_disconnects;
    }

protected:
    ~LifeConnection() override {
        _gone = true;
        if (_disconnects != 1)
            ++_record->faults;
    }

private:
    std::shared_ptr<testing::LifeRecord> _record;
    std::atomic<bool> _gone{false};
    std::atomic<int> _disconnects{0};
};

TEST(TCPConnection, ReleasedWhileItsPeerSendsAndLeavesItIsToldOnceAndNothingAfter) {
    auto record = std::make_shared<testing::LifeRecord>();
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        Socket listening = testing::listener();
        auto connection = RefPtr<LifeConnection>::adopt(
            new LifeConnection(testing::port_of(listening.fd()), record));
        ASSERT_TRUE(connection->init(2));
        Socket peer(::accept(listening.fd(), nullptr, nullptr));
        std::thread talker([&peer, round] {
            for (int i = 0; i < round % 5; ++i)
                testing::send_all(peer.fd(), testing::length_frame("news"));
            if (round % 2)
                peer.close();
        });
        connection->send_message("to the peer", 11);
        // The release lands at a different point of the peer's talk each round.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
        connection.reset();
        talker.join();
    }
    EXPECT_EQ(record->late, 0) << "notifications after the destructor began";
    EXPECT_EQ(record->faults, 0) << "connections not told exactly once of their end";
}

TEST(TCPConnection, FailuresToConnectOrStartLeaveItDisconnected) {
    testing::LogCapture log("Vudaviz.Core.Util.TCPConnection", LoggingPriority::WARN);
    const int threads = testing::thread_count();
    const int descriptors = testing::descriptor_count();

    auto refused = testing::make_connection(testing::ClosedPort());
    EXPECT_FALSE(refused->init(2));
    EXPECT_TRUE(refused->is_disconnected());
    EXPECT_FALSE(refused->send_message("x", 1));

    // A connection whose threads cannot be given a protocol does not run half-made.
    Socket listening = testing::listener();
    auto unstartable =
        testing::make_connection(testing::port_of(listening.fd()), [] { return nullptr; });
    EXPECT_FALSE(unstartable->init(2));
    EXPECT_TRUE(unstartable->is_disconnected());
    EXPECT_FALSE(unstartable->send_message("x", 1));
    Socket accepted(::accept(listening.fd(), nullptr, nullptr));
    EXPECT_EQ(testing::read_until_closed(accepted.fd(), 5), "") << "its socket was closed";

    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Cannot connect select socket.",
                                                     "Failed to start listen thread."}));
    refused.reset();
    unstartable.reset();
    EXPECT_EQ(testing::thread_count(), threads);
    accepted.close();
    listening.close();
    EXPECT_EQ(testing::descriptor_count(), descriptors);
}

TEST(TCPConnection, QueuedMessagesFollowTheFrameInProgressInOrder) {
    Socket listening = testing::listener();
    auto connection = testing::make_connection(testing::port_of(listening.fd()));
    ASSERT_TRUE(connection->init(2));
    Socket peer(::accept(listening.fd(), nullptr, nullptr));

    // The peer does not read yet: the first frame stays in progress.
    // Larger than what the socket buffers of both sides hold.
    const std::string big(32 << 20, 'B');
    ASSERT_TRUE(connection->send_message(big.data(), static_cast<unsigned>(big.size())));
    EXPECT_TRUE(connection->send_message_check_queue_length("one", 3, 2));
    EXPECT_TRUE(connection->send_message_check_queue_length("two", 3, 2));
    EXPECT_FALSE(connection->send_message_check_queue_length("three", 5, 2))
        << "two messages wait already";
    EXPECT_TRUE(connection->send_message("four", 4)) << "no limit without a maximum";

    const std::string expected = testing::length_frame(big) + testing::length_frame("one") +
                                 testing::length_frame("two") + testing::length_frame("four");
    EXPECT_TRUE(testing::read_bytes(peer.fd(), expected.size()) == expected);
}

TEST(TCPConnection, EndsOnPeerCloseOrBadInputWithANotification) {
    struct Case {
        const char* name;
        std::string bytes;
        bool decode_error;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"peer closes", "", false},
        {"peer closes in the middle of a frame", "\0\0\0\x10partial"s, false},
        {"length prefix of 2^31", "\x80\0\0\0"s, true},
        {"length prefix above the maximum", "\x04\0\0\x01"s, true},
        {"garbage", "GET / HTTP/1.1\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log("Vudaviz.Core.Util.TCPConnection", LoggingPriority::WARN);
        Socket listening = testing::listener();
        auto connection = testing::make_connection(testing::port_of(listening.fd()));
        ASSERT_TRUE(connection->init(2));
        Socket peer(::accept(listening.fd(), nullptr, nullptr));
        ASSERT_TRUE(testing::send_all(peer.fd(), testing::length_frame("fine") + c.bytes));
        if (!c.decode_error)
            peer.close();
        ASSERT_TRUE(testing::eventually([&] { return connection->disconnects == 1; }));
        EXPECT_TRUE(connection->is_disconnected());
        EXPECT_EQ(connection->messages(), std::vector<std::string>{"fine"});
        EXPECT_EQ(log.lines(), c.decode_error ? std::vector<std::string>{"Error in decoding."}
                                              : std::vector<std::string>{});
        EXPECT_FALSE(connection->send_message("late", 4));
    }
}

} // namespace
} // namespace Vudaviz
