// A client connection that records what happens to it, for the connection and server tests.
#pragma once

#include <rizedodiza/ref_ptr.h>
#include <rizedodiza/socket_protocol.h>
#include <rizedodiza/tcp_connection.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Vudaviz::testing {

using ProtocolFactory = std::function<ISocketProtocol*()>;

inline ProtocolFactory crlf_protocol() {
    return [] { return new StringTerminatedProtocol("\r\n", true, 0); };
}

class RecordingConnection : public TCPConnection {
public:
    RecordingConnection(const char* host, unsigned short port, ProtocolFactory factory = nullptr)
        : TCPConnection(host, port), _factory(std::move(factory)) {}

    void on_read(const char* data, unsigned length) override {
        std::lock_guard<std::mutex> hold(_lock);
        _messages.emplace_back(data, length);
    }
    void on_error(int, const char* text) override {
        std::lock_guard<std::mutex> hold(_lock);
        _errors.emplace_back(text);
    }
    void on_disconnect() override { ++disconnects; }
    ISocketProtocol* create_protocol() override {
        return _factory ? _factory() : TCPConnection::create_protocol();
    }

    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> hold(_lock);
        return _messages;
    }
    size_t message_count() {
        std::lock_guard<std::mutex> hold(_lock);
        return _messages.size();
    }
    std::vector<std::string> errors() {
        std::lock_guard<std::mutex> hold(_lock);
        return _errors;
    }

    std::atomic<int> disconnects{0};

private:
    ProtocolFactory _factory;
    std::mutex _lock;
    std::vector<std::string> _messages;
    std::vector<std::string> _errors;
};

inline RefPtr<RecordingConnection> make_connection(unsigned short port,
                                                   ProtocolFactory factory = nullptr) {
    return RefPtr<RecordingConnection>::adopt(
        new RecordingConnection("127.0.0.1", port, std::move(factory)));
}

} // namespace Vudaviz::testing

#include "socket_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace Vudaviz::testing {

// The message number `index` of client `client` in the load tests: 1 byte to 64 KiB, spread
// evenly over the powers of two, with both ends present; its bytes tell client and index apart.
inline std::string load_message(int client, int index) {
    std::mt19937 random(static_cast<unsigned>(client * 100003 + index));
    size_t size;
    if (index == 0)
        size = 1;
    else if (index == 1)
        size = 65536;
    else
        size = static_cast<size_t>(
            std::exp2(std::uniform_real_distribution<double>(0.0, 16.0)(random)));
    std::string message(size, '\0');
    for (size_t i = 0; i < size; ++i)
        message[i] = static_cast<char>((client * 31 + index * 7 + static_cast<int>(i)) & 0xFF);
    if (size >= 8) {
        std::memcpy(&message[0], &client, 4);
        std::memcpy(&message[4], &index, 4);
    }
    return message;
}

// `clients` connections to the echo server on `port` each send `per_client` messages at once;
// every one must come back to its sender exactly once and in order.
inline ::testing::AssertionResult echo_load(unsigned short port, int clients, int per_client) {
    std::vector<RefPtr<RecordingConnection>> connections;
    for (int c = 0; c < clients; ++c) {
        connections.push_back(make_connection(port));
        if (!connections.back()->init(10))
            return ::testing::AssertionFailure() << "client " << c << " did not connect";
    }
    for (int c = 0; c < clients; ++c)
        for (int i = 0; i < per_client; ++i) {
            const std::string message = load_message(c, i);
            if (!connections[c]->send_message(message.data(),
                                              static_cast<unsigned>(message.size())))
                return ::testing::AssertionFailure() << "client " << c << " could not send";
        }
    const bool complete = eventually(
        [&] {
            for (auto& connection : connections)
                if (connection->message_count() < static_cast<size_t>(per_client))
                    return false;
            return true;
        },
        120);
    for (int c = 0; c < clients; ++c) {
        const auto got = connections[c]->messages();
        if (got.size() != static_cast<size_t>(per_client))
            return ::testing::AssertionFailure()
                   << "client " << c << " got " << got.size() << " of " << per_client
                   << (complete ? "" : " before the time limit");
        for (int i = 0; i < per_client; ++i)
            if (got[i] != load_message(c, i))
                return ::testing::AssertionFailure()
                       << "client " << c << " message " << i << " is wrong or out of order";
        if (connections[c]->disconnects != 0)
            return ::testing::AssertionFailure() << "client " << c << " was disconnected";
    }
    return ::testing::AssertionSuccess();
}

} // namespace Vudaviz::testing

