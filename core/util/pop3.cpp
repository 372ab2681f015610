#include <rizedodiza/md5.h>
#include <rizedodiza/message.h>
#include <rizedodiza/pop3.h>

#include <crvbase/vizi_snprintf.h>

#include <cstdlib>
#include <cstring>

namespace Vudaviz {

namespace {

const char kEnd[] = "\r\n.\r\n";
const int kEndLength = 5;

bool starts_ok(const std::string& reply) {
    return reply.compare(0, 3, "+OK") == 0;
}

// A line that starts with a dot was sent with a second one, so the end mark stays unique.
std::string remove_dot_stuffing(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool line_start = true;
    for (const char c : text) {
        if (!(line_start && c == '.'))
            out += c;
        line_start = c == '\n';
    }
    return out;
}

} // namespace

// ---- Pop3Accumulator

Pop3Accumulator::Pop3Accumulator(bool multi_line) : _multi_line(multi_line) {}

bool Pop3Accumulator::need_more_data() {
    if (_count == 0)
        return true;
    const bool line_ended =
        _count >= 2 && _buffer[_count - 2] == '\r' && _buffer[_count - 1] == '\n';
    if (line_ended && (!_multi_line || std::strncmp(_buffer.get(), "-ERR", 4) == 0))
        return false;
    if (!_multi_line)
        return true;
    return !(_count >= kEndLength &&
             std::memcmp(_buffer.get() + _count - kEndLength, kEnd, kEndLength) == 0);
}

// ---- Pop3

Pop3::Pop3() : _connected(false), _port(110) {}

Pop3::~Pop3() = default;

int Pop3::set_server(const char* server) {
    _server = server ? server : "";
    return 0;
}

int Pop3::set_port(int port) {
    _port = port;
    return 0;
}

int Pop3::set_ID(const char* user, const char* password) {
    _user = user ? user : "";
    _password = password ? password : "";
    return 0;
}

void Pop3::set_read_timeout(int milliseconds) {
    _socket.setReadTimeout(milliseconds);
}

void Pop3::close_connection() {
    _socket.disconnect();
    _connected = false;
}

int Pop3::connect() {
    if (_socket.connect(_server.c_str(), _port) != 0) {
        _socket.disconnect();
        return 1;
    }
    _connected = true;
    if (parse_greeting() != 0) {
        close_connection();
        return 1;
    }
    // A server that offers APOP in its greeting may still refuse it (it may keep no password
    // that APOP could be checked against); USER/PASS is then tried, as without a time stamp.
    if (auth_login() != 0 && plain_login() != 0) {
        disconnect();
        return 1;
    }
    // The server numbers messages afresh in every session: the lists of an earlier one
    // would address the wrong messages.
    _identifiers.clear();
    _numbers.clear();
    return 0;
}

int Pop3::disconnect() {
    if (_connected)
        send_command("QUIT", true);
    _connected = false;
    return _socket.disconnect();
}

int Pop3::parse_greeting() {
    std::string reply;
    if (read_response(reply, true) != 0 || !starts_ok(reply))
        return 1;
    // A time stamp is good for its own session only.
    _time_stamp.clear();
    const size_t open = reply.find('<');
    const size_t close = open == std::string::npos ? open : reply.find('>', open);
    if (close != std::string::npos)
        _time_stamp = reply.substr(open, close - open + 1);
    return 0;
}

int Pop3::auth_login() {
    if (_time_stamp.empty())
        return 1;
    const std::string command = "APOP " + _user + " " + apop_digest(_time_stamp, _password);
    return send_command(command.c_str(), true);
}

int Pop3::plain_login() {
    if (send_command(("USER " + _user).c_str(), true) != 0)
        return 1;
    return send_command(("PASS " + _password).c_str(), true);
}

int Pop3::send_command(const char* command, bool want_reply) {
    if (!command || !_socket.isConnected())
        return 1;
    const std::string line = std::string(command) + "\r\n";
    if (_socket.send(line.data(), static_cast<int>(line.size())) != AsyncTCPSocket::SEND_DONE) {
        close_connection();
        return 1;
    }
    if (!want_reply)
        return 0;
    std::string reply;
    if (read_response(reply, true) != 0)
        return 1;
    return get_result_code(reply);
}

int Pop3::read_response(std::string& reply, bool single_line) {
    if (!_socket.isConnected())
        return 1;
    Pop3Accumulator accumulator(!single_line);
    if (_socket.receive(&accumulator) != 0) {
        // Whatever is left of the reply would be taken for the next one.
        close_connection();
        return 1;
    }
    reply = accumulator.getData();
    return 0;
}

int Pop3::get_result_code(std::string& reply) {
    // Only the status indicator counts; "+OK" elsewhere in a line is text.
    return starts_ok(reply) ? 0 : 1;
}

unsigned int Pop3::get_message_count() {
    unsigned int count = 0;
    unsigned int size = 0;
    if (stat(count, size) != 0)
        return 0;
    if (count != _identifiers.size())
        get_uids();
    return count;
}

int Pop3::stat(unsigned int& count, unsigned int& size) {
    std::string reply;
    if (send_command("STAT", false) != 0 || read_response(reply, true) != 0 || !starts_ok(reply))
        return 1;
    const size_t first = reply.find(' ');
    if (first == std::string::npos)
        return 1;
    const char* text = reply.c_str() + first + 1;
    char* end = nullptr;
    count = static_cast<unsigned int>(std::strtoul(text, &end, 10));
    size = static_cast<unsigned int>(std::strtoul(end, nullptr, 10));
    return end == text ? 1 : 0;
}

int Pop3::get_uids() {
    std::string reply;
    if (send_command("UIDL", false) != 0 || read_response(reply, false) != 0 || !starts_ok(reply))
        return 1;
    _identifiers.clear();
    _numbers.clear();
    size_t position = reply.find("\r\n");
    while (position != std::string::npos) {
        position += 2;
        const size_t end = reply.find("\r\n", position);
        if (end == std::string::npos)
            break;
        const std::string line = reply.substr(position, end - position);
        if (line == ".")
            break;
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            _numbers.push_back(static_cast<unsigned int>(std::strtoul(line.c_str(), nullptr, 10)));
            _identifiers.push_back(line.substr(space + 1));
        }
        position = end;
    }
    return 0;
}

