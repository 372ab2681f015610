#include <rizedodiza/tcp_server.h>

#include <rizedodiza/signal_thread.h>
#include <rizedodiza/socket_protocol.h>
#include <rizedodiza/tcp_socket.h>

#include "socket_calls.h"

#include <crvbase/acquirable.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(TCPServer, "Vudaviz.Core.Util.TCPServer")

const unsigned TCPServer::MAX_WATCHED_CLIENTS = 64;

namespace {

const size_t kReceiveSize = 0x10000;
// How often the read thread looks at the list while it has no clients, or no wake-up socket.
const int kIdleMilliseconds = 10;

} // namespace

// ---- TCPClient

TCPClient::TCPClient(ISocketProtocol* protocol, int socket, const sockaddr_in* peer)
    : _protocol(protocol), _socket(socket), _address{}, _disconnected(false),
      _mutex(Platform::create_mutex(true)), _ref_count(1), _farewell_said(false) {
    if (peer) {
        _address = *peer;
        _address_text = socket_calls::dotted_address(*peer);
    }
}

TCPClient::~TCPClient() {
    socket_calls::shut_and_close(_socket);
}

void TCPClient::add_ref() {
    ++_ref_count;
}

void TCPClient::remove_ref() {
    if (_ref_count.fetch_sub(1) == 1)
        delete this;
}

// ---- Read thread

class TCPServer::ReadThread : public SignalThread {
public:
    ReadThread(TCPServer* server, IMutex* mutex, unsigned short port)
        : _server(server), _mutex(mutex), _port(port), _server_end(-1), _client_end(-1),
          _client_end_port(0) {}
    ~ReadThread() override {
        halt();
        socket_calls::close_socket(_client_end);
        int server_end = _server_end.exchange(-1);
        socket_calls::shut_and_close(server_end);
    }

    bool init_select();
    void exit_select();
    void halt() {
        if (_halted)
            return;
        _halted = true;
        set_running(false);
        exit_select();
        wait_for_exit(VIZI_INFINITE);
    }
    // Whether an accepted peer is this thread's own wake-up connection: known by its address,
    // since a client may have connected before it.
    bool is_wakeup_peer(const sockaddr_in& peer) const {
        return _client_end >= 0 && _server_end < 0 &&
               peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
               ntohs(peer.sin_port) == _client_end_port;
    }
    void take_server_end(int socket) { _server_end = socket; }

protected:
    void run() override;

private:
    int setup_select();
    void handle_ready(std::vector<char>& buffer);

    TCPServer* _server;
    IMutex* _mutex;
    unsigned short _port;
    std::atomic<int> _server_end;
    int _client_end;
    unsigned short _client_end_port;
    bool _halted = false;
    // What the current wait watches; the references keep the clients' sockets open meanwhile.
    std::vector<pollfd> _watch;
    std::vector<RefPtr<TCPClient>> _watched;
};

bool TCPServer::ReadThread::init_select() {
    if (_client_end >= 0)
        return true;
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0 || !SocketUtil::connect(socket, "127.0.0.1", _port, -1)) {
        VIZI_LOG(TCPServer).warn("Cannot connect select socket.");
        socket_calls::close_socket(socket);
        return false;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    _client_end_port = ntohs(local.sin_port);
    // A wake-up already waiting is as good as a new one: writes never block.
    socket_calls::set_nonblocking(socket, true);
    _client_end = socket;
    return true;
}

void TCPServer::ReadThread::exit_select() {
    if (_client_end < 0)
        return;
    const ssize_t sent = ::send(_client_end, "OK", 2, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 1 && errno != EAGAIN && errno != EWOULDBLOCK)
        VIZI_LOG(TCPServer).warn("Error exiting select.");
}

int TCPServer::ReadThread::setup_select() {
    _watch.clear();
    _watched.clear();
    const int server_end = _server_end;
    if (server_end < 0)
        VIZI_LOG(TCPServer).warn("Bad select socket in setup_select.");
    AcquirableLock lock(*_mutex);
    int highest = server_end;
    if (server_end >= 0)
        _watch.push_back(pollfd{server_end, POLLIN, 0});
    for (auto it = _server->_clients.begin(); it != _server->_clients.end();) {
        auto next = std::next(it);
        if ((*it)->is_disconnected())
            _server->drop_failed_client(it);
        it = next;
    }
    for (const auto& client : _server->_clients) {
        if (_watched.size() >= MAX_WATCHED_CLIENTS)
            break;
        _watch.push_back(pollfd{client->_socket, POLLIN | POLLPRI, 0});
        _watched.push_back(client);
        highest = std::max(highest, client->_socket);
    }
    return highest + 1;
}