namespace Vudaviz::testing {

// Clients of an echo server on `port` that each send one good message followed by bad input
// (or by nothing, closing in the middle of a frame). Each gets its answer to the good message,
// then the server closes it and reports it once through `disconnects`; the log is then
// expected to hold `decode_error_count()` decoding errors. Afterwards a new client is served.
inline int decode_error_count() {
    return 4;
}
inline void expect_bad_input_closes_only_that_client(unsigned short port,
                                                     const std::atomic<int>& disconnects) {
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
    int expected_disconnects = disconnects;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Socket client = connect_to(port);
        ASSERT_TRUE(send_all(client.fd(), length_frame("ok") + c.bytes));
        if (c.decode_error) {
            EXPECT_EQ(read_until_closed(client.fd()), length_frame("ok"))
                << "the whole message before the bad one is answered, then the server closes";
        } else {
            EXPECT_EQ(read_bytes(client.fd(), 6), length_frame("ok"));
            client.close();
        }
        ++expected_disconnects;
        ASSERT_TRUE(eventually([&] { return disconnects == expected_disconnects; }));
    }
    Socket good = connect_to(port);
    ASSERT_TRUE(send_all(good.fd(), length_frame("still here")));
    EXPECT_EQ(read_bytes(good.fd(), 14), length_frame("still here"));
    // A second report would come on its own: a moment for one to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(disconnects, expected_disconnects) << "each client was reported once";
}

} // namespace Vudaviz::testing

namespace Vudaviz::testing {

// Python peers of both framings, each served by a fresh server that `make`(port, framing)
// returns (a null framing is the length prefix).
template <class Make> void expect_python_peers_served(Make make) {
    struct Case {
        const char* mode;
        ProtocolFactory factory;
    };
    for (const Case& c : {Case{"length", nullptr}, Case{"crlf", crlf_protocol()}}) {
        SCOPED_TRACE(c.mode);
        const ClosedPort port;
        auto server = make(port, c.factory);
        PythonPeer peer(std::string("connect ") + c.mode + " " + std::to_string(port));
        EXPECT_EQ(peer.finish(), 0);
    }
}

// Runs `body` and checks that it left no thread and no descriptor behind.
template <class Body> void expect_nothing_left(Body body) {
    // A sanitizer may start a thread of its own along with the process's first: made and
    // ended before the count, one thread lets it be there already.
    std::thread([] {}).join();
    const int threads = thread_count();
    const int descriptors = descriptor_count();
    body();
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(descriptor_count(), descriptors);
}

} // namespace Vudaviz::testing

namespace Vudaviz::testing {

// What the subclasses of one server saw of their lifetimes, kept outside them: notifications
// that came once a destructor had begun, and which clients were announced and told of their
// end.
class LifeRecord {
public:
    // Called first thing by every notification of an object whose destructor set `gone`.
    void notified(const std::atomic<bool>& gone) {
        if (gone)
            ++late;
    }
    void accepted(const void* client) {
        ++announced;
        std::lock_guard<std::mutex> hold(_lock);
        if (!_open.insert(client).second)
            ++faults;
    }
    // A client's end, told to the server: it must have been announced and not yet ended.
    void ended(const void* client) {
        std::lock_guard<std::mutex> hold(_lock);
        if (_open.erase(client) == 0)
            ++faults;
    }
    size_t still_open() {
        std::lock_guard<std::mutex> hold(_lock);
        return _open.size();
    }

