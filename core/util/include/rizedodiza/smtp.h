#pragma once

#include <rizedodiza/tcp_socket.h>

#include <string>

namespace Vudaviz {

class Message;

// Collects one SMTP reply: complete once its last line (a code followed by a space, not by
// "-") has ended.
class RIZEDODIZA_API SMTPAccumulator : public TCPAccumulator {
public:
    bool need_more_data() override;
};

// Sends messages with the plain SMTP dialogue, on the calling thread. Another thread may
// interrupt a transfer. Int results are 0 for success and 1 for failure.
class RIZEDODIZA_API Smtp {
public:
    Smtp();
    Smtp(const Smtp&) = delete;
    Smtp& operator=(const Smtp&) = delete;
    virtual ~Smtp();

    int set_server(const char* server);
    int set_port(int port);
    int set_ID(const char* user, const char* password);
    int connect();
    int disconnect();
    // Envelope recipients are every address of "To", "CC" and "BCC"; "BCC" is not sent in
    // the message text.
    int send_message(Message& message);
    void interrupt();
    void reset();
    // Milliseconds the client waits for each reply.
    void set_read_timeout(int milliseconds);

protected:
    // With want_reply, the reply's code (-1 when none came); else 0. 1 when nothing was sent.
    int send_command(const char* command, bool want_reply);
    int read_response(std::string& reply);
    int get_result_code(std::string& reply);
    int sendFrom(Message& message);
    int sendTo(Message& message);
    int sendBulk(Message& message);
    // No authentication is offered: these report failure rather than a login that never
    // happened.
    int auth_login();
    int plain_login();
    int checkRecip();

private:
    void close_connection();

    std::string _server;
    std::string _user;
    std::string _password;
    std::string _local_host;
    bool _connected;
    AsyncTCPSocket _socket;
    int _port;
};

} // namespace Vudaviz
