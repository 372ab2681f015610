#include <rizedodiza/base64.h>
#include <rizedodiza/message.h>
#include <rizedodiza/tcp_socket.h>

#include <crvbase/vizi_snprintf.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>

namespace Vudaviz {

namespace {

const char kCRLF[] = "\r\n";
const char kEmpty[] = "";
const int kAttachmentPiece = 60; // bytes per base64 line of 80 characters

bool ends_line(TCPAccumulator& out) {
    const int count = out.get_count();
    return count == 0 || out.getData()[count - 1] == '\n';
}

// Appends text; for SMTP a dot that starts a line is doubled, so that no line of the message
// can end the transfer early.
void append_text(TCPAccumulator& out, const std::string& text, bool for_smtp) {
    if (text.empty())
        return;
    if (!for_smtp) {
        out.receive(text.data(), static_cast<int>(text.size()));
        return;
    }
    std::string stuffed;
    stuffed.reserve(text.size() + 16);
    bool line_start = ends_line(out);
    for (const char c : text) {
        if (line_start && c == '.')
            stuffed += '.';
        stuffed += c;
        line_start = c == '\n';
    }
    out.receive(stuffed.data(), static_cast<int>(stuffed.size()));
}

// A header parameter value, quoted when it holds anything but plain characters.
std::string parameter_value(const std::string& value, bool always_quote) {
    static const char kSpecials[] = "()<>@,;:\\\"/[]?= \t";
    bool plain = !value.empty();
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '\r' || c == '\n')
            continue; // a line break would end the header
        if (std::strchr(kSpecials, c) || static_cast<unsigned char>(c) < 0x20)
            plain = false;
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return plain && !always_quote ? value : quoted;
}

std::string make_boundary() {
    // Time, a per-process random word and a counter: no two messages share a boundary.
    static std::atomic<unsigned long> counter{0};
    static const unsigned int process_word = std::random_device{}();
    char text[128];
    vizi_snprintf(text, sizeof text, "====>>>>>>>>>message-boundary-%lX-%08X-%lX<<<<<<<<====",
                  static_cast<unsigned long>(std::time(nullptr)), process_word, ++counter);
    return text;
}

} // namespace

int compare_no_case(const char* a, const char* b) {
    if (!a)
        a = kEmpty;
    if (!b)
        b = kEmpty;
    for (;; ++a, ++b) {
        if (!*a || !*b)
            return *a ? 1 : *b ? -1 : 0;
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca > cb ? 1 : -1;
    }
}

int compare_no_case(const std::string& a, const std::string& b) {
    return compare_no_case(a.c_str(), b.c_str());
}