void TCPServer::ReadThread::run() {
    signal_start();
    std::vector<char> buffer(kReceiveSize);
    while (running()) {
        bool idle;
        {
            AcquirableLock lock(*_mutex);
            if (!running())
                break;
            idle = _server->_clients.empty();
        }
        if (idle) {
            Platform::millisecond_sleep(kIdleMilliseconds);
            continue;
        }
        setup_select();
        // Without the wake-up socket nothing could end the wait, so it is bounded then.
        const int timeout = _watch.empty() || _watch[0].fd != _server_end ? kIdleMilliseconds : -1;
        const int ready = ::poll(_watch.data(), _watch.size(), timeout);
        if (!running())
            break;
        if (ready > 0)
            handle_ready(buffer);
        _watched.clear();
    }
    _watched.clear();
    int server_end = _server_end.exchange(-1);
    if (server_end >= 0) {
        ::shutdown(server_end, SHUT_RDWR);
        if (!socket_calls::close_socket(server_end))
            VIZI_LOG(TCPServer).warn("Failed to close select socket.");
    }
}

void TCPServer::ReadThread::handle_ready(std::vector<char>& buffer) {
    auto& log = VIZI_LOG(TCPServer);
    AcquirableLock lock(*_mutex);
    size_t index = 0;
    if (!_watch.empty() && _watch[0].fd == _server_end) {
        if (_watch[0].revents & POLLIN)
            while (::recv(_watch[0].fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            }
        index = 1;
    }
    auto& clients = _server->_clients;
    for (size_t i = 0; i < _watched.size(); ++i) {
        const short revents = _watch[index + i].revents;
        if (revents == 0)
            continue;
        TCPClient* client = _watched[i].get();
        auto position = std::find_if(clients.begin(), clients.end(),
                                     [client](const auto& entry) { return entry.get() == client; });
        if (position == clients.end())
            continue; // removed while we waited
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t received =
                ::recv(client->_socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (received <= 0) {
                _server->drop_failed_client(position);
                continue;
            }
            ISocketProtocol::DecodeList messages;
            const auto result = client->_protocol->decode_list(
                buffer.data(), static_cast<unsigned>(received), &messages);
            // Whole messages that came before a bad frame are still delivered.
            for (const auto& message : messages)
                _server->on_message(client, message->data.get(), message->size);
            if (result == ISocketProtocol::RESULT_DECODE_ERROR) {
                log.error("Error in decoding.");
                _server->drop_failed_client(position);
            }
        } else if (revents & (POLLPRI | POLLNVAL)) {
            log.warn("Exception detected on socket %d", client->_socket);
            _server->drop_failed_client(position);
        }
    }
}

// ---- Listen thread

class TCPServer::ListenThread : public SignalThread {
public:
    ListenThread(TCPServer* server, IMutex* mutex, unsigned short port)
        : _server(server), _mutex(mutex), _socket(-1), _port(port), _listening(false) {}
    ~ListenThread() override {
        halt();
        std::lock_guard<std::mutex> hold(_reader_lock);
        _read_thread.reset();
    }
    void halt() {
        set_running(false);
        // Shutting the socket down ends a blocked accept; it is closed once the thread is out.
        if (_socket >= 0)
            ::shutdown(_socket, SHUT_RDWR);
        wait_for_exit(VIZI_INFINITE);
        if (socket_calls::close_socket(_socket) && _listening_seen)
            VIZI_LOG(TCPServer).info("Done shutting down socket for port %d", _port);
        _listening_seen = false;
    }
    bool is_listening() const { return _listening; }
    void wake_reader() {
        std::lock_guard<std::mutex> hold(_reader_lock);
        if (_read_thread)
            _read_thread->exit_select();
    }

protected:
    void run() override;

private:
    void accept_clients();

    TCPServer* _server;
    IMutex* _mutex;
    std::mutex _reader_lock; // guards the read thread pointer against wake-ups from senders
    std::unique_ptr<ReadThread> _read_thread;
    int _socket;
    unsigned short _port;
    std::atomic<bool> _listening;
    bool _listening_seen = false;
};

void TCPServer::ListenThread::run() {
    auto& log = VIZI_LOG(TCPServer);
    _listening = false;
    const auto stage = socket_calls::open_listener(&_port, 10, &_socket);
    if (stage != socket_calls::ListenStage::OK) {
        const int error = errno;
        if (stage == socket_calls::ListenStage::BIND)
            log.warn("Failed to bind to port %d", _port);
        else if (stage == socket_calls::ListenStage::LISTEN)
            log.warn("Failed to listen on port %d", _port);
        errno = error;
        SocketUtil::last_socket_error("TCPServer", __LINE__);
        signal_start();
        return;
    }
    _listening = true;
    _listening_seen = true;
    {
        std::lock_guard<std::mutex> hold(_reader_lock);
        _read_thread.reset(new (std::nothrow) ReadThread(_server, _mutex, _port));
    }
    signal_start();
    if (_read_thread) {
        // Without its wake-up connection the read thread still works, looking more often.
        _read_thread->init_select();
        if (_read_thread->start(VIZI_INFINITE))
            accept_clients();
    }
    _listening = false;

    if (_read_thread)
        _read_thread->halt();
    std::vector<RefPtr<TCPClient>> dropped;
    {
        AcquirableLock lock(*_mutex);
        dropped.assign(_server->_clients.begin(), _server->_clients.end());
        _server->_clients.clear();
        for (const auto& client : dropped)
            _server->say_farewell(client.get());
    }
    std::lock_guard<std::mutex> hold(_reader_lock);
    _read_thread.reset();
}

void TCPServer::ListenThread::accept_clients() {
    while (running()) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int socket = ::accept(_socket, reinterpret_cast<sockaddr*>(&peer), &length);
        if (!running()) {
            socket_calls::close_socket(socket);
            return;
        }
        if (socket < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (socket < 0) {
            SocketUtil::last_socket_error("TCPServer", __LINE__);
            return;
        }
        if (_read_thread->is_wakeup_peer(peer)) {
            _read_thread->take_server_end(socket);
            continue;
        }
        ISocketProtocol* protocol = _server->create_protocol();
        TCPClient* made = protocol ? _server->create_client(protocol, socket, &peer) : nullptr;
        if (!made) {
            delete protocol;
            socket_calls::close_socket(socket);
            continue;
        }
        RefPtr<TCPClient> client(made);
        {
            // The read thread sees the client only once it has been announced.
            AcquirableLock lock(*_mutex);
            _server->add_client(made);
            _server->on_accept(made);
        }
        _read_thread->exit_select();
    }
}

// ---- TCPServer

struct TCPServer::SendJob {
    TCPServer* server;
    RefPtr<TCPClient> client;
    std::unique_ptr<char[]> data;
    unsigned length;
};

TCPServer::TCPServer(unsigned short port)
    : _port(port), _pool(new (std::nothrow) ThreadPool), _pool_shut(false),
      _mutex(Platform::create_mutex(true)) {
    socket_calls::ignore_broken_pipe();
}

TCPServer::~TCPServer() {
    stop();
}

bool TCPServer::start() {
    if (_listen_thread)
        return is_listening();
    if (_pool_shut) {
        _pool.reset(new (std::nothrow) ThreadPool);
        _pool_shut = false;
    }
    _listen_thread.reset(new (std::nothrow) ListenThread(this, _mutex.get(), _port));
    if (_listen_thread)
        _listen_thread->start(VIZI_INFINITE);
    return is_listening();
}

void TCPServer::stop() {
    // No message comes in, and so no answer is queued, once the listen and read threads are
    // out; pending sends end next, while the thread objects they wake are still there.
    if (_listen_thread)
        _listen_thread->halt();
    if (_pool && !_pool_shut) {
        _pool->request_shutdown();
        _pool->wait_for_all(VIZI_INFINITE);
        _pool_shut = true;
    }
    _listen_thread.reset();
    delete_all_clients();
}

void TCPServer::on_accept(TCPClient*) {}
void TCPServer::on_disconnect(TCPClient*) {}

bool TCPServer::is_listening() {
    return _listen_thread && _listen_thread->is_listening();
}

unsigned int TCPServer::send_job(void* argument) {
    std::unique_ptr<SendJob> job(static_cast<SendJob*>(argument));
    if (!job->client->is_disconnected())
        job->server->send_message_sync(job->client.get(), job->data.get(), job->length, 1);
    return 0;
}

void TCPServer::send_message(TCPClient* client, const char* data, unsigned length) {
    if (!client || !_pool)
        return;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size_t{length} + 1]);
    if (!copy)
        return;
    if (length > 0)
        std::memcpy(copy.get(), data, length);
    auto* job =
        new (std::nothrow) SendJob{this, RefPtr<TCPClient>(client), std::move(copy), length};
    if (job && !_pool->run(&TCPServer::send_job, job, nullptr))
        delete job; // never taken by a pool thread
}

