#include "connection_test_support.h"
#include "log_capture.h"
#include "socket_test_support.h"

#include <rizedodiza/socket_protocol.h>
#include <rizedodiza/tcp_server.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vudaviz {
namespace {

using ::testing::Contains;
using testing::ProtocolFactory;
using testing::Socket;

enum class Echo { NONE, SYNC, ASYNC };

// Records what reaches it and answers each message as told.
class TestServer : public TCPServer {
public:
    explicit TestServer(unsigned short port, Echo echo = Echo::SYNC,
                        ProtocolFactory factory = nullptr)
        : TCPServer(port), _echo(echo), _factory(std::move(factory)) {}
    ~TestServer() override { stop(); }

    void on_message(TCPClient* client, const char* data, unsigned length) override {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _received.emplace_back(data, length);
        }
        ++messages;
        if (_echo == Echo::SYNC)
            send_message_sync(client, data, length, 5);
        else if (_echo == Echo::ASYNC)
            send_message(client, data, length);
    }
    ISocketProtocol* create_protocol() override {
        return _factory ? _factory() : new LengthPrefixedProtocol;
    }
    void on_accept(TCPClient* client) override {
        std::lock_guard<std::mutex> hold(_lock);
        _clients.emplace_back(client);
        ++accepted;
    }
    void on_disconnect(TCPClient*) override { ++disconnected; }

    std::vector<std::string> received() {
        std::lock_guard<std::mutex> hold(_lock);
        return _received;
    }
    RefPtr<TCPClient> client(size_t index) {
        std::lock_guard<std::mutex> hold(_lock);
        return _clients.at(index);
    }

    std::atomic<int> messages{0};
    std::atomic<int> accepted{0};
    std::atomic<int> disconnected{0};

private:
    Echo _echo;
    ProtocolFactory _factory;
    std::mutex _lock;
    std::vector<std::string> _received;
    std::vector<RefPtr<TCPClient>> _clients;
};

// A server that watches its own lifetime.
class LifeServer final : public testing::LifeServerBase<TCPServer, TCPClient> {
public:
    using LifeServerBase::LifeServerBase;
    ~LifeServer() override {
        stop();
        mark_gone();
    }
    void on_message(TCPClient* client, const char* data, unsigned length) override {
        notified();
        send_message(client, data, length);
    }
    ISocketProtocol* create_protocol() override {
        notified();
        return new LengthPrefixedProtocol;
    }
};

TEST(TCPServer, DestroyedWhileClientsComeAndGoItTellsEachOnceAndNothingAfter) {
    testing::expect_teardown_under_churn_tells_each_client_once<LifeServer>();
}

TEST(TCPServer, ListensFromStartUntilStopAndStartsAgain) {
    const testing::ClosedPort port;
    TestServer server(port);
    testing::expect_listens_from_start_until_stop(
        server, port, [](TestServer& server, Socket& client) {
            server.broadcast("pooled", 6, false);
            EXPECT_EQ(testing::read_bytes(client.fd(), 10), testing::length_frame("pooled"));
        });
}

TEST(TCPServer, FiftyClientsGetTenThousandEchoesBackAndNothingIsLeft) {
    testing::expect_nothing_left([] {
        const testing::ClosedPort port;
        TestServer server(port);
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(testing::echo_load(port, 50, 200));
        EXPECT_EQ(server.messages, 10000);
        EXPECT_EQ(server.accepted, 50);
        EXPECT_TRUE(testing::eventually([&] { return server.disconnected == 50; }))
            << "every client that closed was reported once";
    });
}

TEST(TCPServer, ServesPythonPeersOfBothFramings) {
    testing::expect_python_peers_served([](unsigned short port, const ProtocolFactory& factory) {
        auto server = std::make_unique<TestServer>(port, Echo::SYNC, factory);
        server->start();
        return server;
    });
}

TEST(TCPServer, BadInputClosesThatClientAndTheServerGoesOn) {
    testing::LogCapture log("Vudaviz.Core.Util.TCPServer", LoggingPriority::WARN);
    const testing::ClosedPort port;
    TestServer server(port);
    ASSERT_TRUE(server.start());
    testing::expect_bad_input_closes_only_that_client(port, server.disconnected);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error in decoding."),
              testing::decode_error_count());
}

TEST(TCPServer, PortInUseLeavesItNotListening) {
    testing::LogCapture log("Vudaviz.Core.Util.TCPServer", LoggingPriority::WARN);
    testing::LogCapture socket_log("Vudaviz.Core.Util.SocketUtil", LoggingPriority::WARN);
    const testing::ClosedPort port;
    TestServer first(port);
    ASSERT_TRUE(first.start());
    TestServer second(port);
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.is_listening());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Failed to bind to port " + std::to_string(port)});
    EXPECT_THAT(socket_log.lines(), Contains("Socket Error: Address already in use"));
}

