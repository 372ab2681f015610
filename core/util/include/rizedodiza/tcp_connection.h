#pragma once

#include <rizedodiza/signal_thread.h>

#include <crvbase/logging.h>
#include <crvbase/object.h>
#include <crvbase/platform.h>

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Vudaviz {

class ISocketProtocol;
class TCPConnectionServer;
struct ServerLink;

// One full-duplex message connection over TCP: an input thread cuts the received stream into
// messages, an output thread writes queued messages in order. Made either from a host and port
// (client side) or by a connection server for an accepted socket. Reference counted: owners
// give their reference back with remove_ref. The threads start in init, after construction,
// and end in stop, which the last remove_ref calls before any destructor runs: a subclass's
// notifications never reach a half-made or half-destroyed object. The last reference must not
// be given back on one of the connection's own threads, which cannot wait for themselves.
class RIZEDODIZA_API TCPConnection : public ObjectImpl {
public:
    TCPConnection(TCPConnectionServer* server, int socket, const sockaddr_in* peer);
    TCPConnection(const char* host, unsigned short port);
    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;

    // Connects (client side, time-out in whole seconds) and starts both threads. False when
    // that failed; the connection is then disconnected, without socket or threads.
    virtual bool init(int timeout_seconds);
    // Ends the connection: both threads are asked to stop and, unless this is one of them,
    // waited for; on_disconnect then runs if it has not for this start. Queued messages that
    // have not gone are dropped.
    void stop();
    virtual void set_connection_host(const char* host);
    virtual void set_connection_port(unsigned short port);

    unsigned int remove_ref() override;

    // Notifications, called on the connection's threads; the base versions do nothing.
    virtual void on_error(int code, const char* text);
    // Once for each successful init: when the peer closes, on an error, or in stop.
    virtual void on_disconnect();
    virtual void on_read(const char* data, unsigned length);
    // A new framing protocol, made once for each of the two threads.
    virtual ISocketProtocol* create_protocol();

    // Queues a copy of the message; false (dropped) without a running connection or when it
    // cannot be framed.
    virtual bool send_message(const char* data, unsigned length);
    // The same, refused while `maximum` messages already wait.
    virtual bool send_message_check_queue_length(const char* data, unsigned length,
                                                 unsigned maximum);
    virtual void send_to_server(const char* data, unsigned length);
    virtual void set_disconnected();
    virtual bool is_disconnected();

    const std::string& get_host() const { return _host; }
    unsigned short get_port() const { return _port; }

protected:
    ~TCPConnection() override;
    void invalidate_socket();

private:
    VIZI_LOG_DECLARE(TCPConnection)
    class InputThread;
    class OutputThread;
    friend class TCPConnectionServer;

    // Connects if needed, makes both threads and starts the output thread; start_input then
    // lets messages in. A server announces a connection between the two.
    bool prepare(int timeout_seconds);
    bool start_input();
    // A thread's way out: marks the connection, tells its owners and ends the sending side.
    void end_from_input();
    void end_from_output();
    // Tells the application and the owning server, once for each start, that the connection
    // has ended.
    void notify_disconnect();
    // Whether the calling thread is one of this connection's own.
    bool runs_on_own_thread() const;
    void delete_threads();

    std::unique_ptr<InputThread> _input_thread;
    std::unique_ptr<OutputThread> _output_thread;
    std::string _host;
    unsigned short _port;
    int _socket;
    // A socket shut down from one of the connection's own threads, closed once they are gone.
    int _retired_socket;
    std::shared_ptr<ServerLink> _server;
    std::atomic<bool> _disconnected;
    // Set by a successful start, taken by the one notification of its end.
    std::atomic<bool> _disconnect_due;
    // Serialises the waits of stop calls from different threads.
    std::mutex _stop_lock;
};

} // namespace Vudaviz
