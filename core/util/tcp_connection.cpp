#include <rizedodiza/tcp_connection.h>

#include <rizedodiza/socket_protocol.h>
#include <rizedodiza/tcp_connection_server.h>
#include <rizedodiza/tcp_socket.h>

#include "server_link.h"
#include "socket_calls.h"

#include <crvbase/acquirable.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(TCPConnection, "Vudaviz.Core.Util.TCPConnection")

namespace {

// Every thread loop wakes this often to see a stop request.
const int kLoopMilliseconds = 100;
const size_t kReceiveSize = 0x10000;

std::unique_ptr<char[]> copy_message(const char* data, unsigned length) {
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size_t{length} + 1]);
    if (copy && length > 0)
        std::memcpy(copy.get(), data, length);
    return copy;
}

} // namespace

// ---- Input thread

class TCPConnection::InputThread : public SignalThread {
public:
    InputThread(TCPConnection* connection, ISocketProtocol* protocol, int socket)
        : _connection(connection), _input_mutex(Platform::create_mutex(true)), _socket(socket),
          _protocol(protocol), _thread_id(0) {}
    ~InputThread() override {
        set_running(false);
        wait_for_exit(VIZI_INFINITE);
    }
    int setup_select() {
        if (_socket < 0)
            VIZI_LOG(TCPConnection).warn("Bad select socket in setup_select.");
        return _socket + 1;
    }
    bool on_thread() const { return _thread_id.load() == Platform::get_current_thread_id(); }

protected:
    void run() override;

private:
    TCPConnection* _connection;
    std::unique_ptr<IMutex> _input_mutex;
    int _socket;
    std::unique_ptr<ISocketProtocol> _protocol;
    std::atomic<unsigned long> _thread_id;
};

