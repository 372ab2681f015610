#include <rizedodiza/message.h>
#include <rizedodiza/smtp.h>

#include <cctype>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace Vudaviz {

namespace {

const int kHostNameLength = 100;

bool is_success(int code) {
    return code >= 200 && code <= 299;
}

// The addresses of an address header: split at commas outside quotes and angle brackets,
// trimmed, each reduced to its "<...>" part when it has one; empty pieces are dropped.
void collect_addresses(const char* header, std::vector<std::string>& out) {
    std::vector<std::string> pieces(1);
    bool quoted = false;
    int angle = 0;
    for (const char* c = header; *c; ++c) {
        if (*c == '"')
            quoted = !quoted;
        else if (!quoted && *c == '<')
            ++angle;
        else if (!quoted && *c == '>' && angle > 0)
            --angle;
        if (*c == ',' && !quoted && angle == 0)
            pieces.emplace_back();
        else
            pieces.back() += *c;
    }
    for (std::string& piece : pieces) {
        const size_t first = piece.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            continue;
        const size_t last = piece.find_last_not_of(" \t\r\n");
        std::string address = piece.substr(first, last - first + 1);
        const size_t open = address.find('<');
        const size_t close = address.find('>', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && close != std::string::npos)
            address = address.substr(open, close - open + 1);
        out.push_back(address);
    }
}

} // namespace

bool SMTPAccumulator::need_more_data() {
    if (_count < 2 || _buffer[_count - 2] != '\r' || _buffer[_count - 1] != '\n')
        return true;
    // A multi-line reply continues while its last line reads "ddd-".
    int start = _count - 2;
    while (start > 0 && _buffer[start - 1] != '\n')
        --start;
    const char* line = _buffer.get() + start;
    const bool continued = _count - 2 - start >= 4 &&
                           std::isdigit(static_cast<unsigned char>(line[0])) &&
                           std::isdigit(static_cast<unsigned char>(line[1])) &&
                           std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == '-';
    return continued;
}

Smtp::Smtp() : _connected(false), _port(25) {}

Smtp::~Smtp() = default;

int Smtp::set_server(const char* server) {
    _server = server ? server : "";
    return 0;
}

int Smtp::set_port(int port) {
    _port = port;
    return 0;
}

int Smtp::set_ID(const char* user, const char* password) {
    _user = user ? user : "";
    _password = password ? password : "";
    return 0;
}

void Smtp::set_read_timeout(int milliseconds) {
    _socket.setReadTimeout(milliseconds);
}

void Smtp::close_connection() {
    _socket.disconnect();
    _connected = false;
}

int Smtp::connect() {
    _socket.connect(_server.c_str(), _port);
    if (!_socket.isConnected()) {
        _socket.disconnect();
        return 1;
    }
    _connected = true;
    std::string greeting;
    if (read_response(greeting) != 0 || !is_success(get_result_code(greeting))) {
        close_connection();
        return 1;
    }
    char host[kHostNameLength + 1] = {};
    if (gethostname(host, kHostNameLength) != 0)
        std::strcpy(host, "localhost");
    _local_host = host;
    if (!is_success(send_command(("EHLO " + _local_host).c_str(), true)) &&
        !is_success(send_command(("HELO " + _local_host).c_str(), true))) {
        // The server will take no mail over this connection.
        disconnect();
        return 1;
    }
    return 0;
}

int Smtp::disconnect() {
    if (_connected) {
        send_command("QUIT", true);
        _connected = false;
    }
    return _socket.disconnect();
}

int Smtp::send_message(Message& message) {
    if (!*message.get_header("Date"))
        message.set_current_date();
    // A connection the server has dropped since, or is about to drop (an idle connection that
    // has something to read holds its end or a closing notice), is opened again.
    if (_connected && (!_socket.isConnected() || _socket.hasData()))
        close_connection();
    const bool was_connected = _connected;
    if (!was_connected && connect() != 0)
        return 1;
    if (sendFrom(message) != 0 || sendTo(message) != 0 || sendBulk(message) != 0) {
        if (!was_connected)
            disconnect();
        return 1;
    }
    return was_connected ? 0 : disconnect();
}

void Smtp::interrupt() {
    _socket.interrupt();
}

void Smtp::reset() {
    _socket.reset();
}

int Smtp::send_command(const char* command, bool want_reply) {
    if (!command || !_socket.isConnected())
        return 1;
    const std::string line = std::string(command) + "\r\n";
    if (_socket.send(line.data(), static_cast<int>(line.size())) != AsyncTCPSocket::SEND_DONE) {
        close_connection();
        return want_reply ? -1 : 1;
    }
    if (!want_reply)
        return 0;
    std::string reply;
    if (read_response(reply) != 0)
        return -1;
    return get_result_code(reply);
}

int Smtp::read_response(std::string& reply) {
    if (!_socket.isConnected())
        return 1;
    SMTPAccumulator accumulator;
    if (_socket.receive(&accumulator) != 0) {
        // Whatever is left of the reply would be taken for the next one.
        close_connection();
        return 1;
    }
    reply = accumulator.getData();
    return 0;
}

int Smtp::get_result_code(std::string& reply) {
    size_t start = 0;
    while (start < reply.size()) {
        if (start + 3 <= reply.size() && std::isdigit(static_cast<unsigned char>(reply[start])) &&
            std::isdigit(static_cast<unsigned char>(reply[start + 1])) &&
            std::isdigit(static_cast<unsigned char>(reply[start + 2])))
            return (reply[start] - '0') * 100 + (reply[start + 1] - '0') * 10 +
                   (reply[start + 2] - '0');
        const size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return -1;
}

int Smtp::sendFrom(Message& message) {
    std::string sender = message.get_header("From");
    const size_t open = sender.find('<');
    const size_t close = sender.find('>');
    if (open != std::string::npos && close != std::string::npos && open < close)
        sender = sender.substr(open, close - open + 1);
    if (is_success(send_command(("MAIL FROM: " + sender).c_str(), true)))
        return 0;
    send_command("RSET", true);
    return 1;
}

int Smtp::sendTo(Message& message) {
    std::vector<std::string> recipients;
    for (const char* header : {"To", "CC", "BCC"})
        collect_addresses(message.get_header(header), recipients);
    if (recipients.empty())
        return 1;
    for (const std::string& recipient : recipients) {
        if (!is_success(send_command(("RCPT TO: " + recipient).c_str(), true))) {
            send_command("RSET", true);
            return 1;
        }
    }
    return 0;
}

int Smtp::sendBulk(Message& message) {
    TCPAccumulator text;
    message.write_headers_text(text, true);
    text.receive("\r\n", 2);
    message.write_body_text(text, true);
    message.write_subparts_text(text, true);
    // The end mark is a line holding one dot; a message ending in a line break needs only
    // the dot line, or an empty line would be added to it.
    const int count = text.get_count();
    const bool line_ended = count >= 2 && std::memcmp(text.getData() + count - 2, "\r\n", 2) == 0;
    text.receive(line_ended ? ".\r\n" : "\r\n.\r\n");

    const int code = send_command("DATA", true);
    if (code < 200 || code > 399)
        return 1;
    if (_socket.send(text.getData(), text.get_count()) != AsyncTCPSocket::SEND_DONE) {
        close_connection();
        return 1;
    }
    std::string reply;
    if (read_response(reply) == 0 && is_success(get_result_code(reply)))
        return 0;
    send_command("RSET", true);
    return 1;
}

int Smtp::auth_login() {
    return 1;
}

int Smtp::plain_login() {
    return 1;
}

int Smtp::checkRecip() {
    return 0;
}

} // namespace Vudaviz