TEST(TCPServer, SyncSendToAClientThatDoesNotReadFailsWithoutHoldingUpOthers) {
    testing::LogCapture log("Vudaviz.Core.Util.TCPServer", LoggingPriority::INFO);
    const testing::ClosedPort port;
    TestServer server(port, Echo::NONE);
    ASSERT_TRUE(server.start());
    Socket stalled = testing::connect_to(port);
    ASSERT_TRUE(testing::eventually([&] { return server.accepted == 1; }));
    Socket other = testing::connect_to(port);
    ASSERT_TRUE(testing::eventually([&] { return server.accepted == 2; }));

    // Larger than the socket buffers hold.
    const std::string big(32 << 20, 'B');
    std::atomic<bool> done{false};
    bool sent = true;
    std::thread sender([&] {
        sent = server.send_message_sync(server.client(0).get(), big.data(),
                                        static_cast<unsigned>(big.size()), 2);
        done = true;
    });
    ASSERT_TRUE(testing::send_all(other.fd(), testing::length_frame("meanwhile")));
    ASSERT_TRUE(testing::eventually([&] { return server.messages == 1; }));
    EXPECT_FALSE(done) << "the other client was served while the send waited";
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_THAT(log.lines(), Contains("Send to client failed."));
    // Part of a frame went: that client cannot carry another and is let go.
    EXPECT_TRUE(testing::eventually([&] { return server.disconnected == 1; }));
    const RefPtr<TCPClient> first = server.client(0), second = server.client(1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->is_disconnected());
    EXPECT_FALSE(second->is_disconnected());
}

TEST(TCPServer, BroadcastReachesEveryClientSynchronouslyOrThroughThePool) {
    const testing::ClosedPort port;
    TestServer server(port, Echo::NONE);
    ASSERT_TRUE(server.start());
    std::vector<Socket> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(testing::connect_to(port));
    ASSERT_TRUE(testing::eventually([&] { return server.accepted == 3; }));
    server.broadcast("sync", 4, true);
    for (auto& client : clients)
        EXPECT_EQ(testing::read_bytes(client.fd(), 8), testing::length_frame("sync"));
    server.broadcast("pooled", 6, false);
    for (auto& client : clients)
        EXPECT_EQ(testing::read_bytes(client.fd(), 10), testing::length_frame("pooled"));
}

TEST(TCPServer, PooledSendsAllArrive) {
    const testing::ClosedPort port;
    TestServer server(port, Echo::ASYNC);
    ASSERT_TRUE(server.start());
    auto connection = testing::make_connection(port);
    ASSERT_TRUE(connection->init(5));
    std::vector<std::string> sent;
    for (int i = 0; i < 30; ++i) {
        sent.push_back("message " + std::to_string(i));
        connection->send_message(sent.back().data(), static_cast<unsigned>(sent.back().size()));
    }
    ASSERT_TRUE(testing::eventually([&] { return connection->message_count() == 30; }));
    auto got = connection->messages();
    // Pooled sends to one client may overtake each other.
    std::sort(got.begin(), got.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(got, sent);
}

TEST(TCPServer, OnlyTheFirstClientsInListOrderAreWatched) {
    const testing::ClosedPort port;
    TestServer server(port, Echo::NONE);
    ASSERT_TRUE(server.start());
    const int watched = static_cast<int>(TCPServer::MAX_WATCHED_CLIENTS);
    std::vector<Socket> clients;
    for (int i = 0; i <= watched; ++i) {
        clients.push_back(testing::connect_to(port));
        // One at a time, so that the list order is the connection order.
        ASSERT_TRUE(testing::eventually([&] { return server.accepted == i + 1; }));
    }
    for (int i = 0; i <= watched; ++i)
        ASSERT_TRUE(testing::send_all(clients[i].fd(), testing::length_frame(std::to_string(i))));
    ASSERT_TRUE(testing::eventually([&] { return server.messages == watched; }));
    // A message that is never to come has no event to wait for: a moment for it to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto received = server.received();
    EXPECT_THAT(received, ::testing::Not(Contains(std::to_string(watched))));

    clients[0].close();
    ASSERT_TRUE(testing::eventually([&] { return server.messages == watched + 1; }))
        << "a place came free";
    EXPECT_EQ(server.received().back(), std::to_string(watched));
}

TEST(TCPServer, AClientConnectingAsTheServerStartsIsServedAsAClient) {
    // The server's own wake-up connection and a client may reach the listening socket in
    // either order; each must be taken for what it is.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const testing::ClosedPort port;
        TestServer server(port);
        ASSERT_TRUE(server.start());
        Socket client = testing::connect_to(port);
        ASSERT_GE(client.fd(), 0);
        ASSERT_TRUE(testing::send_all(client.fd(), testing::length_frame("first")));
        EXPECT_EQ(testing::read_bytes(client.fd(), 9, 10), testing::length_frame("first"));
        Socket next = testing::connect_to(port);
        ASSERT_TRUE(testing::send_all(next.fd(), testing::length_frame("second")));
        EXPECT_EQ(testing::read_bytes(next.fd(), 10, 10), testing::length_frame("second"));
    }
}

} // namespace
} // namespace Vudaviz
