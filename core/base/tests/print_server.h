#pragma once

// Printing for tests without the machine's own print system: a print server of the test's own
// (the system's cupsd on a free loopback port, with its folders in the test's folder) and a
// printer at the far end of a raw queue, a socket the test listens on, which keeps each job.

#include "run_output.h"
#include "wait_until.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// Binds the socket to a loopback port of the system's choice; the port.
inline int BindLoopback(int s) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A loopback port nothing listens on (just released by the system).
inline int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int port = BindLoopback(s);
    close(s);
    return port;
}

// The printer's end of a raw queue: every connection's bytes are one job. Given a file, it also
// writes each job there whole (beside it first, then renamed over it), so that a test which sees
// the file sees a finished job.
class SocketPrinter {
public:
    explicit SocketPrinter(std::string output = "") : _output(std::move(output)) {
        _socket = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        _port = BindLoopback(_socket);
        listen(_socket, 4);
        _thread = std::thread([this] { Serve(); });
    }
    ~SocketPrinter() {
        shutdown(_socket, SHUT_RDWR);
        close(_socket);
        _thread.join();
    }
    SocketPrinter(const SocketPrinter&) = delete;
    SocketPrinter& operator=(const SocketPrinter&) = delete;

    int Port() const { return _port; }
    // The jobs received so far, in order.
    std::vector<std::string> Jobs() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _jobs;
    }

private:
    void Serve() {
        for (;;) {
            const int connection = accept(_socket, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string bytes;
            char buffer[65536];
            ssize_t n;
            while ((n = read(connection, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, size_t(n));
            close(connection);
            if (!_output.empty()) {
                std::ofstream(_output + ".part", std::ios::binary) << bytes;
                std::filesystem::rename(_output + ".part", _output);
            }
            std::lock_guard<std::mutex> lock(_mutex);
            _jobs.push_back(std::move(bytes));
        }
    }
    std::string _output;
    int _socket = -1;
    int _port = 0;
    std::thread _thread;
    std::mutex _mutex;
    std::vector<std::string> _jobs;
};

// A print server of the test's own, its configuration, spool and logs under `root`; stopped
// when the object goes (and with the test program, should that be killed).
class PrintServer {
public:
    // Waits up to `seconds` for the server to answer; Running() says whether it did.
    explicit PrintServer(const std::string& root, double seconds = 60)
        : _root(root), _port(FreeLoopbackPort()), _host("127.0.0.1:" + std::to_string(_port)) {
        // The server's helpers may run as another user: they must reach its folders.
        std::filesystem::create_directories(root);
        chmod(root.c_str(), 0755);
        for (const char* folder : {"spool", "cache", "state", "log", "tmp"})
            std::filesystem::create_directories(root + "/" + folder);
        const std::string conf = root + "/cupsd.conf", files = root + "/cups-files.conf";
        std::ofstream(conf) << "Listen " << _host << "\nLogLevel warn\n"
                            << "<Location />\n Order allow,deny\n Allow all\n</Location>\n"
                            << "<Location /admin>\n Order allow,deny\n Allow all\n</Location>\n"
                            << "<Policy default>\n <Limit All>\n  Order deny,allow\n "
                               "</Limit>\n</Policy>\n";
        std::ofstream(files) << "ServerRoot " << root << "\nRequestRoot " << root
                             << "/spool\nCacheDir " << root << "/cache\nStateDir " << root
                             << "/state\nTempDir " << root << "/tmp\nAccessLog " << root
                             << "/log/access_log\nErrorLog " << root << "/log/error_log\nPageLog "
                             << root << "/log/page_log\n";
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
                  nullptr);
            _exit(127);
        }
        _running = _pid > 0 &&
                   wait_until(
                       [&] {
                           return RunOutput("lpstat -h " + _host + " -r 2>&1").find("is running") !=
                                  std::string::npos;
                       },
                       seconds);
    }
    ~PrintServer() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    bool Running() const { return _running; }
    // The server's address for the print clients ("127.0.0.1:<port>").
    const std::string& Host() const { return _host; }
    // Adds an enabled queue `name` whose device is a raw socket on loopback `port`; lpadmin's
    // answer (empty when all went well).
    std::string AddSocketQueue(const std::string& name, int port) const {
        return RunOutput("lpadmin -h " + _host + " -p " + name +
                         " -v socket://127.0.0.1:" + std::to_string(port) + " -E 2>&1");
    }
    std::string SetDefault(const std::string& name) const {
        return RunOutput("lpadmin -h " + _host + " -d " + name + " 2>&1");
    }
    // The server's error log, for a failure's message.
    std::string ErrorLog() const {
        std::ifstream in(_root + "/log/error_log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string _root;
    int _port;
    std::string _host;
    pid_t _pid = -1;
    bool _running = false;
};

} // namespace test_support
