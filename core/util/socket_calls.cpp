#include "socket_calls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vudaviz::socket_calls {

bool close_socket(int& socket) {
    if (socket < 0)
        return true;
    const int handle = socket;
    socket = -1;
    return ::close(handle) == 0;
}

void shut_and_close(int& socket) {
    if (socket < 0)
        return;
    ::shutdown(socket, SHUT_RDWR);
    close_socket(socket);
}

bool set_nonblocking(int socket, bool nonblocking) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, wanted) == 0;
}

std::string error_text(int error) {
    char buffer[1000];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

int wait_for(int socket, short events, int milliseconds, short* revents) {
    pollfd entry{socket, events, 0};
    const int result = ::poll(&entry, 1, milliseconds < 0 ? -1 : milliseconds);
    if (revents)
        *revents = result > 0 ? entry.revents : 0;
    if (result < 0 && errno == EINTR)
        return 0;
    return result;
}

bool resolve_ipv4(const char* host, in_addr* out) {
    if (!host)
        return false;
    if (::inet_pton(AF_INET, host, out) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

void ignore_broken_pipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

std::string dotted_address(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

ListenStage open_listener(unsigned short* port, int backlog, int* socket) {
    *socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (*socket < 0)
        return ListenStage::SOCKET;
    const int on = 1;
    ::setsockopt(*socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(*port);
    if (::bind(*socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close_socket(*socket);
        errno = error;
        return ListenStage::BIND;
    }
    if (::listen(*socket, backlog) != 0) {
        const int error = errno;
        close_socket(*socket);
        errno = error;
        return ListenStage::LISTEN;
    }
    socklen_t length = sizeof address;
    if (::getsockname(*socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        *port = ntohs(address.sin_port);
    return ListenStage::OK;
}

} // namespace Vudaviz::socket_calls
