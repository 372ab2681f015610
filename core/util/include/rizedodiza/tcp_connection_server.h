#pragma once

#include <rizedodiza/ref_ptr.h>
#include <rizedodiza/tcp_connection.h>

#include <crvbase/logging.h>
#include <crvbase/platform.h>

#include <netinet/in.h>

#include <list>
#include <memory>
#include <vector>

namespace Vudaviz {

struct ServerLink;

// Listens on a port and makes a TCPConnection for every accepted client; the application
// derives from it and receives every client's messages in on_message. Its threads call the
// server's own operations, so it listens only from start, once the whole server is made, and
// a derived server calls stop in its own destructor, before its members go.
class RIZEDODIZA_API TCPConnectionServer {
public:
    using ClientList = std::list<RefPtr<TCPConnection>>;

    explicit TCPConnectionServer(unsigned short port);
    TCPConnectionServer(const TCPConnectionServer&) = delete;
    TCPConnectionServer& operator=(const TCPConnectionServer&) = delete;
    // Ends what a derived server left running, without telling it.
    virtual ~TCPConnectionServer();

    // Returns once the port listens or listening has failed: whether it listens.
    bool start();
    // Stops accepting and ends every client, each told once through on_disconnect; after it
    // no notification arrives until the next start. Not for the server's own threads.
    void stop();

    // Notifications on the listen thread (on_accept, before any other of that connection), on
    // the connection's own threads (on_message, for each message) and on_disconnect once per
    // accepted connection: on its own thread when it ends, or in stop.
    virtual void on_accept(TCPConnection* connection);
    virtual void on_disconnect(TCPConnection* connection);
    virtual void on_message(TCPConnection* connection, const char* data, unsigned length) = 0;

    virtual bool is_listening();
    // A maximum queue length of 0 queues for every client; otherwise clients that already
    // have that many messages waiting are skipped.
    virtual void broadcast(const char* data, unsigned length, unsigned maximum_queue_length);
    virtual void multicast(const ClientList& clients, const char* data, unsigned length,
                           unsigned maximum_queue_length);
    virtual unsigned get_num_clients();
    // The list takes over the caller's reference.
    virtual void add_client(TCPConnection* connection);
    virtual void delete_client(TCPConnection* connection);
    virtual void delete_client(ClientList::iterator position);
    virtual void delete_disconnected_clients();
    virtual void delete_all_clients();
    virtual TCPConnection* create_client(int socket, const sockaddr_in* peer);

private:
    VIZI_LOG_DECLARE(TCPConnectionServer)
    class ListenThread;
    friend class TCPConnection;

    // Lets references go outside the server mutex (a connection going joins its threads,
    // which may be waiting for that mutex); a connection that would go on one of its own
    // threads is parked for a later call on another thread.
    void release(std::vector<RefPtr<TCPConnection>>& dropped);

    unsigned short _port;
    std::shared_ptr<ServerLink> _link;
    std::unique_ptr<ListenThread> _listen_thread;
    ClientList _clients;
    std::vector<RefPtr<TCPConnection>> _parked;
    std::unique_ptr<IMutex> _mutex;
};

} // namespace Vudaviz
