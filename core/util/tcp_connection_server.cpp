#include <rizedodiza/tcp_connection_server.h>

#include <rizedodiza/signal_thread.h>
#include <rizedodiza/tcp_socket.h>

#include "server_link.h"
#include "socket_calls.h"

#include <crvbase/acquirable.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <sys/socket.h>

namespace Vudaviz {

VIZI_LOG_DEFINE(TCPConnectionServer, "Vudaviz.Core.Util.TCPConnectionServer")

class TCPConnectionServer::ListenThread : public SignalThread {
public:
    ListenThread(TCPConnectionServer* server, IMutex* mutex, unsigned short port)
        : _server(server), _mutex(mutex), _socket(-1), _port(port), _listening(false) {}
    ~ListenThread() override { halt(); }
    void halt() {
        set_running(false);
        // Shutting the socket down ends a blocked accept; it is closed once the thread is out.
        if (_socket >= 0)
            ::shutdown(_socket, SHUT_RDWR);
        wait_for_exit(VIZI_INFINITE);
        socket_calls::close_socket(_socket);
    }
    bool is_listening() const { return _listening; }

protected:
    void run() override;

private:
    void accept_clients();

    TCPConnectionServer* _server;
    IMutex* _mutex;
    int _socket;
    unsigned short _port;
    std::atomic<bool> _listening;
};

void TCPConnectionServer::ListenThread::run() {
    auto& log = VIZI_LOG(TCPConnectionServer);
    _listening = false;
    if (socket_calls::open_listener(&_port, 10, &_socket) != socket_calls::ListenStage::OK) {
        const int error = errno;
        SocketUtil::last_socket_error("TCPConnectionServer", __LINE__);
        signal_start();
        if (running()) {
            log.warn("ListenThread::run() -- invalid socket %d", _socket);
            errno = error;
            SocketUtil::last_socket_error("TCPConnectionServer", __LINE__);
        }
    } else {
        _listening = true;
        signal_start();
        accept_clients();
    }
    _listening = false;
    // A halted server ends its clients itself, telling the application of each.
    if (running())
        _server->delete_all_clients();
}

void TCPConnectionServer::ListenThread::accept_clients() {
    auto& log = VIZI_LOG(TCPConnectionServer);
    while (running()) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int client = ::accept(_socket, reinterpret_cast<sockaddr*>(&peer), &length);
        if (client < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (client < 0) {
            if (running()) {
                const int error = errno;
                log.warn("ListenThread::run() -- invalid socket %d", _socket);
                errno = error;
                SocketUtil::last_socket_error("TCPConnectionServer", __LINE__);
            }
            return;
        }
        if (!running()) {
            socket_calls::close_socket(client);
            return;
        }
        TCPConnection* made = _server->create_client(client, &peer);
        if (!made) {
            socket_calls::close_socket(client);
            continue;
        }
        // The creator's reference, ours while the list, which takes one of its own, may drop it.
        auto connection = RefPtr<TCPConnection>::adopt(made);
        // Published only once its threads exist, and announced before anything it receives.
        if (!connection->prepare(-1))
            continue;
        made->add_ref();
        _server->add_client(made);
        _server->delete_disconnected_clients();
        {
            std::shared_lock<std::shared_mutex> hold(_server->_link->lock);
            if (_server->_link->server)
                _server->on_accept(made);
        }
        connection->start_input();
    }
}

// ---- TCPConnectionServer

TCPConnectionServer::TCPConnectionServer(unsigned short port)
    : _port(port), _link(std::make_shared<ServerLink>()), _mutex(Platform::create_mutex(true)) {
    socket_calls::ignore_broken_pipe();
}

TCPConnectionServer::~TCPConnectionServer() {
    {
        // The derived part is gone: nothing may reach it any more.
        std::unique_lock<std::shared_mutex> hold(_link->lock);
        _link->server = nullptr;
    }
    stop();
}

bool TCPConnectionServer::start() {
    if (_listen_thread)
        return is_listening();
    {
        std::unique_lock<std::shared_mutex> hold(_link->lock);
        _link->server = this;
    }
    _listen_thread.reset(new (std::nothrow) ListenThread(this, _mutex.get(), _port));
    if (_listen_thread)
        _listen_thread->start(VIZI_INFINITE);
    return is_listening();
}

void TCPConnectionServer::stop() {
    if (_listen_thread)
        _listen_thread->halt();
    // Every client ends while the server still hears of it, also those the application holds.
    std::vector<RefPtr<TCPConnection>> clients;
    {
        AcquirableLock lock(*_mutex);
        clients.assign(_clients.begin(), _clients.end());
        clients.insert(clients.end(), _parked.begin(), _parked.end());
    }
    for (auto& connection : clients)
        connection->stop();
    clients.clear();
    delete_all_clients();
    std::vector<RefPtr<TCPConnection>> parked;
    {
        AcquirableLock lock(*_mutex);
        parked.swap(_parked);
    }
    parked.clear();
    {
        // Waits for the notifications on their way; no later one reaches the server.
        std::unique_lock<std::shared_mutex> hold(_link->lock);
        _link->server = nullptr;
    }
    _listen_thread.reset();
}

void TCPConnectionServer::on_accept(TCPConnection*) {}
void TCPConnectionServer::on_disconnect(TCPConnection*) {}

bool TCPConnectionServer::is_listening() {
    return _listen_thread && _listen_thread->is_listening();
}

void TCPConnectionServer::broadcast(const char* data, unsigned length,
                                    unsigned maximum_queue_length) {
    multicast(_clients, data, length, maximum_queue_length);
}

void TCPConnectionServer::multicast(const ClientList& clients, const char* data, unsigned length,
                                    unsigned maximum_queue_length) {
    delete_disconnected_clients();
    AcquirableLock lock(*_mutex);
    if (!lock.is_held()) {
        VIZI_LOG(TCPConnectionServer).warn("Could not obtain mutex lock");
        return;
    }
    for (const auto& connection : clients) {
        if (!connection)
            continue;
        if (maximum_queue_length != 0)
            connection->send_message_check_queue_length(data, length, maximum_queue_length);
        else
            connection->send_message(data, length);
    }
}

unsigned TCPConnectionServer::get_num_clients() {
    delete_disconnected_clients();
    AcquirableLock lock(*_mutex);
    if (!lock.is_held()) {
        VIZI_LOG(TCPConnectionServer).warn("Could not obtain mutex lock");
        return 0;
    }
    return static_cast<unsigned>(_clients.size());
}

void TCPConnectionServer::add_client(TCPConnection* connection) {
    if (!connection)
        return;
    auto adopted = RefPtr<TCPConnection>::adopt(connection);
    AcquirableLock lock(*_mutex);
    if (!lock.is_held()) {
        VIZI_LOG(TCPConnectionServer).warn("Could not obtain mutex lock");
        lock.release();
        std::vector<RefPtr<TCPConnection>> dropped{std::move(adopted)};
        release(dropped);
        return;
    }
    _clients.push_back(std::move(adopted));
}

void TCPConnectionServer::delete_client(TCPConnection* connection) {
    std::vector<RefPtr<TCPConnection>> dropped;
    {
        AcquirableLock lock(*_mutex);
        if (!lock.is_held()) {
            VIZI_LOG(TCPConnectionServer).warn("Could not obtain mutex lock");
            return;
        }
        for (auto it = _clients.begin(); it != _clients.end();) {
            if (it->get() == connection) {
                dropped.push_back(std::move(*it));
                it = _clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    release(dropped);
}

void TCPConnectionServer::delete_client(ClientList::iterator position) {
    std::vector<RefPtr<TCPConnection>> dropped;
    {
        AcquirableLock lock(*_mutex);
        if (!lock.is_held()) {
            VIZI_LOG(TCPConnectionServer).warn("Could not obtain mutex lock");
            return;
        }
        if (position == _clients.end())
            return;
        dropped.push_back(std::move(*position));
        _clients.erase(position);
    }
    release(dropped);
}

void TCPConnectionServer::delete_disconnected_clients() {
    std::vector<RefPtr<TCPConnection>> dropped;
    {
        AcquirableLock lock(*_mutex);
        if (!lock.is_held()) {
            VIZI_LOG(TCPConnectionServer).warn("Could not obtain mutex lock");
            return;
        }
        ClientList kept;
        for (auto& connection : _clients) {
            if (connection->is_disconnected())
                dropped.push_back(std::move(connection));
            else
                kept.push_back(std::move(connection));
        }
        _clients.swap(kept);
        dropped.insert(dropped.end(), _parked.begin(), _parked.end());
        _parked.clear();
    }
    release(dropped);
}

void TCPConnectionServer::delete_all_clients() {
    for (;;) {
        std::vector<RefPtr<TCPConnection>> dropped;
        {
            AcquirableLock lock(*_mutex);
            if (!lock.is_held()) {
                VIZI_LOG(TCPConnectionServer).warn("Could not obtain mutex lock");
                return;
            }
            if (_clients.empty())
                return;
            dropped.push_back(std::move(_clients.front()));
            _clients.pop_front();
        }
        release(dropped);
    }
}

TCPConnection* TCPConnectionServer::create_client(int socket, const sockaddr_in* peer) {
    return new (std::nothrow) TCPConnection(this, socket, peer);
}

void TCPConnectionServer::release(std::vector<RefPtr<TCPConnection>>& dropped) {
    for (auto& connection : dropped) {
        if (connection && connection->runs_on_own_thread()) {
            AcquirableLock lock(*_mutex);
            _parked.push_back(std::move(connection));
        }
    }
    dropped.clear();
}

} // namespace Vudaviz
