#pragma once

#include <crvbase/logging.h>

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Vudaviz {

// A blocking TCP client socket over IPv4. A send or receive may run on another thread than a
// disconnect: the disconnect wakes it, and the descriptor is closed once, by whichever of them
// lets it go last, so no call ever meets a closed or reused descriptor.
class RIZEDODIZA_API TCPSocket {
public:
    TCPSocket();
    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;
    virtual ~TCPSocket();

    // 0 on success, 1 on failure. A socket made by a failed attempt stays until disconnect.
    virtual int connect(const char* host, int port);
    // 1 if closing the socket failed, else 0.
    virtual int disconnect();
    // The byte count, 0 when the call failed (the socket is then marked disconnected), or
    // NOT_CONNECTED, which no count can be mistaken for.
    virtual int send(const char* buffer, int length);
    virtual int receive(char* buffer, int length);

    bool hasData();
    bool canSend();
    bool isConnected() const;
    // BSD sockets need no start-up; kept for callers that start the socket library first.
    static void initSocketLib();

    static constexpr int NOT_CONNECTED = -1;

protected:
    class Descriptor;
    // The socket for one call, held until the call ends; null when there is none.
    std::shared_ptr<Descriptor> descriptor() const;

    mutable std::mutex _socket_lock;
    std::shared_ptr<Descriptor> _socket; // guarded by _socket_lock
    sockaddr_in _address;
    std::string _host;
    int _port;
    std::atomic<bool> _connected;
};

class TCPDecoder;

// A socket whose sends and receives give up after their time-outs and can be interrupted from
// another thread.
class RIZEDODIZA_API AsyncTCPSocket : public TCPSocket {
public:
    // Results of send. Every one but SEND_DONE means the buffer did not wholly go out.
    enum SendResult {
        SEND_DONE = 0,
        SEND_INTERRUPTED = 1,
        SEND_TIMED_OUT = 2, // nothing of the buffer could be written within the write time-out
        SEND_SHORT = 3,     // part of the buffer went, then the write time-out passed
        SEND_ERROR = 4,     // not connected, or the connection failed
    };

    AsyncTCPSocket();
    ~AsyncTCPSocket() override;

    // A SendResult.
    int send(const char* buffer, int length) override;
    using TCPSocket::receive;
    // 0 once the decoder has what it needs; 1 on time-out, error, interruption or no connection.
    virtual int receive(TCPDecoder* decoder);
    virtual void interrupt();
    virtual void reset();
    virtual void setReadTimeout(int milliseconds);
    virtual void setWriteTimeout(int milliseconds);

private:
    VIZI_LOG_DECLARE(AsyncTCPSocket)

    int _read_timeout;
    int _write_timeout;
    std::atomic<bool> _interrupted;
};

// Takes incoming data; receive answers true while more data is wanted.
class RIZEDODIZA_API TCPDecoder {
public:
    TCPDecoder() = default;
    TCPDecoder(const TCPDecoder&) = delete;
    TCPDecoder& operator=(const TCPDecoder&) = delete;
    virtual ~TCPDecoder() = default;
    virtual bool receive(const char* data, int length);
};

// Collects everything received in one growing buffer, kept NUL-terminated.
class RIZEDODIZA_API TCPAccumulator : public TCPDecoder {
public:
    TCPAccumulator();
    ~TCPAccumulator() override;

    bool receive(const char* data, int length) override;
    virtual bool receive(const char* text);
    virtual bool need_more_data();
    // Null before the first data.
    virtual const char* getData();

    int get_count() const { return _count; }
    int get_capacity() const { return _capacity; }

protected:
    int _count;
    int _capacity;
    std::unique_ptr<char[]> _buffer; // capacity + 1 bytes
};

// An accepted socket with its peer; closes the socket when it goes.
class RIZEDODIZA_API ServerConnection {
public:
    ServerConnection(int socket, const sockaddr_in* peer);
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    virtual ~ServerConnection();

    int _socket;
    sockaddr_in _address;
    int _word;
    std::string _address_text;
    std::string _name;
};

class RIZEDODIZA_API SocketUtil {
public:
    // Connects a socket the caller made. With a time-out of 0 or more (whole seconds) the
    // caller has made the socket non-blocking; a negative time-out is a plain blocking connect.
    static bool connect(int socket, const char* host, unsigned short port, int timeout_seconds);
    // Logs the text of the last socket error; the two arguments do not appear in the message.
    static void last_socket_error(const char* text, int number);

private:
    VIZI_LOG_DECLARE(SocketUtil)
};

} // namespace Vudaviz

extern "C" RIZEDODIZA_API void vudaviz_initialize_windows_sockets();