bool TCPServer::send_message_sync(TCPClient* client, const char* data, unsigned length,
                                  int timeout_seconds) {
    auto& log = VIZI_LOG(TCPServer);
    if (!client)
        return false;
    // The client's own lock, not the server's: a wait for a slow client holds up neither the
    // read thread nor sends to other clients.
    AcquirableLock lock(*client->_mutex);
    ISocketProtocol* protocol = client->_protocol.get();
    if (protocol->encode(data, length) != ISocketProtocol::RESULT_OK)
        return false;
    unsigned size = 0;
    const char* frame = protocol->get_encode_buffer(&size);
    if (!frame) {
        log.warn("Failed to get encoded data in TCPServer::send_message_sync().");
        return false;
    }
    const int milliseconds =
        timeout_seconds < 0 ? 0
                            : (timeout_seconds > INT_MAX / 1000 ? INT_MAX : timeout_seconds * 1000);
    unsigned sent = 0;
    bool failed = false;
    while (sent < size) {
        const int ready = socket_calls::wait_for(client->_socket, POLLOUT, milliseconds);
        if (ready == 0) {
            log.info("Send to client failed.");
            // Part of a frame went: the stream cannot carry another one.
            if (sent > 0) {
                client->set_disconnected();
                wake_reader();
            }
            return false;
        }
        const ssize_t went =
            ::send(client->_socket, frame + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (went < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (went <= 0) {
            log.warn("Send message to socket %d failed", client->_socket);
            failed = true;
            break;
        }
        sent += static_cast<unsigned>(went);
    }
    if (sent < size)
        log.warn("%u bytes of pending data could not be sent", size - sent);
    if (failed) {
        client->set_disconnected();
        wake_reader();
        return false;
    }
    return true;
}

void TCPServer::broadcast(const char* data, unsigned length, bool synchronous) {
    multicast(_clients, data, length, synchronous);
}

void TCPServer::multicast(const ClientList& clients, const char* data, unsigned length,
                          bool synchronous) {
    std::vector<RefPtr<TCPClient>> targets;
    {
        AcquirableLock lock(*_mutex);
        if (!lock.is_held()) {
            VIZI_LOG(TCPServer).warn("Could not obtain mutex lock");
            return;
        }
        targets.assign(clients.begin(), clients.end());
    }
    // Sent without the server mutex, so that a slow client holds up nobody else.
    for (const auto& client : targets) {
        if (!client)
            continue;
        if (synchronous)
            send_message_sync(client.get(), data, length, 1);
        else
            send_message(client.get(), data, length);
    }
}

void TCPServer::add_client(TCPClient* client) {
    if (!client)
        return;
    auto adopted = RefPtr<TCPClient>::adopt(client);
    AcquirableLock lock(*_mutex);
    if (!lock.is_held()) {
        VIZI_LOG(TCPServer).warn("Could not obtain mutex lock");
        return;
    }
    _clients.push_back(std::move(adopted));
}

void TCPServer::delete_client(TCPClient* client) {
    {
        AcquirableLock lock(*_mutex);
        _clients.remove_if([client](const auto& entry) { return entry.get() == client; });
    }
    wake_reader();
}

void TCPServer::delete_client(ClientList::iterator position) {
    AcquirableLock lock(*_mutex);
    if (position == _clients.end())
        return;
    RefPtr<TCPClient> hold = *position;
    _clients.erase(position);
}

void TCPServer::delete_all_clients() {
    for (;;) {
        AcquirableLock lock(*_mutex);
        if (_clients.empty())
            return;
        delete_client(_clients.begin());
    }
}

TCPClient* TCPServer::create_client(ISocketProtocol* protocol, int socket,
                                    const sockaddr_in* peer) {
    return new (std::nothrow) TCPClient(protocol, socket, peer);
}

void TCPServer::drop_failed_client(ClientList::iterator position) {
    RefPtr<TCPClient> client = *position;
    say_farewell(client.get());
    delete_client(position);
}

void TCPServer::say_farewell(TCPClient* client) {
    // The peer learns now, though the application may hold the client a while longer.
    if (client->_socket >= 0)
        ::shutdown(client->_socket, SHUT_RDWR);
    if (!client->_farewell_said.exchange(true))
        on_disconnect(client);
}

void TCPServer::wake_reader() {
    if (_listen_thread)
        _listen_thread->wake_reader();
}

} // namespace Vudaviz
