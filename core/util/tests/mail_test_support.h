// Mail servers for the mail client tests, all on loopback and all stopped when they go: an
// SMTP sink, a POP3 server over a Maildir of its own, a scripted server that plays one side
// of a dialogue, and a proxy that cuts connections mid-way.
#pragma once

#include "../../base/tests/temp_dir.h"
#include "../../base/tests/wait_until.h"
#include "socket_test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vudaviz::testing {

// A folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder : public test_support::TempDir {
public:
    TemporaryFolder() : TempDir("mailtest") {}
};

// A program run in the background; stopped (SIGTERM, then SIGKILL) when it goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();
    // The next line of its standard output, waiting at most `seconds`; empty on failure.
    std::string line(int seconds);
    void stop();

private:
    int _pid = -1;
    int _output = -1;
    std::string _pending;
};

// Polls until `done` holds, for at most `seconds`.
template <class Done> bool wait_for(Done done, int seconds) {
    return test_support::wait_until(done, seconds);
}

// A short message as a mail server stores it.
inline std::string mail(const std::string& subject, const std::string& body) {
    return "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nDate: Tue, 5 Mar 2024 09:07:03 +0900\r\n\r\n" + body;
}

// Whether something accepts connections on the port within `seconds`.
bool wait_for_port(int port, int seconds);

// One message as the SMTP sink received it.
struct Envelope {
    std::string sender;
    std::vector<std::string> recipients;
    std::string data;
};

class SmtpSink {
public:
    explicit SmtpSink(const std::string& refused_recipients = "");
    int port() const { return _port; }
    bool ready() const { return _ready; }
    std::vector<Envelope> envelopes() const;

private:
    SmtpSink(const ClosedPort& port, const std::string& refused_recipients);
    TemporaryFolder _folder;
    int _port;
    ChildProcess _process;
    bool _ready;
};

// How a POP3 server lets alice in: USER/PASS always, and APOP offered in its greeting and
// accepted; not offered; or offered but refused, as the server checks APOP against another
// secret than the password.
enum class Pop3Login { apop, plain_only, apop_refused };

// A POP3 server with one mailbox, user "alice" with password "tanstaaf".
class Pop3Server {
public:
    explicit Pop3Server(Pop3Login login = Pop3Login::apop);
    ~Pop3Server();
    int port() const { return _port; }
    bool ready() const { return _ready; }
    // Puts a message into the mailbox as new mail.
    void deliver(const std::string& text);
    // Messages in the mailbox (those deleted by a finished session are gone).
    int message_count() const;
    std::string log() const;

private:
    TemporaryFolder _folder;
    int _port;
    int _uid;
    int _gid;
    int _delivered = 0;
    std::unique_ptr<ChildProcess> _process;
    bool _ready = false;
};

// One connection of a scripted server.
class ScriptedPeer {
public:
    explicit ScriptedPeer(int fd) : _fd(fd) {}
    void send(const std::string& text);
    // The next line without its CR LF; empty once the client has closed or after 10 s.
    std::string line();
    // Everything up to and including a line holding one dot.
    std::string data_until_dot();
    void close();
    bool closed() const { return _fd < 0; }
    std::vector<std::string> lines; // every line read, in order

private:
    int _fd;
    std::string _pending;
};

// Serves connections one at a time on its own thread; each runs the script.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(ScriptedPeer&, int connection)> script);
    ~ScriptedServer();
    int port() const { return _port; }
    int connections() const { return _connections; }
    // The lines the clients sent, over all connections.
    std::vector<std::string> lines() const;

private:
    int _listener;
    int _port;
    std::function<void(ScriptedPeer&, int)> _script;
    std::atomic<bool> _stop{false};
    std::atomic<int> _connections{0};
    mutable std::mutex _lock;
    std::vector<std::string> _lines;
    std::thread _thread;
};

// Relays connections to a target port; each of the first `cut_connections` connections is
// closed once `cut_after` bytes have gone from the server to the client (or from the client
// to the server when `client_side` is set).
class CuttingProxy {
public:
    CuttingProxy(int target_port, int cut_connections, int cut_after, bool client_side);
    ~CuttingProxy();
    int port() const { return _port; }
    int cuts() const { return _cuts; }

private:
    void relay(int client, int index);

    int _listener;
    int _port;
    int _target;
    int _cut_connections;
    int _cut_after;
    bool _client_side;
    std::atomic<bool> _stop{false};
    std::atomic<int> _cuts{0};
    std::thread _thread;
    std::vector<std::thread> _relays;
};

} // namespace Vudaviz::testing
