#include <crvbase/result_code.h>
#include <crvvision/camera_pan_tilt.h>

#include "../../base/tests/log_recording.h"
#include "../../base/tests/wait_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Vudaviz;

namespace {

// A stand-in for the head's control server on 127.0.0.1:8081: records what each connection
// sends and answers it with the next scripted reply. A connection that sends nothing for a
// moment (the activation's) is set aside, not waited on.
class FakeServer {
public:
    FakeServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(8081);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (int fd : idle_) {
            ::close(fd);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    bool listening() const { return listener_ >= 0; }
    void reply_with(const std::string& reply) {
        std::lock_guard<std::mutex> hold(mutex_);
        replies_.push_back(reply);
    }
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> hold(mutex_);
        return received_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            pollfd c{fd, POLLIN, 0};
            if (::poll(&c, 1, 100) <= 0) {
                idle_.push_back(fd);
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            std::string reply = "Succ=TRUE&NewX=0&NewY=0&";
            {
                std::lock_guard<std::mutex> hold(mutex_);
                received_.emplace_back(buffer, n > 0 ? size_t(n) : 0);
                if (!replies_.empty()) {
                    reply = replies_.front();
                    replies_.pop_front();
                }
            }
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::string> replies_;
    std::vector<std::string> received_;
    std::vector<int> idle_;
};

int open_descriptors() {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d != nullptr && readdir(d) != nullptr) {
        ++count;
    }
    if (d != nullptr) {
        closedir(d);
    }
    return count;
}

const std::string SEP = "\x01";

#define NEED_SERVER(server)                                                                        \
    if (!(server).listening()) {                                                                   \
        GTEST_SKIP() << "another program holds port 8081";                                         \
    }

TEST(CameraPanTilt, LogsInMovesAndReadsTheAnglesBack) {
    FakeServer server;
    NEED_SERVER(server);
    CameraPanTilt head;
    ASSERT_EQ(head.activate(), RESULT_SUCCESS);
    EXPECT_TRUE(head.is_active());
    EXPECT_EQ(head.activate(), RESULT_SUCCESS);
    server.reply_with("Succ=TRUE&NewX=30&NewY=-12&");
    ASSERT_EQ(head.move_abs(0.5, -0.25), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(head.get_pan(), 30 * 0.01745);
    EXPECT_DOUBLE_EQ(head.get_tilt(), -12 * 0.01745);
    ASSERT_EQ(head.move_rel(0.1, 0.0), RESULT_SUCCESS);
    ASSERT_EQ(head.move_home(), RESULT_SUCCESS);
    const std::vector<std::string> expected = {
        "POD" + SEP + "LN" + SEP + "127.0.0.1" + SEP + "console" + SEP + SEP + "pleat",
        "POD" + SEP + "Mh" + SEP + "R" + SEP + "28" + SEP + "-14" + SEP + "console" + SEP +
            "127.0.0.1" + SEP,
        // 0.5235 + 0.1 radians is 35.73 server units.
        "POD" + SEP + "Mh" + SEP + "R" + SEP + "35" + SEP + "-12" + SEP + "console" + SEP +
            "127.0.0.1" + SEP,
        "POD" + SEP + "Mh" + SEP + "R" + SEP + "H" + SEP + "H" + SEP + "console" + SEP +
            "127.0.0.1" + SEP,
    };
    EXPECT_EQ(server.received(), expected);
    EXPECT_EQ(head.deactivate(), RESULT_SUCCESS);
    EXPECT_FALSE(head.is_active());
    EXPECT_EQ(head.deactivate(), RESULT_SUCCESS);
}

TEST(CameraPanTilt, RepliesAsATable) {
    FakeServer server;
    NEED_SERVER(server);
    struct Case {
        std::string reply;
        unsigned long result;
        double pan, tilt;
    } cases[] = {
        {"Succ=TRUE&NewX=10&NewY=20&", RESULT_SUCCESS, 10 * 0.01745, 20 * 0.01745},
        {"Status Succ=TRUE&NewX=99&NewY=99&", RESULT_SUCCESS, 10 * 0.01745, 20 * 0.01745},
        {"Succ=FALSE&", RESULT_FAILURE, 10 * 0.01745, 20 * 0.01745},
        {"Succ=TRUE&NewX=7&", RESULT_SUCCESS, 7 * 0.01745, 20 * 0.01745},
        {"Succ=TRUE&NewX=5&NewY=6&" + std::string(3000, 'x'), RESULT_SUCCESS, 5 * 0.01745,
         6 * 0.01745},
    };
    CameraPanTilt head;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 40));
        test_support::LogRecording log("Vudaviz.Core.Vision.CameraPanTilt", LoggingPriority::WARN);
        server.reply_with(c.reply);
        EXPECT_EQ(head.move_abs(0, 0), c.result);
        EXPECT_DOUBLE_EQ(head.get_pan(), c.pan);
        EXPECT_DOUBLE_EQ(head.get_tilt(), c.tilt);
        if (c.result != RESULT_SUCCESS) {
            EXPECT_EQ(log.messages(),
                      std::vector<std::string>{
                          "Didn't get a TRUE reply on command send.  Received " + c.reply});
        }
    }
    // Every command's connection is closed after its reply.
    const int before = open_descriptors();
    for (int i = 0; i < 100; ++i) {
        head.move_rel(0.01, 0.0);
    }
    // The fake server's thread closes its side of a connection a moment after the reply, so
    // either count may hold one of its sockets; a leak would leave a hundred.
    EXPECT_TRUE(test_support::wait_until([&] { return open_descriptors() <= before; }))
        << open_descriptors() << " open, " << before << " before";
}

TEST(CameraPanTilt, NoServerLeavesTheHeadInactive) {
    {
        // Port 8081 is ours for a moment, and closed again: nothing listens there now.
        FakeServer probe;
        NEED_SERVER(probe);
    }
    CameraPanTilt head;
    test_support::LogRecording log("Vudaviz.Core.Vision.CameraPanTilt", LoggingPriority::WARN);
    EXPECT_EQ(head.activate(), RESULT_FAILURE);
    EXPECT_FALSE(head.is_active());
    EXPECT_EQ(head.move_home(), RESULT_FAILURE);
    EXPECT_EQ(log.messages().back(), "Failed to connect socket for Pan/Tilt controller");
}

} // namespace
