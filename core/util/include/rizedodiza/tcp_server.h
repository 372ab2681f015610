#pragma once

#include <rizedodiza/ref_ptr.h>
#include <rizedodiza/thread_pool.h>

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <netinet/in.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>

namespace Vudaviz {

class ISocketProtocol;
class TCPServer;

// One accepted client of a TCPServer, with its own framing protocol. Reference counted; the
// last remove_ref deletes it, which closes its socket.
class RIZEDODIZA_API TCPClient {
public:
    // Takes over the protocol.
    TCPClient(ISocketProtocol* protocol, int socket, const sockaddr_in* peer);
    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    void add_ref();
    void remove_ref();

    int get_socket() const { return _socket; }
    // The peer's dotted address, empty when unknown.
    const std::string& get_address_text() const { return _address_text; }
    bool is_disconnected() const { return _disconnected; }
    void set_disconnected() { _disconnected = true; }
    ISocketProtocol* get_protocol() const { return _protocol.get(); }

protected:
    virtual ~TCPClient();

private:
    friend class TCPServer;

    std::unique_ptr<ISocketProtocol> _protocol;
    int _socket;
    sockaddr_in _address;
    std::string _address_text;
    std::string _name;
    std::atomic<bool> _disconnected;
    // Serialises the frames written to this client, so that two senders never interleave.
    std::unique_ptr<IMutex> _mutex;
    std::atomic<int> _ref_count;
    std::atomic<bool> _farewell_said;
};

// A message server with few threads: a listen thread accepts clients, one read thread waits on
// all client sockets at once and hands every message to on_message; sends are synchronous or
// go through a thread pool. The application supplies on_message and create_protocol. Its
// threads call the server's own operations, so it listens only from start, once the whole
// server is made, and a derived server calls stop in its own destructor, before its members go.
class RIZEDODIZA_API TCPServer {
public:
    using ClientList = std::list<RefPtr<TCPClient>>;

    // How many clients the read thread watches at a time, in list order.
    static const unsigned MAX_WATCHED_CLIENTS;

    explicit TCPServer(unsigned short port);
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;
    // Ends what a derived server left running.
    virtual ~TCPServer();

    // Returns once the port listens or listening has failed: whether it listens.
    bool start();
    // Ends pending sends, stops accepting and reading and ends every client, each told once
    // through on_disconnect; after it no notification arrives until the next start. Not for
    // the server's own threads.
    void stop();

    // Notifications, all with the server mutex held. on_accept runs on the listen thread,
    // before any other of that client; on_message on the read thread; on_disconnect once for
    // each accepted client, on the read thread when it closes or fails, or in stop.
    virtual void on_accept(TCPClient* client);
    virtual void on_disconnect(TCPClient* client);
    virtual void on_message(TCPClient* client, const char* data, unsigned length) = 0;
    // A new framing protocol for a new client, which owns it.
    virtual ISocketProtocol* create_protocol() = 0;

    virtual bool is_listening();
    // Sends on a pool thread; sends to one client may overtake each other.
    virtual void send_message(TCPClient* client, const char* data, unsigned length);
    // Writes the whole frame, waiting up to the time-out (whole seconds) for each part to be
    // taken. False on failure; a client left with part of a frame is marked disconnected.
    virtual bool send_message_sync(TCPClient* client, const char* data, unsigned length,
                                   int timeout_seconds);
    virtual void broadcast(const char* data, unsigned length, bool synchronous);
    virtual void multicast(const ClientList& clients, const char* data, unsigned length,
                           bool synchronous);
    // The list takes over the caller's reference.
    virtual void add_client(TCPClient* client);
    virtual void delete_client(TCPClient* client);
    virtual void delete_client(ClientList::iterator position);
    virtual void delete_all_clients();
    virtual TCPClient* create_client(ISocketProtocol* protocol, int socket,
                                     const sockaddr_in* peer);

private:
    VIZI_LOG_DECLARE(TCPServer)
    class ListenThread;
    class ReadThread;
    struct SendJob;

    static unsigned int send_job(void* job);
    // Removes a client that closed or failed, telling the application once.
    void drop_failed_client(ClientList::iterator position);
    // Shuts the client's socket down and tells the application, once for each client.
    void say_farewell(TCPClient* client);
    // Makes the read thread look at the client list again.
    void wake_reader();

    unsigned short _port;
    std::unique_ptr<ThreadPool> _pool;
    // Whether the pool was shut down by stop; the next start makes a new one.
    bool _pool_shut;
    std::unique_ptr<ListenThread> _listen_thread;
    ClientList _clients;
    std::unique_ptr<IMutex> _mutex;
};

} // namespace Vudaviz
