#pragma once

#include <rizedodiza/tcp_socket.h>

#include <string>
#include <vector>

namespace Vudaviz {

class Message;

// Collects one POP3 reply: a status line, or with the multi-line flag a status line and the
// lines up to the one holding a single dot (an error is always one line).
class RIZEDODIZA_API Pop3Accumulator : public TCPAccumulator {
public:
    explicit Pop3Accumulator(bool multi_line);
    bool need_more_data() override;

private:
    bool _multi_line;
};

// Reads a mailbox with the POP3 dialogue on the calling thread. Messages are addressed by a
// zero-based index into the lists of the last UIDL. Int results are 0 for success and 1 for
// failure.
class RIZEDODIZA_API Pop3 {
public:
    Pop3();
    Pop3(const Pop3&) = delete;
    Pop3& operator=(const Pop3&) = delete;
    virtual ~Pop3();

    int set_server(const char* server);
    int set_port(int port);
    int set_ID(const char* user, const char* password);
    void set_read_timeout(int milliseconds);

    // Connects and logs in: with APOP when the greeting has a time stamp, and with USER/PASS
    // when it has none or the server refuses APOP.
    int connect();
    int disconnect();
    unsigned int get_message_count();
    int get_message(unsigned int index, Message& message, bool headers_only);
    const char* get_message_uid(unsigned int index);
    int delete_message(unsigned int index, bool keep_lists);
    // Deletes every message the server lists under one of these unique identifiers;
    // identifiers it no longer lists are passed over.
    int delete_messages_by_uid(const std::vector<std::string>& uids);
    int delete_all_messages_from_server();
    void interrupt();
    void reset();

protected:
    friend class Pop3Account;

    int send_command(const char* command, bool want_reply);
    int read_response(std::string& reply, bool single_line);
    int get_result_code(std::string& reply);
    int parse_greeting();
    int auth_login();
    int plain_login();
    int stat(unsigned int& count, unsigned int& size);
    int get_uids();

private:
    void close_connection();
    size_t find_listed(const std::string& uid);
    int delete_entry(size_t position, bool keep_lists);

    std::string _server;
    std::string _user;
    std::string _password;
    std::string _time_stamp;
    bool _connected;
    std::vector<std::string> _identifiers;
    std::vector<unsigned int> _numbers;
    AsyncTCPSocket _socket;
    int _port;
};

} // namespace Vudaviz
