#include "connection_test_support.h"
#include "log_capture.h"
#include "socket_test_support.h"

#include <rizedodiza/tcp_connection_server.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vudaviz {
namespace {

using ::testing::Contains;
using ::testing::Not;
using testing::ProtocolFactory;
using testing::Socket;

// A server-side connection with a framing of the test's choice.
class FramedConnection : public TCPConnection {
public:
    FramedConnection(TCPConnectionServer* server, int socket, const sockaddr_in* peer,
                     ProtocolFactory factory)
        : TCPConnection(server, socket, peer), _factory(std::move(factory)) {}
    ISocketProtocol* create_protocol() override { return _factory(); }

private:
    ProtocolFactory _factory;
};

// Echoes every message to its sender and counts what happens.
class EchoServer : public TCPConnectionServer {
public:
    explicit EchoServer(unsigned short port, ProtocolFactory factory = nullptr)
        : TCPConnectionServer(port), _factory(std::move(factory)) {}
    ~EchoServer() override { halt(); }

    void on_message(TCPConnection* connection, const char* data, unsigned length) override {
        ++messages;
        connection->send_message(data, length);
    }
    void on_accept(TCPConnection*) override { ++accepted; }
    void on_disconnect(TCPConnection*) override { ++disconnected; }
    TCPConnection* create_client(int socket, const sockaddr_in* peer) override {
        if (!_factory)
            return TCPConnectionServer::create_client(socket, peer);
        return new FramedConnection(this, socket, peer, _factory);
    }

    std::atomic<int> messages{0};
    std::atomic<int> accepted{0};
    std::atomic<int> disconnected{0};

private:
    ProtocolFactory _factory;
};

TEST(TCPConnectionServer, FiftyClientsGetTenThousandEchoesBackAndNothingIsLeft) {
    const int threads = testing::thread_count();
    const int descriptors = testing::descriptor_count();
    {
        const unsigned short port = testing::closed_port();
        EchoServer server(port);
        ASSERT_TRUE(server.is_listening());
        EXPECT_TRUE(testing::echo_load(port, 50, 200));
        EXPECT_EQ(server.messages, 10000);
        EXPECT_EQ(server.accepted, 50);
        // The clients have gone: each connection ends, is reported once and pruned.
        ASSERT_TRUE(testing::eventually([&] { return server.disconnected == 50; }));
        EXPECT_TRUE(testing::eventually([&] { return server.get_num_clients() == 0; }));
    }
    EXPECT_EQ(testing::thread_count(), threads);
    EXPECT_EQ(testing::descriptor_count(), descriptors);
}

TEST(TCPConnectionServer, ServesPythonPeersOfBothFramings) {
    struct Case {
        const char* mode;
        ProtocolFactory factory;
    };
    for (const Case& c : {Case{"length", nullptr}, Case{"crlf", testing::crlf_protocol()}}) {
        SCOPED_TRACE(c.mode);
        const unsigned short port = testing::closed_port();
        EchoServer server(port, c.factory);
        testing::PythonPeer peer(std::string("connect ") + c.mode + " " + std::to_string(port));
        EXPECT_EQ(peer.finish(), 0);
    }
}

TEST(TCPConnectionServer, BadInputClosesThatConnectionAndTheServerGoesOn) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        bool decode_error; // else the client closes
    };
    const std::vector<Case> cases = {
        {"length prefix of 2^31", "\x80\0\0\0"s, true},
        {"length prefix of 2^32 - 1", "\xff\xff\xff\xff"s, true},
        {"message above the maximum", "\x04\0\0\x01"s + std::string(1000, 'm'), true},
        {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"disconnect in the middle of a frame", "\0\0\x01\0half"s, false},
    };
    testing::LogCapture log("Vudaviz.Core.Util.TCPConnection", LoggingPriority::WARN);
    const unsigned short port = testing::closed_port();
    EchoServer server(port);
    int expected_disconnects = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Socket client = testing::connect_to(port);
        ASSERT_TRUE(testing::send_all(client.fd(), testing::length_frame("ok") + c.bytes));
        if (c.decode_error) {
            EXPECT_EQ(testing::read_until_closed(client.fd()), testing::length_frame("ok"))
                << "the whole message before the bad one is answered, then the server closes";
        } else {
            ASSERT_TRUE(
                testing::eventually([&] { return server.messages == expected_disconnects + 1; }));
            client.close();
        }
        ++expected_disconnects;
        ASSERT_TRUE(
            testing::eventually([&] { return server.disconnected == expected_disconnects; }));
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error in decoding."), 4);

    Socket good = testing::connect_to(port);
    ASSERT_TRUE(testing::send_all(good.fd(), testing::length_frame("still here")));
    EXPECT_EQ(testing::read_bytes(good.fd(), 14), testing::length_frame("still here"));
    EXPECT_EQ(server.get_num_clients(), 1u);
}

TEST(TCPConnectionServer, PortInUseIsReportedAndAHaltedServerEndsQuietly) {
    testing::LogCapture log("Vudaviz.Core.Util.TCPConnectionServer", LoggingPriority::WARN);
    testing::LogCapture socket_log("Vudaviz.Core.Util.SocketUtil", LoggingPriority::WARN);
    const unsigned short port = testing::closed_port();
    auto first = std::make_unique<EchoServer>(port);
    ASSERT_TRUE(first->is_listening());
    {
        EchoServer second(port);
        EXPECT_FALSE(second.is_listening());
        // The warning may follow the start signal, on which the constructor returned.
        ASSERT_TRUE(testing::eventually([&] { return !log.lines().empty(); }));
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"ListenThread::run() -- invalid socket -1"});
        EXPECT_THAT(socket_log.lines(), Contains("Socket Error: Address already in use"));
    }
    Socket client = testing::connect_to(port);
    ASSERT_TRUE(testing::eventually([&] { return first->get_num_clients() == 1; }));
    first.reset();
    EXPECT_EQ(log.lines().size(), 1u) << "no warning from a server that was asked to stop";
    EXPECT_EQ(testing::read_until_closed(client.fd(), 5), "") << "its clients were closed";
}

TEST(TCPConnectionServer, BroadcastSkipsClientsWithFullQueuesOnlyWhenAskedTo) {
    const unsigned short port = testing::closed_port();
    EchoServer server(port);
    std::vector<Socket> clients;
    for (int i = 0; i < 2; ++i)
        clients.push_back(testing::connect_to(port));
    ASSERT_TRUE(testing::eventually([&] { return server.get_num_clients() == 2; }));

    // Larger than the socket buffers hold: the frame stays in progress while nobody reads.
    const std::string big(32 << 20, 'B');
    server.broadcast(big.data(), static_cast<unsigned>(big.size()), 0);
    for (const char* message : {"one", "two", "three"})
        server.broadcast(message, static_cast<unsigned>(std::strlen(message)), 2);
    server.broadcast("four", 4, 0);

    const std::string expected = testing::length_frame(big) + testing::length_frame("one") +
                                 testing::length_frame("two") + testing::length_frame("four");
    for (auto& client : clients)
        EXPECT_TRUE(testing::read_bytes(client.fd(), expected.size()) == expected)
            << "\"three\" found two messages waiting";
}

} // namespace
} // namespace Vudaviz
