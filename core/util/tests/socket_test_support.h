// Helpers of the socket tests: loopback ports and listeners, a Python peer, waiting.
#pragma once

#include "../../base/tests/wait_until.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <utility>

namespace Vudaviz::testing {

// Polls until `done` holds, for at most `seconds`.
template <class Done> bool eventually(Done done, int seconds = 60) {
    return test_support::wait_until(done, seconds);
}

// A plain socket, closed when it goes.
class Socket {
public:
    explicit Socket(int fd = ::socket(AF_INET, SOCK_STREAM, 0)) : _fd(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : _fd(other._fd) { other._fd = -1; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            _fd = other._fd;
            other._fd = -1;
        }
        return *this;
    }
    ~Socket() { close(); }
    int fd() const { return _fd; }
    void close() {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
};

inline sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

inline unsigned short port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 with a port of the system's choice.
inline Socket listener(int backlog = 16) {
    Socket socket;
    const sockaddr_in address = loopback(0);
    static_cast<void>(
        ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ::listen(socket.fd(), backlog);
    return socket;
}

// A port on which nothing listens, kept for as long as this lives: bound without listening, so
// that a connection to it is refused and no other socket of the machine takes it meanwhile (the
// system gives connections only ports that nobody has bound, and a plain bind to it fails), while
// a server that binds with SO_REUSEADDR, as ours do, can still listen on it. A port merely
// released can go to the next connection of any process on a busy machine, and a server started
// on it then finds it in use.
class ClosedPort {
public:
    // Not handed down to a server process started meanwhile.
    ClosedPort() : _socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        ::setsockopt(_socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopback(0);
        static_cast<void>(
            ::bind(_socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
        _port = port_of(_socket.fd());
    }
    operator unsigned short() const { return _port; }

private:
    Socket _socket;
    unsigned short _port;
};

inline Socket connect_to(unsigned short port) {
    Socket socket;
    const sockaddr_in address = loopback(port);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        socket.close();
    return socket;
}

inline bool send_all(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until `count` bytes have come, the peer closes or `seconds` pass without data.
inline std::string read_bytes(int fd, size_t count, int seconds = 20) {
    timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string bytes;
    std::string buffer(65536, '\0');
    while (bytes.size() < count) {
        const ssize_t n =
            ::recv(fd, buffer.data(), std::min(buffer.size(), count - bytes.size()), 0);
        if (n <= 0)
            break;
        bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    return bytes;
}

// Reads until the peer closes or `seconds` pass without data.
inline std::string read_until_closed(int fd, int seconds = 20) {
    timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

inline std::string length_frame(const std::string& payload) {
    const auto size = static_cast<uint32_t>(payload.size());
    std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
    return bytes + payload;
}

// The Debian Python running one of the test peers; its standard output is read line by line.
class PythonPeer {
public:
    explicit PythonPeer(const std::string& arguments) {
        const std::string command =
            "/usr/bin/python3 " QK_TEST_SOURCE_DIR "/peers/framing_peer.py " + arguments;
        _pipe = ::popen(command.c_str(), "r");
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;
    ~PythonPeer() { finish(); }

    bool running() const { return _pipe != nullptr; }
    // The next line of output without its newline; empty at the end.
    std::string line() {
        char* text = nullptr;
        size_t capacity = 0;
        const ssize_t length = _pipe ? ::getline(&text, &capacity, _pipe) : -1;
        std::string result = length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
        std::free(text);
        if (!result.empty() && result.back() == '\n')
            result.pop_back();
        return result;
    }
    // Waits for the peer to end; its exit status.
    int finish() {
        if (!_pipe)
            return _status;
        _status = ::pclose(std::exchange(_pipe, nullptr));
        return _status;
    }

private:
    FILE* _pipe = nullptr;
    int _status = -1;
};

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Threads and open descriptors of this process, to see that nothing is left behind.
inline int count_entries(const char* directory) {
    int count = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    return count;
}
inline int thread_count() {
    return count_entries("/proc/self/task");
}
inline int descriptor_count() {
    return count_entries("/proc/self/fd");
}

} // namespace Vudaviz::testing
