#include "log_capture.h"
#include "socket_test_support.h"

#include <rizedodiza/tcp_socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Vudaviz {
namespace {

using ::testing::HasSubstr;
using testing::Socket;

Socket accept_from(const Socket& listening) {
    return Socket(::accept(listening.fd(), nullptr, nullptr));
}

TEST(TCPSocket, ExchangesBytesWithAPythonEchoPeer) {
    testing::PythonPeer peer("echo");
    const int port = std::stoi(peer.line());
    TCPSocket socket;
    char buffer[64];
    EXPECT_EQ(socket.send("x", 1), TCPSocket::NOT_CONNECTED);
    EXPECT_EQ(socket.receive(buffer, sizeof buffer), TCPSocket::NOT_CONNECTED);
    ASSERT_EQ(socket.connect("127.0.0.1", port), 0);
    EXPECT_TRUE(socket.isConnected());
    EXPECT_TRUE(socket.canSend());
    EXPECT_EQ(socket.send("ping", 4), 4);
    ASSERT_TRUE(testing::eventually([&] { return socket.hasData(); }));
    ASSERT_EQ(socket.receive(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(socket.send("", 0), 0) << "an empty send is not an error";
    EXPECT_TRUE(socket.isConnected());
    EXPECT_EQ(socket.disconnect(), 0);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.send("x", 1), TCPSocket::NOT_CONNECTED);
    EXPECT_EQ(peer.finish(), 0);

    TCPSocket resolved;
    Socket listening = testing::listener();
    EXPECT_EQ(resolved.connect("localhost", testing::port_of(listening.fd())), 0)
        << "a host name is resolved";
}

TEST(TCPSocket, PeerCloseAndRefusedConnectAreFailures) {
    Socket listening = testing::listener();
    TCPSocket socket;
    ASSERT_EQ(socket.connect("127.0.0.1", testing::port_of(listening.fd())), 0);
    accept_from(listening).close();
    char buffer[8];
    EXPECT_EQ(socket.receive(buffer, sizeof buffer), 0);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.receive(buffer, sizeof buffer), TCPSocket::NOT_CONNECTED);

    TCPSocket refused;
    EXPECT_EQ(refused.connect("127.0.0.1", testing::ClosedPort()), 1);
    EXPECT_FALSE(refused.isConnected());
    EXPECT_EQ(refused.connect(std::string(70, 'a').append(".invalid").c_str(), 80), 1);
    EXPECT_EQ(errno, EINVAL);
}

// Whether the thread is waiting in the system call numbered `call`.
bool waits_in(pid_t thread, long call) {
    std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return static_cast<bool>(state >> number) && number == call;
}

// A disconnect on one thread ends a send or receive that waits on another at once, and the
// descriptor is closed only after that call has let it go.
TEST(TCPSocket, ADisconnectEndsACallWaitingOnAnotherThread) {
    static const std::string big(64 << 20, 'b'); // more than the buffers of both ends take
    const struct {
        const char* what;
        long call;
        std::function<int(TCPSocket&)> run;
    } cases[] = {
        {"receive", SYS_recvfrom,
         [](TCPSocket& socket) {
             char buffer[8];
             return socket.receive(buffer, sizeof buffer);
         }},
        {"send", SYS_sendto,
         [](TCPSocket& socket) { return socket.send(big.data(), static_cast<int>(big.size())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Socket listening = testing::listener();
        TCPSocket socket;
        ASSERT_EQ(socket.connect("127.0.0.1", testing::port_of(listening.fd())), 0);
        Socket peer = accept_from(listening);
        std::atomic<pid_t> caller_id{0};
        std::promise<int> result;
        std::future<int> ended = result.get_future();
        std::thread caller([&] {
            caller_id = static_cast<pid_t>(::syscall(SYS_gettid));
            result.set_value(c.run(socket));
        });
        ASSERT_TRUE(
            testing::eventually([&] { return caller_id != 0 && waits_in(caller_id, c.call); }));
        EXPECT_EQ(socket.disconnect(), 0);
        const bool woken = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        peer.close(); // ends a call that the disconnect left waiting
        caller.join();
        EXPECT_TRUE(woken) << "the call still waited after the disconnect";
        EXPECT_FALSE(socket.isConnected());
        char buffer[8];
        EXPECT_EQ(socket.receive(buffer, sizeof buffer), TCPSocket::NOT_CONNECTED);
        EXPECT_EQ(socket.disconnect(), 0) << "closed once";
    }
}

TEST(TCPAccumulator, GrowsByDoublingAndStaysTerminated) {
    TCPAccumulator accumulator;
    EXPECT_EQ(accumulator.getData(), nullptr);
    struct Step {
        std::string data;
        int capacity;
    };
    const std::vector<Step> steps = {{"a", 2}, {"b", 2}, {"cdefg", 8}, {"", 8}, {"hi", 16}};
    std::string all;
    for (const auto& step : steps) {
        EXPECT_TRUE(accumulator.receive(step.data.data(), static_cast<int>(step.data.size())));
        all += step.data;
        EXPECT_EQ(accumulator.get_capacity(), step.capacity) << all;
        EXPECT_EQ(accumulator.get_count(), static_cast<int>(all.size()));
        EXPECT_STREQ(accumulator.getData(), all.c_str());
    }
    EXPECT_TRUE(accumulator.receive(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(accumulator.receive("jk"));
    EXPECT_STREQ(accumulator.getData(), (all + "jk").c_str());
}

// Wants data until a line has come.
class LineAccumulator : public TCPAccumulator {
public:
    bool need_more_data() override {
        return _count < 2 || std::strcmp(getData() + _count - 2, "\r\n") != 0;
    }
};

class AsyncSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socket.connect("127.0.0.1", testing::port_of(listening.fd())), 0);
        peer = accept_from(listening);
        ASSERT_GE(peer.fd(), 0);
    }
    Socket listening = testing::listener();
    AsyncTCPSocket socket;
    Socket peer{-1};
};

TEST_F(AsyncSocketTest, ReceivesUntilTheDecoderHasEnough) {
    // However late the second piece comes on a loaded machine, the receive waits for it.
    socket.setReadTimeout(60000);
    ASSERT_TRUE(testing::send_all(peer.fd(), "+OK hel"));
    std::thread later([this] {
        // Meant to come while the receive waits; sooner, it shows only one read.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        testing::send_all(peer.fd(), "lo\r\n");
    });
    LineAccumulator line;
    EXPECT_EQ(socket.receive(&line), 0);
    later.join();
    EXPECT_STREQ(line.getData(), "+OK hello\r\n");

    const std::string pieces = std::string(1300, 'z');
    EXPECT_EQ(socket.send(pieces.data(), 0), AsyncTCPSocket::SEND_DONE);
    EXPECT_EQ(socket.send(pieces.data(), 1300), AsyncTCPSocket::SEND_DONE);
    std::string got;
    char buffer[2048];
    while (got.size() < 1300) {
        const ssize_t n = ::recv(peer.fd(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, pieces);
}

TEST_F(AsyncSocketTest, SilentPeerTimesOutAndInterruptionHoldsUntilReset) {
    testing::LogCapture log("Vudaviz.Core.Util.Socket", LoggingPriority::TRACE);
    socket.setReadTimeout(150);
    LineAccumulator line;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.receive(&line), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(150));
    EXPECT_TRUE(socket.isConnected()) << "a time-out leaves the connection";

    socket.interrupt();
    EXPECT_EQ(socket.send("abc", 3), AsyncTCPSocket::SEND_INTERRUPTED);
    EXPECT_EQ(socket.receive(&line), 1);
    EXPECT_EQ(socket.send("abc", 3), AsyncTCPSocket::SEND_INTERRUPTED) << "until reset";
    socket.reset();
    EXPECT_EQ(socket.send("abc", 3), AsyncTCPSocket::SEND_DONE);

    // Another thread interrupts a waiting receive.
    socket.setReadTimeout(60000);
    std::thread interrupter([this] {
        // Meant to come while the receive waits; sooner, the interruption holds until it does.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        socket.interrupt();
    });
    EXPECT_EQ(socket.receive(&line), 1);
    interrupter.join();

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("receive timed out"));
    EXPECT_THAT(lines[1], HasSubstr("receive...interrupted"));
    EXPECT_THAT(lines[2], HasSubstr("receive...interrupted"));
}

TEST_F(AsyncSocketTest, SendsToAPeerThatDoesNotReadEndShortThenTimedOut) {
    int small = 4096;
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    socket.setWriteTimeout(200);
    const std::string big(8 << 20, 'b');
    EXPECT_EQ(socket.send(big.data(), static_cast<int>(big.size())), AsyncTCPSocket::SEND_SHORT)
        << "part of the buffer went before the time-out";
    // The buffers may still take some more as the peer's window opens; then nothing can go.
    const std::string more(64 << 10, 'm');
    int result = AsyncTCPSocket::SEND_DONE;
    for (int tries = 0; tries < 200 && result != AsyncTCPSocket::SEND_TIMED_OUT; ++tries) {
        result = socket.send(more.data(), static_cast<int>(more.size()));
        ASSERT_NE(result, AsyncTCPSocket::SEND_ERROR);
    }
    EXPECT_EQ(result, AsyncTCPSocket::SEND_TIMED_OUT) << "nothing could go";
    EXPECT_TRUE(socket.isConnected());

    peer.close();
    testing::LogCapture log("Vudaviz.Core.Util.Socket", LoggingPriority::TRACE);
    LineAccumulator line;
    socket.setReadTimeout(5000);
    // The reset arrives with the first write after the close; the one after it fails.
    ASSERT_TRUE(testing::eventually([&] {
        result = socket.send("x", 1);
        return result != AsyncTCPSocket::SEND_DONE && result != AsyncTCPSocket::SEND_TIMED_OUT;
    }));
    EXPECT_EQ(result, AsyncTCPSocket::SEND_ERROR);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.send("x", 1), AsyncTCPSocket::SEND_ERROR);
    EXPECT_EQ(socket.receive(&line), 1) << "no connection is a failure";
}

TEST(SocketUtil, ConnectReportsResolveFailureRefusalTimeOutAndSuccess) {
    testing::LogCapture log("Vudaviz.Core.Util.SocketUtil", LoggingPriority::WARN);
    const std::string unresolvable = std::string(70, 'a') + ".invalid";
    const testing::ClosedPort closed;
    Socket open_listener = testing::listener();
    const unsigned short open = testing::port_of(open_listener.fd());
    // A listener whose one-place queue is taken drops further handshakes: they time out.
    Socket full_listener = testing::listener(0);
    const unsigned short full = testing::port_of(full_listener.fd());
    Socket queued = testing::connect_to(full);
    ASSERT_GE(queued.fd(), 0);

    struct Case {
        const char* host;
        unsigned short port;
        int timeout;
        bool connected;
        std::string warning; // empty: none
    };
    const std::string closed_text = "127.0.0.1:" + std::to_string(closed);
    const std::vector<Case> cases = {
        {unresolvable.c_str(), open, -1, false,
         "Can't resolve network name '" + unresolvable + "',"},
        {unresolvable.c_str(), open, 2, false,
         "Can't resolve network name '" + unresolvable + "',"},
        {"127.0.0.1", closed, -1, false,
         "Unable to connect to " + closed_text + ". Connection refused"},
        {"127.0.0.1", closed, 2, false, "Connection to " + closed_text + " not made"},
        {"127.0.0.1", full, 1, false,
         "Connection to 127.0.0.1:" + std::to_string(full) + " timed out"},
        {"127.0.0.1", open, -1, true, ""},
        {"127.0.0.1", open, 2, true, ""},
        {"localhost", open, 2, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port) + " in " +
                     std::to_string(c.timeout));
        const size_t before = log.lines().size();
        Socket socket;
        if (c.timeout >= 0)
            ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
        EXPECT_EQ(SocketUtil::connect(socket.fd(), c.host, c.port, c.timeout), c.connected);
        const auto lines = log.lines();
        if (c.warning.empty()) {
            EXPECT_EQ(lines.size(), before);
        } else {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), c.warning);
        }
    }
}

TEST(SocketUtil, LastSocketErrorLogsTheSystemText) {
    testing::LogCapture log("Vudaviz.Core.Util.SocketUtil", LoggingPriority::WARN);
    errno = ECONNRESET;
    SocketUtil::last_socket_error("ignored", 42);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Socket Error: Connection reset by peer"});
    vudaviz_initialize_windows_sockets();
    vudaviz_initialize_windows_sockets();
    EXPECT_EQ(log.lines().size(), 1u) << "starting the socket library twice is quiet";
}

TEST(ServerConnection, KeepsThePeerAndClosesTheSocket) {
    Socket listening = testing::listener();
    Socket client = testing::connect_to(testing::port_of(listening.fd()));
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int accepted = ::accept(listening.fd(), reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_GE(accepted, 0);
    {
        ServerConnection connection(accepted, &peer);
        EXPECT_EQ(connection._address_text, "127.0.0.1");
        EXPECT_EQ(connection._word, 0);
        EXPECT_EQ(connection._name, "");
    }
    EXPECT_EQ(testing::read_until_closed(client.fd(), 5), "") << "closed when it went";
    ServerConnection without(-1, nullptr);
    EXPECT_EQ(without._address_text, "");
}

} // namespace
} // namespace Vudaviz