int Pop3::get_message(unsigned int index, Message& message, bool headers_only) {
    if (index >= _numbers.size())
        return 1;
    char command[64];
    if (headers_only)
        vizi_snprintf(command, sizeof command, "TOP %u 0", _numbers[index]);
    else
        vizi_snprintf(command, sizeof command, "RETR %u", _numbers[index]);
    std::string reply;
    if (send_command(command, false) != 0 || read_response(reply, false) != 0 || reply.empty() ||
        !starts_ok(reply))
        return 1;
    const size_t start = reply.find("\r\n");
    if (start == std::string::npos || reply.size() < start + kEndLength)
        return 1;
    // From the first line's end to the end mark; the end mark's first line break is the
    // message's last, so an empty message is "+OK\r\n.\r\n".
    const size_t end = reply.size() - kEndLength;
    std::string text = remove_dot_stuffing(reply.substr(start, end > start ? end - start : 0));
    message.parse_raw_text(text);
    message.set_header("UID", _identifiers[index].c_str());
    return 0;
}

const char* Pop3::get_message_uid(unsigned int index) {
    return index < _identifiers.size() ? _identifiers[index].c_str() : nullptr;
}

size_t Pop3::find_listed(const std::string& uid) {
    for (size_t i = 0; i < _identifiers.size(); ++i)
        if (_identifiers[i] == uid)
            return i;
    return std::string::npos;
}

int Pop3::delete_entry(size_t position, bool keep_lists) {
    char command[64];
    vizi_snprintf(command, sizeof command, "DELE %u", _numbers[position]);
    if (send_command(command, true) != 0)
        return 1;
    if (!keep_lists) {
        _identifiers.erase(_identifiers.begin() + static_cast<long>(position));
        _numbers.erase(_numbers.begin() + static_cast<long>(position));
    }
    return 0;
}

int Pop3::delete_message(unsigned int index, bool keep_lists) {
    if (index >= _identifiers.size())
        return 1;
    // The message the caller meant is the one it saw at index, wherever the refreshed list
    // now puts it: the server's numbers hold for one session only.
    const std::string wanted = _identifiers[index];
    if (get_uids() != 0)
        return 1;
    const size_t position = find_listed(wanted);
    return position == std::string::npos ? 1 : delete_entry(position, keep_lists);
}

int Pop3::delete_messages_by_uid(const std::vector<std::string>& uids) {
    if (get_uids() != 0)
        return 1;
    int result = 0;
    for (const std::string& uid : uids) {
        const size_t position = find_listed(uid);
        if (position != std::string::npos)
            result |= delete_entry(position, false);
    }
    return result;
}

int Pop3::delete_all_messages_from_server() {
    if (get_uids() != 0)
        return 1;
    int result = 0;
    for (size_t i = _numbers.size(); i-- > 0;)
        result |= delete_entry(i, true);
    return result;
}

void Pop3::interrupt() {
    _socket.interrupt();
}

void Pop3::reset() {
    _socket.reset();
}

} // namespace Vudaviz
