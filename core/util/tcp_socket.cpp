#include <rizedodiza/tcp_socket.h>

#include "socket_calls.h"

#include <crvbase/platform.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/socket.h>

namespace Vudaviz {

VIZI_LOG_DEFINE(AsyncTCPSocket, "Vudaviz.Core.Util.Socket")
VIZI_LOG_DEFINE(SocketUtil, "Vudaviz.Core.Util.SocketUtil")

namespace {

// How long a time-out loop waits between tests of the interrupted flag.
const int kStepMilliseconds = 50;
const int kSendPiece = 512;
const int kReceivePiece = 256;

} // namespace

// ---- TCPSocket

// One descriptor, closed when its last holder lets it go.
class TCPSocket::Descriptor {
public:
    explicit Descriptor(int handle) : _handle(handle) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { socket_calls::close_socket(_handle); }
    int handle() const { return _handle; }
    bool close() { return socket_calls::close_socket(_handle); }

private:
    int _handle;
};

TCPSocket::TCPSocket() : _address{}, _port(0), _connected(false) {
    initSocketLib();
}

TCPSocket::~TCPSocket() = default;

std::shared_ptr<TCPSocket::Descriptor> TCPSocket::descriptor() const {
    const std::lock_guard<std::mutex> lock(_socket_lock);
    return _socket;
}

void TCPSocket::initSocketLib() {}

int TCPSocket::connect(const char* host, int port) {
    _host = host ? host : "";
    _port = port;
    // A socket left by an earlier attempt would otherwise leak.
    disconnect();
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    if (handle < 0)
        return 1;
    auto socket = std::make_shared<Descriptor>(handle);
    {
        const std::lock_guard<std::mutex> lock(_socket_lock);
        _socket = socket;
    }
    _address = sockaddr_in{};
    _address.sin_family = AF_INET;
    _address.sin_port = htons(static_cast<unsigned short>(port));
    if (!socket_calls::resolve_ipv4(host, &_address.sin_addr)) {
        errno = EINVAL;
        return 1;
    }
    int result;
    do {
        result = ::connect(handle, reinterpret_cast<sockaddr*>(&_address), sizeof _address);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return 1;
    _connected = true;
    return 0;
}

int TCPSocket::disconnect() {
    std::shared_ptr<Descriptor> socket;
    {
        const std::lock_guard<std::mutex> lock(_socket_lock);
        socket.swap(_socket);
    }
    if (!socket)
        return 0;
    _connected = false;
    // No new call can take the socket now. Calls under way on other threads still hold it:
    // shutting it down wakes them, and the last of them closes it.
    if (socket.use_count() > 1) {
        ::shutdown(socket->handle(), SHUT_RDWR);
        return 0;
    }
    return socket->close() ? 0 : 1;
}

int TCPSocket::send(const char* buffer, int length) {
    if (!_connected)
        return NOT_CONNECTED;
    // A zero-byte send says nothing about the connection.
    if (length <= 0)
        return 0;
    const auto socket = descriptor();
    if (!socket)
        return NOT_CONNECTED;
    ssize_t sent;
    do {
        sent = ::send(socket->handle(), buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) {
        _connected = false;
        return 0;
    }
    return static_cast<int>(sent);
}

int TCPSocket::receive(char* buffer, int length) {
    if (!_connected)
        return NOT_CONNECTED;
    if (length <= 0)
        return 0;
    const auto socket = descriptor();
    if (!socket)
        return NOT_CONNECTED;
    ssize_t received;
    do {
        received = ::recv(socket->handle(), buffer, static_cast<size_t>(length), 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        _connected = false;
        return 0;
    }
    return static_cast<int>(received);
}

bool TCPSocket::hasData() {
    const auto socket = descriptor();
    short revents = 0;
    return socket && socket_calls::wait_for(socket->handle(), POLLIN, 0, &revents) > 0 &&
           (revents & (POLLIN | POLLHUP)) != 0;
}

bool TCPSocket::canSend() {
    const auto socket = descriptor();
    short revents = 0;
    return socket && socket_calls::wait_for(socket->handle(), POLLOUT, 0, &revents) > 0 &&
           (revents & POLLOUT) != 0;
}

bool TCPSocket::isConnected() const {
    return _connected;
}

// ---- AsyncTCPSocket

AsyncTCPSocket::AsyncTCPSocket()
    : _read_timeout(6000), _write_timeout(60000), _interrupted(false) {}

AsyncTCPSocket::~AsyncTCPSocket() {
    _interrupted = true;
    disconnect();
}

int AsyncTCPSocket::send(const char* buffer, int length) {
    unsigned long last_progress = Platform::get_millisecond_time();
    if (length < 1)
        return SEND_DONE;
    const auto socket = descriptor();
    if (!socket)
        return SEND_ERROR;
    const int handle = socket->handle();
    int sent = 0;
    while (!_interrupted) {
        if (!_connected)
            return SEND_ERROR;
        short revents = 0;
        const int ready = socket_calls::wait_for(handle, POLLOUT, kStepMilliseconds, &revents);
        if (ready <= 0) {
            if (Platform::get_millisecond_time() - last_progress >
                static_cast<unsigned long>(_write_timeout))
                return sent > 0 ? SEND_SHORT : SEND_TIMED_OUT;
            continue;
        }
        last_progress = Platform::get_millisecond_time();
        const int piece = std::min(kSendPiece, length - sent);
        // Never blocks past the time-out; a piece the socket takes only in part is finished
        // in the next steps, so nothing in the middle of the buffer is lost.
        const ssize_t went =
            ::send(handle, buffer + sent, static_cast<size_t>(piece), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (went < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (went <= 0) {
            _connected = false;
            return SEND_ERROR;
        }
        sent += static_cast<int>(went);
        if (sent >= length)
            return SEND_DONE;
    }
    return SEND_INTERRUPTED;
}

int AsyncTCPSocket::receive(TCPDecoder* decoder) {
    LoggingCategoryPostfixed log(&VIZI_LOG(AsyncTCPSocket));
    if (!_connected || !decoder)
        return 1;
    const auto socket = descriptor();
    if (!socket)
        return 1;
    const int handle = socket->handle();
    unsigned long last_data = Platform::get_millisecond_time();
    while (!_interrupted) {
        if (!_connected)
            return 1;
        const int ready = socket_calls::wait_for(handle, POLLIN, kStepMilliseconds);
        if (ready <= 0) {
            if (Platform::get_millisecond_time() - last_data >
                static_cast<unsigned long>(_read_timeout)) {
                log.trace("receive timed out");
                return 1;
            }
            continue;
        }
        last_data = Platform::get_millisecond_time();
        char buffer[kReceivePiece + 1];
        const ssize_t received = ::recv(handle, buffer, kReceivePiece, MSG_DONTWAIT);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (received <= 0) {
            const int error = received == 0 ? 0 : errno;
            _connected = false;
            log.trace("receive got an error: %d", error);
            return 1;
        }
        buffer[received] = '\0';
        if (!decoder->receive(buffer, static_cast<int>(received)))
            return 0;
    }
    log.trace("receive...interrupted");
    return 1;
}

void AsyncTCPSocket::interrupt() {
    _interrupted = true;
}

void AsyncTCPSocket::reset() {
    _interrupted = false;
}

void AsyncTCPSocket::setReadTimeout(int milliseconds) {
    _read_timeout = milliseconds;
}

void AsyncTCPSocket::setWriteTimeout(int milliseconds) {
    _write_timeout = milliseconds;
}

// ---- Decoders

bool TCPDecoder::receive(const char*, int) {
    return true;
}

TCPAccumulator::TCPAccumulator() : _count(0), _capacity(0) {}

TCPAccumulator::~TCPAccumulator() = default;

bool TCPAccumulator::receive(const char* data, int length) {
    if (length > 0 && data) {
        if (length > INT_MAX / 2 - _count)
            return false; // the buffer cannot hold it: stop receiving
        const int needed = _count + length;
        if (needed > _capacity) {
            int capacity = _capacity < 3 ? 2 : _capacity;
            while (capacity < needed)
                capacity *= 2;
            std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity + 1]);
            if (!grown)
                return false;
            if (_count > 0)
                std::memcpy(grown.get(), _buffer.get(), static_cast<size_t>(_count));
            _buffer = std::move(grown);
            _capacity = capacity;
        }
        std::memcpy(_buffer.get() + _count, data, static_cast<size_t>(length));
        _count = needed;
        _buffer[_count] = '\0';
    }
    return need_more_data();
}

bool TCPAccumulator::receive(const char* text) {
    return receive(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

bool TCPAccumulator::need_more_data() {
    return true;
}

const char* TCPAccumulator::getData() {
    return _buffer.get();
}

// ---- ServerConnection

ServerConnection::ServerConnection(int socket, const sockaddr_in* peer)
    : _socket(socket), _address{}, _word(0) {
    if (peer) {
        _address = *peer;
        _address_text = socket_calls::dotted_address(*peer);
    }
}

ServerConnection::~ServerConnection() {
    socket_calls::shut_and_close(_socket);
}

// ---- SocketUtil

bool SocketUtil::connect(int socket, const char* host, unsigned short port, int timeout_seconds) {
    auto& log = VIZI_LOG(SocketUtil);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!socket_calls::resolve_ipv4(host, &address.sin_addr)) {
        log.warn("Can't resolve network name '%s',", host ? host : "");
        return false;
    }
    const int result = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (timeout_seconds < 0) {
        if (result != 0) {
            log.warn("Unable to connect to %s:%d. %s", host, port,
                     socket_calls::error_text(errno).c_str());
            return false;
        }
        return true;
    }
    if (result == 0)
        return true;
    if (errno != EINPROGRESS && errno != EWOULDBLOCK) {
        log.warn("Unable to connect to %s:%d. %s", host, port,
                 socket_calls::error_text(errno).c_str());
        return false;
    }
    const int milliseconds = timeout_seconds > INT_MAX / 1000 ? INT_MAX : timeout_seconds * 1000;
    const int ready = socket_calls::wait_for(socket, POLLIN | POLLOUT, milliseconds);
    if (ready == 0) {
        log.warn("Connection to %s:%d timed out", host, port);
        return false;
    }
    // A refused or failed connect also wakes the wait: only a clear socket error is success.
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
        log.warn("Connection to %s:%d not made", host, port);
        return false;
    }
    return true;
}

void SocketUtil::last_socket_error(const char*, int) {
    const int error = errno;
    VIZI_LOG(SocketUtil).warn("Socket Error: %s", socket_calls::error_text(error).c_str());
}

} // namespace Vudaviz

// BSD sockets need no process-wide start-up or clean-up; callers written to start the socket
// library first keep working.
extern "C" void vudaviz_initialize_windows_sockets() {}
