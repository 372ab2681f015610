#include "mail_test_support.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vudaviz::testing {

namespace fs = std::filesystem;

namespace {

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

int listen_on_loopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback_address(0);
    static_cast<void>(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::listen(fd, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback_address(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Accepts one connection, waiting in short steps so that a stop request is seen.
int accept_until(int listener, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, 20) > 0)
            return ::accept(listener, nullptr, nullptr);
    }
    return -1;
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// ---- ChildProcess

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return;
    _pid = ::fork();
    if (_pid == 0) {
        ::dup2(pipe_ends[1], 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    _output = pipe_ends[0];
}

ChildProcess::~ChildProcess() {
    stop();
}

std::string ChildProcess::line(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (_output >= 0) {
        const size_t end = _pending.find('\n');
        if (end != std::string::npos) {
            std::string text = _pending.substr(0, end);
            _pending.erase(0, end + 1);
            return text;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{_output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return "";
        char buffer[512];
        const ssize_t n = ::read(_output, buffer, sizeof buffer);
        if (n <= 0)
            return "";
        _pending.append(buffer, static_cast<size_t>(n));
    }
    return "";
}

void ChildProcess::stop() {
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (::waitpid(_pid, &status, WNOHANG) == 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, &status, 0);
        }
        _pid = -1;
    }
    if (_output >= 0)
        ::close(_output);
    _output = -1;
}

bool wait_for_port(int port, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = connect_loopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// ---- SmtpSink

SmtpSink::SmtpSink(const std::string& refused_recipients)
    : SmtpSink(ClosedPort(), refused_recipients) {}

// The port stays held until the sink listens on it.
SmtpSink::SmtpSink(const ClosedPort& port, const std::string& refused_recipients)
    : _port(port),
      _process({"/usr/bin/python3", std::string(QK_TEST_SOURCE_DIR) + "/peers/smtp_sink.py",
                std::to_string(_port), _folder.path(), refused_recipients}),
      _ready(_process.line(30) == "ready") {}

std::vector<Envelope> SmtpSink::envelopes() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(_folder.path()))
        if (entry.path().extension() == ".envelope")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    std::vector<Envelope> result;
    for (const std::string& name : names) {
        Envelope envelope;
        std::ifstream lines(_folder.path() + "/" + name + ".envelope");
        std::getline(lines, envelope.sender);
        for (std::string line; std::getline(lines, line);)
            envelope.recipients.push_back(line);
        std::ifstream data(_folder.path() + "/" + name + ".data", std::ios::binary);
        envelope.data.assign(std::istreambuf_iterator<char>(data), {});
        result.push_back(envelope);
    }
    return result;
}

// ---- Pop3Server

Pop3Server::Pop3Server(Pop3Login login)
    : _port(0), _uid(static_cast<int>(::getuid())), _gid(static_cast<int>(::getgid())) {
    // The port stays held until the server listens on it.
    const ClosedPort port;
    _port = port;
    const std::string root = _folder.path();
    std::string internal_user, internal_group, login_user;
    if (::geteuid() == 0) {
        // The server refuses to read mail as root and to log in as root: it runs as its own
        // users, which the package made, and the folder is handed to them.
        const passwd* mail = ::getpwnam("dovecot");
        if (!mail)
            return;
        _uid = static_cast<int>(mail->pw_uid);
        _gid = static_cast<int>(mail->pw_gid);
        internal_user = "dovecot";
        login_user = "dovenull";
        const group* mail_group = ::getgrgid(mail->pw_gid);
        internal_group = mail_group ? mail_group->gr_name : "dovecot";
        ::chmod(root.c_str(), 0755);
    } else {
        const passwd* self = ::getpwuid(::getuid());
        if (!self)
            return;
        internal_user = login_user = self->pw_name;
        const group* own_group = ::getgrgid(self->pw_gid);
        if (!own_group)
            return;
        internal_group = own_group->gr_name;
    }
    for (const char* folder :
         {"/run", "/state", "/home", "/Maildir", "/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
        fs::create_directories(root + folder);
    write_file(root + "/passwd", "alice:{PLAIN}tanstaaf\n");
    std::ostringstream config;
    config << "base_dir = " << root << "/run\n"
           << "state_dir = " << root << "/state\n"
           << "log_path = " << root << "/dovecot.log\n"
           << "protocols = pop3\nlisten = 127.0.0.1\nssl = no\n"
           << "disable_plaintext_auth = no\nauth_mechanisms = plain"
           << (login == Pop3Login::plain_only ? "" : " apop") << "\n"
           << "auth_failure_delay = 0\n"
           << "default_internal_user = " << internal_user << "\n"
           << "default_internal_group = " << internal_group << "\n"
           << "default_login_user = " << login_user << "\n"
           << "first_valid_uid = 1\nfirst_valid_gid = 1\n"
           << "mail_location = maildir:" << root << "/Maildir\n"
           << "pop3_uidl_format = %08Xu%08Xv\n"
           << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << root << "/passwd\n"
           << (login == Pop3Login::apop_refused
                   ? "  mechanisms = plain\n}\n"
                     "passdb {\n  driver = static\n  args = password=another-secret\n"
                     "  mechanisms = apop\n"
                   : "")
           << "}\n"
           << "userdb {\n  driver = static\n  args = uid=" << _uid << " gid=" << _gid
           << " home=" << root << "/home\n}\n"
           << "service pop3-login {\n  inet_listener pop3 {\n    port = " << _port
           << "\n  }\n  chroot =\n}\n"
           // Failed logins from one address would slow the next ones down by seconds.
           << "service anvil {\n  chroot =\n"
              "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
           << "service stats {\n  chroot =\n}\n";
    write_file(root + "/dovecot.conf", config.str());
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (::chown(entry.path().c_str(), static_cast<uid_t>(_uid), static_cast<gid_t>(_gid))) {
        }
    _process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/dovecot", "-F", "-c", root + "/dovecot.conf"});
    _ready = wait_for_port(_port, 30);
}

Pop3Server::~Pop3Server() {
    _process.reset();
}

void Pop3Server::deliver(const std::string& text) {
    // Written aside and moved in, so the server never sees half a message.
    const std::string name = "1700000000." + std::to_string(++_delivered) + ".test";
    const std::string temporary = _folder.path() + "/Maildir/tmp/" + name;
    write_file(temporary, text);
    if (::chown(temporary.c_str(), static_cast<uid_t>(_uid), static_cast<gid_t>(_gid))) {
    }
    fs::rename(temporary, _folder.path() + "/Maildir/new/" + name);
}

int Pop3Server::message_count() const {
    int count = 0;
    for (const char* folder : {"/Maildir/new", "/Maildir/cur"})
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(_folder.path() + folder))
            ++count;
    return count;
}

std::string Pop3Server::log() const {
    std::ifstream file(_folder.path() + "/dovecot.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// ---- ScriptedPeer and ScriptedServer

void ScriptedPeer::send(const std::string& text) {
    if (_fd >= 0)
        send_all(_fd, text.data(), text.size());
}

std::string ScriptedPeer::line() {
    for (;;) {
        const size_t end = _pending.find("\r\n");
        if (end != std::string::npos) {
            std::string text = _pending.substr(0, end);
            _pending.erase(0, end + 2);
            lines.push_back(text);
            return text;
        }
        if (_fd < 0)
            return "";
        pollfd entry{_fd, POLLIN, 0};
        char buffer[4096];
        const ssize_t n = ::poll(&entry, 1, 10000) > 0 ? ::recv(_fd, buffer, sizeof buffer, 0) : 0;
        if (n <= 0) {
            close();
            return "";
        }
        _pending.append(buffer, static_cast<size_t>(n));
    }
}

std::string ScriptedPeer::data_until_dot() {
    std::string data;
    for (std::string text = line(); !closed() || !text.empty(); text = line()) {
        data += text + "\r\n";
        if (text == ".")
            break;
    }
    return data;
}

void ScriptedPeer::close() {
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

ScriptedServer::ScriptedServer(std::function<void(ScriptedPeer&, int)> script)
    : _listener(listen_on_loopback(&_port)), _script(std::move(script)) {
    _thread = std::thread([this] {
        for (int index = 0;; ++index) {
            const int fd = accept_until(_listener, _stop);
            if (fd < 0)
                return;
            ScriptedPeer peer(fd);
            _script(peer, index);
            peer.close();
            {
                std::lock_guard<std::mutex> hold(_lock);
                _lines.insert(_lines.end(), peer.lines.begin(), peer.lines.end());
            }
            ++_connections;
        }
    });
}

ScriptedServer::~ScriptedServer() {
    _stop = true;
    _thread.join();
    ::close(_listener);
}

std::vector<std::string> ScriptedServer::lines() const {
    std::lock_guard<std::mutex> hold(_lock);
    return _lines;
}

// ---- CuttingProxy

CuttingProxy::CuttingProxy(int target_port, int cut_connections, int cut_after, bool client_side)
    : _listener(listen_on_loopback(&_port)), _target(target_port),
      _cut_connections(cut_connections), _cut_after(cut_after), _client_side(client_side) {
    _thread = std::thread([this] {
        for (int index = 0;; ++index) {
            const int fd = accept_until(_listener, _stop);
            if (fd < 0)
                return;
            _relays.emplace_back([this, fd, index] { relay(fd, index); });
        }
    });
}

CuttingProxy::~CuttingProxy() {
    _stop = true;
    _thread.join();
    for (std::thread& relay : _relays)
        relay.join();
    ::close(_listener);
}

void CuttingProxy::relay(int client, int index) {
    const int server = connect_loopback(_target);
    const bool cutting = index < _cut_connections;
    long counted = 0;
    char buffer[4096];
    while (server >= 0 && !_stop) {
        pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(entries, 2, 20) <= 0)
            continue;
        bool done = false;
        for (int side = 0; side < 2 && !done; ++side) {
            if (!(entries[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = entries[side].fd;
            const int to = side == 0 ? server : client;
            ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0) {
                done = true;
                break;
            }
            const bool counted_side = (side == 0) == _client_side;
            if (cutting && counted_side && counted + n >= _cut_after) {
                // Pass what fits under the limit, then drop both ends.
                send_all(to, buffer, static_cast<size_t>(_cut_after - counted));
                ++_cuts;
                done = true;
                break;
            }
            if (counted_side)
                counted += n;
            done = !send_all(to, buffer, static_cast<size_t>(n));
        }
        if (done)
            break;
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}

} // namespace Vudaviz::testing