std::string format_date(time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local {};
    localtime_r(&when, &local);
    // The zone's full offset, minutes included (zones such as +0530 exist).
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    vizi_snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

// ---- MessagePart

MessagePart::MessagePart() : _interrupted(false), _multipart(false) {}

MessagePart::MessagePart(const MessagePart& other)
    : _interrupted(other._interrupted.load()), _multipart(other._multipart),
      _headers(other._headers), _body(other._body), _boundary(other._boundary) {
    // Sub-parts are duplicated: each part owns its own.
    for (const auto& part : other._parts)
        _parts.push_back(std::make_unique<MessagePart>(*part));
}

MessagePart& MessagePart::operator=(const MessagePart& other) {
    if (this != &other) {
        MessagePart copy(other);
        _interrupted = copy._interrupted.load();
        _multipart = copy._multipart;
        _headers.swap(copy._headers);
        _parts.swap(copy._parts);
        _body.swap(copy._body);
        _boundary.swap(copy._boundary);
    }
    return *this;
}

MessagePart::~MessagePart() = default;

void MessagePart::set_header(const char* name, const char* value) {
    if (!name)
        return;
    _headers[name] = value ? value : "";
}

const char* MessagePart::get_header(const char* name) const {
    // Looking a header up never adds it: it would be written out empty.
    const auto found = _headers.find(name ? name : kEmpty);
    return found == _headers.end() ? kEmpty : found->second.c_str();
}

void MessagePart::set_body_part(const char* text) {
    if (!_multipart)
        set_header("Content-Type", "text/plain");
    _body = text ? text : "";
}

const char* MessagePart::get_body() const {
    return _body.c_str();
}

void MessagePart::make_multipart() {
    set_header("Content-Type", "multipart/mixed");
    _multipart = true;
    get_or_create_boundary_string();
}

void MessagePart::append_part(std::unique_ptr<MessagePart> part) {
    _parts.push_back(std::move(part));
}

void MessagePart::add_raw_body_part(const char* text) {
    auto part = std::make_unique<MessagePart>();
    part->_body = text ? text : "";
    append_part(std::move(part));
    if (_parts.size() > 1)
        make_multipart();
}

bool MessagePart::add_attachment(const char* path, bool inline_attachment,
                                 const char* content_type) {
    if (!path)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    const std::string name = last ? last + 1 : path;

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return false;

    auto part = std::make_unique<MessagePart>();
    part->set_header("Content-Type", (std::string(content_type ? content_type : "") +
                                      "; name=" + parameter_value(name, true))
                                         .c_str());
    part->set_header("Content-Transfer-Encoding", "base64");
    part->set_header("Content-Disposition",
                     (std::string(inline_attachment ? "inline" : "attachment") +
                      "; filename=" + parameter_value(name, false))
                         .c_str());

    Base64 codec;
    unsigned char piece[kAttachmentPiece];
    unsigned char line[kAttachmentPiece * 4 / 3 + 4];
    std::string text;
    for (;;) {
        if (_interrupted)
            return false;
        const size_t got = std::fread(piece, 1, kAttachmentPiece, file.get());
        if (got < static_cast<size_t>(kAttachmentPiece) && std::ferror(file.get()))
            return false;
        const int length = codec.encode(piece, static_cast<int>(got), line);
        text.append(reinterpret_cast<const char*>(line), static_cast<size_t>(length));
        text += kCRLF;
        if (got < static_cast<size_t>(kAttachmentPiece))
            break;
    }
    part->_body = std::move(text);
    append_part(std::move(part));
    make_multipart();
    return true;
}

int MessagePart::get_body_part_count() const {
    return static_cast<int>(_parts.size());
}

MessagePart* MessagePart::get_body_part(unsigned index) {
    return index < _parts.size() ? _parts[index].get() : nullptr;
}

const char* MessagePart::get_boundary_string() {
    static const char kKey[] = "boundary=\"";
    const std::string type = get_header("Content-Type");
    const size_t start = type.find(kKey);
    if (start == std::string::npos)
        return nullptr;
    const size_t first = start + sizeof kKey - 1;
    const size_t end = type.find('"', first);
    if (end == std::string::npos)
        return nullptr;
    _boundary = type.substr(first, end - first);
    return _boundary.c_str();
}

const char* MessagePart::get_or_create_boundary_string() {
    const char* existing = get_boundary_string();
    if (existing && *existing)
        return existing;
    _boundary = make_boundary();
    set_header("Content-Type", ("multipart/mixed; boundary=\"" + _boundary + "\"").c_str());
    set_header("MIME-Version", "1.0");
    return _boundary.c_str();
}

void MessagePart::set_current_date() {
    set_header("Date", format_date(std::time(nullptr)).c_str());
}

void MessagePart::write_headers_text(TCPAccumulator& out, bool for_smtp) {
    for (const auto& [name, value] : _headers) {
        // Blind copies must not reveal themselves to the other recipients, however spelt.
        if (for_smtp && compare_no_case(name, "BCC") == 0)
            continue;
        std::string line = name;
        line.append(": ").append(value).append(kCRLF);
        append_text(out, line, for_smtp);
    }
}

void MessagePart::write_separator_text(TCPAccumulator& out, bool closing) {
    if (!_multipart && _parts.size() < 2)
        return;
    // The delimiter must start a line even after a part whose text does not end with one.
    if (!ends_line(out))
        out.receive(kCRLF, 2);
    const std::string line =
        std::string("--") + get_or_create_boundary_string() + (closing ? "--" : "") + kCRLF;
    out.receive(line.data(), static_cast<int>(line.size()));
}

void MessagePart::write_body_text(TCPAccumulator& out, bool for_smtp) {
    if (!_parts.empty()) {
        write_separator_text(out, false);
        out.receive(kCRLF, 2);
    }
    append_text(out, _body, for_smtp);
    if (!_parts.empty())
        out.receive(kCRLF, 2);
}

void MessagePart::write_subparts_text(TCPAccumulator& out, bool for_smtp) {
    if (_parts.empty())
        return;
    for (const auto& part : _parts) {
        write_separator_text(out, false);
        part->write_raw_text(out, for_smtp);
    }
    write_separator_text(out, true);
}

void MessagePart::write_raw_text(TCPAccumulator& out, bool for_smtp) {
    write_headers_text(out, for_smtp);
    out.receive(kCRLF, 2);
    write_body_text(out, for_smtp);
    write_subparts_text(out, for_smtp);
}

void MessagePart::parse_raw_text(std::string& text) {
    const size_t header_end = text.find("\r\n\r\n");
    const size_t body_start = header_end == std::string::npos ? text.size() : header_end + 4;

    size_t position = text.find_first_not_of(" \t\r\n");
    std::string previous; // the header that a folded line continues
    while (position != std::string::npos && position < body_start) {
        const size_t end = text.find(kCRLF, position);
        if (end == std::string::npos || end >= body_start)
            break;
        const std::string line = text.substr(position, end - position);
        position = end + 2;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (!previous.empty())
                _headers[previous] += line;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            previous.clear();
            continue;
        }
        // The value starts after the colon and any blanks: a header written without the
        // customary space keeps its first character.
        size_t value = colon + 1;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
            ++value;
        previous = line.substr(0, colon);
        set_header(previous.c_str(), line.c_str() + value);
    }

    const std::string body = text.substr(body_start);
    const char* boundary = get_boundary_string();
    if (boundary && *boundary) {
        // Delimiters are "--" and the boundary at the start of a line.
        const std::string delimiter = std::string("--") + boundary;
        auto find_delimiter = [&](size_t from) {
            for (size_t at = body.find(delimiter, from); at != std::string::npos;
                 at = body.find(delimiter, at + 1))
                if (at == 0 || body[at - 1] == '\n')
                    return at;
            return std::string::npos;
        };
        size_t at = find_delimiter(0);
        if (at != std::string::npos) {
            // The parts are kept under the message's own Content-Type and boundary.
            _multipart = true;
            for (;;) {
                const size_t start = at + delimiter.size();
                if (body.compare(start, 2, "--") == 0)
                    break; // the closing delimiter; what follows is not content
                const size_t next = find_delimiter(start);
                auto part = std::make_unique<MessagePart>();
                // A message cut short keeps its last, unclosed part.
                part->_body = body.substr(start, next == std::string::npos ? std::string::npos
                                                                           : next - start);
                append_part(std::move(part));
                if (next == std::string::npos)
                    break;
                at = next;
            }
            return;
        }
    }
    add_raw_body_part(body.c_str());
}

void MessagePart::interrupt() {
    _interrupted = true;
    for (const auto& part : _parts)
        part->interrupt();
}

void MessagePart::reset() {
    _interrupted = false;
    for (const auto& part : _parts)
        part->reset();
}

// ---- Message

Message::Message() : _new(false) {}

bool Message::matches(Message* filter) const {
    if (!filter)
        return false;
    static const char* const kNames[] = {"From", "To", "CC", "Subject", "Date", "UID"};
    for (const char* name : kNames) {
        const char* wanted = filter->get_header(name);
        if (*wanted && !std::strstr(get_header(name), wanted))
            return false;
    }
    return true;
}

} // namespace Vudaviz