void TCPConnection::InputThread::run() {
    auto& log = VIZI_LOG(TCPConnection);
    _thread_id = Platform::get_current_thread_id();
    signal_start();
    if (!running())
        return;
    std::vector<char> buffer(kReceiveSize);
    for (;;) {
        setup_select();
        short revents = 0;
        const int ready =
            socket_calls::wait_for(_socket, POLLIN | POLLPRI, kLoopMilliseconds, &revents);
        if (!running())
            return;
        if (ready > 0 && (revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t received = ::recv(_socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (received < 0) {
                _connection->on_error(static_cast<int>(received), "Error receiving data");
                _connection->end_from_input();
                return;
            }
            if (received == 0) {
                _connection->end_from_input();
                return;
            }
            AcquirableLock lock(*_input_mutex);
            if (!lock.is_held()) {
                log.warn("Could not obtain mutex lock");
                return;
            }
            ISocketProtocol::DecodeList messages;
            const auto result =
                _protocol->decode_list(buffer.data(), static_cast<unsigned>(received), &messages);
            // Whole messages that came before a bad frame are still delivered.
            for (const auto& message : messages) {
                _connection->on_read(message->data.get(), message->size);
                _connection->send_to_server(message->data.get(), message->size);
            }
            if (result == ISocketProtocol::RESULT_DECODE_ERROR) {
                log.error("Error in decoding.");
                lock.release();
                _connection->end_from_input();
                return;
            }
        } else if (ready > 0 && (revents & (POLLPRI | POLLNVAL))) {
            log.warn("Exception detected on socket %d", _socket);
            _connection->on_error(ready, "Error in select");
            _connection->end_from_input();
            return;
        }
        if (!running())
            return;
    }
}

// ---- Output thread

class TCPConnection::OutputThread : public SignalThread {
public:
    OutputThread(TCPConnection* connection, ISocketProtocol* protocol, int socket)
        : _connection(connection), _condition(Platform::create_condition_variable()),
          _socket(socket), _position(nullptr), _remaining(0), _protocol(protocol), _total_queued(0),
          _thread_id(0) {}
    ~OutputThread() override {
        stop();
        wait_for_exit(VIZI_INFINITE);
    }
    // Asks the thread to end and wakes it from its wait for messages.
    void stop() {
        set_running(false);
        if (_condition && _condition->lock_mutex()) {
            _condition->signal();
            _condition->unlock_mutex();
        }
    }
    bool send(const char* data, unsigned length) { return locked_send(data, length, nullptr); }
    bool send_check_queue_length(const char* data, unsigned length, unsigned maximum) {
        return locked_send(data, length, &maximum);
    }
    bool on_thread() const { return _thread_id.load() == Platform::get_current_thread_id(); }
    // Writes what is queued, then ends the connection's sending side and the thread.
    void finish() {
        if (!_condition || !_condition->lock_mutex())
            return;
        _finishing = true;
        _condition->signal();
        _condition->unlock_mutex();
    }

protected:
    void run() override;

private:
    struct Queued {
        std::unique_ptr<char[]> data;
        unsigned length;
    };

    // Under the lock: send_common, refused when `maximum` is given and reached.
    bool locked_send(const char* data, unsigned length, const unsigned* maximum) {
        if (!_condition || !_condition->lock_mutex()) {
            VIZI_LOG(TCPConnection).warn("Could not obtain mutex lock");
            return false;
        }
        const bool result = (!maximum || _queue.size() < *maximum) && send_common(data, length);
        _condition->unlock_mutex();
        return result;
    }
    bool send_common(const char* data, unsigned length);
    void refill_buffer();
    // Makes the message the frame in progress; false (and a warning naming `where`) if the
    // protocol cannot frame it.
    bool start_frame(std::unique_ptr<char[]> message, unsigned length, const char* where);

    TCPConnection* _connection;
    std::unique_ptr<IConditionVariable> _condition;
    int _socket;
    // The frame in progress and the message it was made from, kept because a protocol
    // without framing writes the message's own bytes.
    const char* _position;
    unsigned _remaining;
    std::unique_ptr<char[]> _current;
    std::unique_ptr<ISocketProtocol> _protocol;
    unsigned long long _total_queued;
    std::deque<Queued> _queue;
    bool _finishing = false;
    std::atomic<unsigned long> _thread_id;
};

bool TCPConnection::OutputThread::start_frame(std::unique_ptr<char[]> message, unsigned length,
                                              const char* where) {
    auto& log = VIZI_LOG(TCPConnection);
    if (!message || _protocol->encode(message.get(), length) != ISocketProtocol::RESULT_OK) {
        log.warn("Failed to encode data in TCPConnection::OutputThread::%s().", where);
        return false;
    }
    unsigned size = 0;
    const char* frame = _protocol->get_encode_buffer(&size);
    if (!frame) {
        _remaining = 0;
        log.warn("Failed to get encoded data in TCPConnection::OutputThread::%s().", where);
        return false;
    }
    _current = std::move(message);
    _position = frame;
    _remaining = size;
    if (_remaining == 0)
        _current.reset();
    return true;
}

bool TCPConnection::OutputThread::send_common(const char* data, unsigned length) {
    if (_remaining == 0 && _queue.empty()) {
        if (!start_frame(copy_message(data, length), length, "send"))
            return false;
        _condition->signal();
        return true;
    }
    auto copy = copy_message(data, length);
    if (!copy)
        return false;
    _queue.push_back(Queued{std::move(copy), length});
    _total_queued += length;
    return true;
}

void TCPConnection::OutputThread::refill_buffer() {
    while (_remaining == 0 && !_queue.empty()) {
        Queued next = std::move(_queue.front());
        _queue.pop_front();
        _total_queued -= next.length;
        start_frame(std::move(next.data), next.length, "refill_buffer");
    }
}

void TCPConnection::OutputThread::run() {
    auto& log = VIZI_LOG(TCPConnection);
    _thread_id = Platform::get_current_thread_id();
    signal_start();
    if (!running())
        return;
    for (;;) {
        if (!_condition->lock_mutex()) {
            log.warn("Could not obtain mutex lock");
            return;
        }
        refill_buffer();
        if (_remaining == 0 && !_finishing)
            _condition->wait(kLoopMilliseconds, false);
        const bool writing = _remaining > 0;
        const bool finished = !writing && _finishing;
        _condition->unlock_mutex();
        if (!running())
            return;
        if (finished) {
            // Everything given before the end has gone: the peer now sees the connection end.
            ::shutdown(_socket, SHUT_WR);
            return;
        }
        // With nothing to write the socket needs no watching; the wait above paces the loop.
        if (!writing)
            continue;

        short revents = 0;
        const int ready = socket_calls::wait_for(_socket, POLLOUT, kLoopMilliseconds, &revents);
        if (!running())
            return;
        if (ready > 0 && (revents & POLLOUT)) {
            if (!_condition->lock_mutex()) {
                log.warn("Could not obtain mutex lock");
                return;
            }
            refill_buffer();
            if (_remaining > 0) {
                const ssize_t sent =
                    ::send(_socket, _position, _remaining, MSG_NOSIGNAL | MSG_DONTWAIT);
                const bool later =
                    sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
                if (sent < 1 && !later) {
                    log.warn("Error sending on socket");
                    _condition->unlock_mutex();
                    _connection->on_error(static_cast<int>(sent), "Error sending on socket");
                    _connection->end_from_output();
                    return;
                }
                if (sent > 0) {
                    _position += sent;
                    _remaining -= static_cast<unsigned>(sent);
                    if (_remaining == 0)
                        _current.reset();
                    refill_buffer();
                }
            }
            _condition->unlock_mutex();
        } else if (ready > 0 && (revents & (POLLERR | POLLHUP | POLLNVAL))) {
            log.warn("Exception detected on socket %d", _socket);
            _connection->on_error(ready, "Error in select");
            _connection->end_from_output();
            return;
        }
        if (!running())
            return;
    }
}

// ---- TCPConnection

TCPConnection::TCPConnection(TCPConnectionServer* server, int socket, const sockaddr_in* peer)
    : ObjectImpl(THREAD_SAFETY_PER_OBJECT), _host("error"), _port(0), _socket(socket),
      _retired_socket(-1), _server(server ? server->_link : nullptr), _disconnected(false),
      _disconnect_due(false) {
    vudaviz_initialize_windows_sockets();
    socket_calls::ignore_broken_pipe();
    if (peer && peer->sin_family == AF_INET) {
        _port = ntohs(peer->sin_port);
        _host = socket_calls::dotted_address(*peer);
    }
}

TCPConnection::TCPConnection(const char* host, unsigned short port)
    : ObjectImpl(THREAD_SAFETY_PER_OBJECT), _host(host ? host : ""), _port(port), _socket(-1),
      _retired_socket(-1), _disconnected(true), _disconnect_due(false) {
    socket_calls::ignore_broken_pipe();
}

TCPConnection::~TCPConnection() {
    // Normally stopped by the last remove_ref already. Asked to stop first, then woken by the
    // shut-down socket, the threads end at once.
    if (_input_thread)
        _input_thread->set_running(false);
    if (_output_thread)
        _output_thread->stop();
    if (_socket >= 0)
        ::shutdown(_socket, SHUT_RDWR);
    delete_threads();
    socket_calls::shut_and_close(_socket);
}

void TCPConnection::delete_threads() {
    _input_thread.reset();
    _output_thread.reset();
    socket_calls::close_socket(_retired_socket);
}

bool TCPConnection::init(int timeout_seconds) {
    return prepare(timeout_seconds) && start_input();
}

bool TCPConnection::prepare(int timeout_seconds) {
    auto& log = VIZI_LOG(TCPConnection);
    if (_socket < 0) {
        _socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // A connect with a time-out waits for the handshake in poll, on a non-blocking socket.
        if (_socket >= 0 && timeout_seconds >= 0)
            socket_calls::set_nonblocking(_socket, true);
        if (_socket < 0 || !SocketUtil::connect(_socket, _host.c_str(), _port, timeout_seconds)) {
            log.warn("Cannot connect select socket.");
            invalidate_socket();
            return false;
        }
        _disconnected = false;
    }
    if (!socket_calls::set_nonblocking(_socket, true))
        log.warn("Error setting nonblocking flag on socket.");

    delete_threads();
    // Both threads exist before either runs: the input thread may hand a message to the
    // application, whose answer needs the output thread, as soon as it starts.
    ISocketProtocol* input_protocol = create_protocol();
    if (input_protocol)
        _input_thread.reset(new (std::nothrow) InputThread(this, input_protocol, _socket));
    else
        _input_thread.reset();
    if (!_input_thread) {
        delete input_protocol;
        log.error("Failed to start listen thread.");
        invalidate_socket();
        return false;
    }
    ISocketProtocol* output_protocol = create_protocol();
    if (output_protocol)
        _output_thread.reset(new (std::nothrow) OutputThread(this, output_protocol, _socket));
    if (!_output_thread || !_output_thread->start(VIZI_INFINITE)) {
        if (!_output_thread)
            delete output_protocol;
        log.error("Failed to start send thread.");
        invalidate_socket();
        return false;
    }
    // From here a failed send ends the connection, and that is told.
    _disconnect_due = true;
    return true;
}

bool TCPConnection::start_input() {
    if (!_input_thread || !_input_thread->start(VIZI_INFINITE)) {
        VIZI_LOG(TCPConnection).error("Failed to start listen thread.");
        // It never ran: nothing to tell.
        _disconnect_due = false;
        invalidate_socket();
        return false;
    }
    return true;
}

void TCPConnection::stop() {
    _disconnected = true;
    if (_input_thread)
        _input_thread->set_running(false);
    if (_output_thread)
        _output_thread->stop();
    // Wakes both threads at once; the handle stays open until they are gone.
    const int socket = _socket;
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    if (!runs_on_own_thread()) {
        std::lock_guard<std::mutex> hold(_stop_lock);
        if (_input_thread)
            _input_thread->wait_for_exit(VIZI_INFINITE);
        if (_output_thread)
            _output_thread->wait_for_exit(VIZI_INFINITE);
        // Nobody uses the handles now; a later init connects anew.
        socket_calls::close_socket(_socket);
        socket_calls::close_socket(_retired_socket);
    }
    notify_disconnect();
}

unsigned int TCPConnection::remove_ref() {
    const bool locked = maybe_lock();
    const unsigned int count = ObjectImpl::ref_count();
    if (count > 1) {
        // Not the last: nothing is deleted while the lock is held.
        const unsigned int left = ObjectImpl::remove_ref();
        if (locked)
            maybe_unlock();
        return left;
    }
    if (locked)
        maybe_unlock();
    // The last reference: the threads end while every part of the object is still there.
    if (count == 1)
        stop();
    return ObjectImpl::remove_ref();
}

void TCPConnection::set_connection_host(const char* host) {
    _host = host ? host : "";
    invalidate_socket();
}

void TCPConnection::set_connection_port(unsigned short port) {
    _port = port;
    invalidate_socket();
}

void TCPConnection::invalidate_socket() {
    _disconnected = true;
    if (_input_thread)
        _input_thread->set_running(false);
    if (_output_thread)
        _output_thread->set_running(false);
    if (_socket < 0)
        return;
    if (runs_on_own_thread()) {
        // The threads still use the handle: it is closed once they are gone.
        ::shutdown(_socket, SHUT_RDWR);
        socket_calls::close_socket(_retired_socket);
        _retired_socket = _socket;
        _socket = -1;
        notify_disconnect();
        return;
    }
    // Closed only after the threads have ended, so that none of them polls a reused handle.
    delete_threads();
    const int error = ::close(_socket) == 0 ? 0 : errno;
    _socket = -1;
    if (error != 0)
        VIZI_LOG(TCPConnection)
            .warn("Error while closing socket: %s", socket_calls::error_text(error).c_str());
    notify_disconnect();
}

void TCPConnection::on_error(int, const char*) {}
void TCPConnection::on_disconnect() {}
void TCPConnection::on_read(const char*, unsigned) {}

ISocketProtocol* TCPConnection::create_protocol() {
    return new (std::nothrow) LengthPrefixedProtocol;
}

bool TCPConnection::send_message(const char* data, unsigned length) {
    if (!_output_thread || _disconnected)
        return false;
    return _output_thread->send(data, length);
}

bool TCPConnection::send_message_check_queue_length(const char* data, unsigned length,
                                                    unsigned maximum) {
    if (!_output_thread || _disconnected)
        return false;
    return _output_thread->send_check_queue_length(data, length, maximum);
}

void TCPConnection::send_to_server(const char* data, unsigned length) {
    if (!_server)
        return;
    std::shared_lock<std::shared_mutex> hold(_server->lock);
    if (_server->server)
        _server->server->on_message(this, data, length);
}

void TCPConnection::set_disconnected() {
    _disconnected = true;
}

bool TCPConnection::is_disconnected() {
    return _disconnected;
}

void TCPConnection::end_from_input() {
    set_disconnected();
    notify_disconnect();
    if (_output_thread)
        _output_thread->finish();
}

void TCPConnection::end_from_output() {
    set_disconnected();
    notify_disconnect();
}

void TCPConnection::notify_disconnect() {
    if (!_disconnect_due.exchange(false))
        return;
    on_disconnect();
    if (!_server)
        return;
    std::shared_lock<std::shared_mutex> hold(_server->lock);
    if (_server->server)
        _server->server->on_disconnect(this);
}

bool TCPConnection::runs_on_own_thread() const {
    return (_input_thread && _input_thread->on_thread()) ||
           (_output_thread && _output_thread->on_thread());
}

} // namespace Vudaviz
