#include "connection_test_support.h"
#include "log_capture.h"
#include "socket_test_support.h"

#include <rizedodiza/tcp_connection_server.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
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
    ~EchoServer() override { stop(); }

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

// A server and its connections that watch their own lifetimes.
class LifeServer final : public testing::LifeServerBase<TCPConnectionServer, TCPConnection> {
public:
    class Connection : public TCPConnection {
    public:
        Connection(LifeServer* server, int socket, const sockaddr_in* peer)
            : TCPConnection(server, socket, peer), _record(server->record) {}
        ~Connection() override {
            _gone = true;
            if (_disconnects != 1)
                ++_record->faults;
        }
        void on_read(const char*, unsigned) override { _record->notified(_gone); }
        void on_disconnect() override {
            _record->notified(_gone);
            ++_disconnects;
        }

    private:
        std::shared_ptr<testing::LifeRecord> _record;
        std::atomic<bool> _gone{false};
        std::atomic<int> _disconnects{0};
    };

    using LifeServerBase::LifeServerBase;
    ~LifeServer() override {
        stop();
        mark_gone();
    }
    void on_message(TCPConnection* connection, const char* data, unsigned length) override {
        notified();
        connection->send_message(data, length);
    }
    TCPConnection* create_client(int socket, const sockaddr_in* peer) override {
        notified();
        return new Connection(this, socket, peer);
    }
};

TEST(TCPConnectionServer, DestroyedWhileClientsComeAndGoItTellsEachOnceAndNothingAfter) {
    testing::expect_teardown_under_churn_tells_each_client_once<LifeServer>();
}

TEST(TCPConnectionServer, ListensFromStartUntilStopAndStartsAgain) {
    const testing::ClosedPort port;
    EchoServer server(port);
    testing::expect_listens_from_start_until_stop(server, port, [](EchoServer&, Socket&) {});
}

TEST(TCPConnectionServer, AConnectionIsCountedOnlyOnceItsThreadsExist) {
    // The first connection's protocol is made slowly: meanwhile the connection is not listed.
    std::atomic<bool> making{false};
    std::atomic<bool> gate{false};
    const testing::ClosedPort port;
    EchoServer server(port, [&]() -> ISocketProtocol* {
        making = true;
        while (!gate)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return new LengthPrefixedProtocol;
    });
    ASSERT_TRUE(server.start());
    Socket client = testing::connect_to(port);
    ASSERT_TRUE(testing::eventually([&] { return making.load(); }));
    EXPECT_EQ(server.get_num_clients(), 0u);
    server.broadcast("early", 5, 0);
    EXPECT_EQ(server.accepted, 0);
    gate = true;
    // Listed first, then announced: once the application has heard of it, it is counted.
    ASSERT_TRUE(testing::eventually([&] { return server.accepted == 1; }));
    EXPECT_EQ(server.get_num_clients(), 1u) << "counted once announced";
    server.broadcast("late", 4, 0);
    EXPECT_EQ(testing::read_bytes(client.fd(), 8), testing::length_frame("late"));
}

TEST(TCPConnectionServer, FiftyClientsGetTenThousandEchoesBackAndNothingIsLeft) {
    testing::expect_nothing_left([] {
        const testing::ClosedPort port;
        EchoServer server(port);
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(testing::echo_load(port, 50, 200));
        EXPECT_EQ(server.messages, 10000);
        EXPECT_EQ(server.accepted, 50);
        // The clients have gone: each connection ends, is reported once and pruned.
        ASSERT_TRUE(testing::eventually([&] { return server.disconnected == 50; }));
        EXPECT_TRUE(testing::eventually([&] { return server.get_num_clients() == 0; }));
    });
}

TEST(TCPConnectionServer, ServesPythonPeersOfBothFramings) {
    testing::expect_python_peers_served([](unsigned short port, const ProtocolFactory& factory) {
        auto server = std::make_unique<EchoServer>(port, factory);
        server->start();
        return server;
    });
}

TEST(TCPConnectionServer, BadInputClosesThatConnectionAndTheServerGoesOn) {
    testing::LogCapture log("Vudaviz.Core.Util.TCPConnection", LoggingPriority::WARN);
    const testing::ClosedPort port;
    EchoServer server(port);
    ASSERT_TRUE(server.start());
    testing::expect_bad_input_closes_only_that_client(port, server.disconnected);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error in decoding."),
              testing::decode_error_count());
    EXPECT_TRUE(testing::eventually([&] { return server.get_num_clients() == 0; }))
        << "ended connections leave the list";
}

TEST(TCPConnectionServer, PortInUseIsReportedAndAHaltedServerEndsQuietly) {
    testing::LogCapture log("Vudaviz.Core.Util.TCPConnectionServer", LoggingPriority::WARN);
    testing::LogCapture socket_log("Vudaviz.Core.Util.SocketUtil", LoggingPriority::WARN);
    const testing::ClosedPort port;
    auto first = std::make_unique<EchoServer>(port);
    ASSERT_TRUE(first->start());
    {
        EchoServer second(port);
        EXPECT_FALSE(second.start());
        EXPECT_FALSE(second.is_listening());
        // The warning may follow the start signal, on which start returned.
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
    const testing::ClosedPort port;
    EchoServer server(port);
    ASSERT_TRUE(server.start());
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