    std::atomic<int> late{0};
    std::atomic<int> faults{0};
    std::atomic<int> announced{0};

private:
    std::mutex _lock;
    std::set<const void*> _open;
};

// The part of a lifetime-watching server that both server kinds share: announcements and ends
// go to `record`. The most derived class stops the server in its destructor, while its own
// overrides still answer, and calls `mark_gone` after.
template <class Server, class Peer> class LifeServerBase : public Server {
public:
    LifeServerBase(unsigned short port, std::shared_ptr<LifeRecord> record)
        : Server(port), port(port), record(std::move(record)) {}

    void on_accept(Peer* peer) override {
        notified();
        record->accepted(peer);
    }
    void on_disconnect(Peer* peer) override {
        notified();
        record->ended(peer);
    }

    const unsigned short port;
    const std::shared_ptr<LifeRecord> record;

protected:
    void notified() { record->notified(_gone); }
    void mark_gone() { _gone = true; }

private:
    std::atomic<bool> _gone{false};
};

// A few peers that connect to `port`, send a frame and then read the answer and close, close at
// once, or stay until the server ends them; the server may be gone before they come.
class ComingAndGoing {
public:
    ComingAndGoing(unsigned short port, int peers, unsigned seed) {
        for (int i = 0; i < peers; ++i)
            _threads.emplace_back([port, i, seed] {
                Socket socket = connect_to(port);
                if (socket.fd() < 0 || !send_all(socket.fd(), length_frame("hello")))
                    return;
                switch ((seed + i) % 3) {
                case 0:
                    read_bytes(socket.fd(), 9, 2);
                    break;
                case 1:
                    break;
                default:
                    read_until_closed(socket.fd(), 5);
                    break;
                }
            });
    }
    ~ComingAndGoing() {
        for (auto& thread : _threads)
            thread.join();
    }

private:
    std::vector<std::thread> _threads;
};

// Runs `rounds` times: `make`() makes and starts a server, peers come and go, and the server
// is destroyed after a short while of its own.
template <class Make> void churn(int rounds, Make make) {
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        auto server = make();
        ComingAndGoing peers(server->port, 3, static_cast<unsigned>(round));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(random)));
        server.reset();
    }
}

// Servers made by `LifeServer`(port, record) and destroyed while peers come and go: no
// notification comes once a destructor has begun, and every client is announced and told of
// its end exactly once.
template <class LifeServer> void expect_teardown_under_churn_tells_each_client_once() {
    auto record = std::make_shared<LifeRecord>();
    churn(200, [&] {
        const ClosedPort port;
        auto server = std::make_unique<LifeServer>(port, record);
        EXPECT_TRUE(server->start());
        return server;
    });
    EXPECT_EQ(record->late, 0) << "notifications after a destructor began";
    EXPECT_EQ(record->faults, 0) << "clients not told exactly once of their end, or unannounced";
    EXPECT_EQ(record->still_open(), 0u) << "clients announced but never told of their end";
    EXPECT_GT(record->announced, 100);
}

// An echo server on `port` that counts its ends in `disconnected`: nothing listens before start
// or after stop, a second start changes nothing, and stopping ends the client still there; twice
// over, so that it starts again. `while_serving`(server, client) runs before each stop.
template <class Server, class WhileServing>
void expect_listens_from_start_until_stop(Server& server, unsigned short port,
                                          WhileServing while_serving) {
    EXPECT_FALSE(server.is_listening());
    EXPECT_LT(connect_to(port).fd(), 0) << "nothing listens before start";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(server.start()) << "a second start changes nothing";
        Socket client = connect_to(port);
        ASSERT_TRUE(send_all(client.fd(), length_frame("hi")));
        EXPECT_EQ(read_bytes(client.fd(), 6), length_frame("hi"));
        while_serving(server, client);
        server.stop();
        EXPECT_FALSE(server.is_listening());
        if constexpr (requires { server.get_num_clients(); }) {
            EXPECT_EQ(server.get_num_clients(), 0u);
        }
        EXPECT_EQ(server.disconnected, round + 1) << "the client still there was told of its end";
        EXPECT_EQ(read_until_closed(client.fd(), 5), "");
        EXPECT_LT(connect_to(port).fd(), 0) << "nothing listens after stop";
    }
}

} // namespace Vudaviz::testing
