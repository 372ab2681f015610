#pragma once

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vudaviz {

class TCPAccumulator;

// Compares after tolower, up to the shorter length; then the longer text is greater. A null
// text counts as empty. Returns -1, 0 or 1.
RIZEDODIZA_API int compare_no_case(const char* a, const char* b);
RIZEDODIZA_API int compare_no_case(const std::string& a, const std::string& b);

// The message date text of a moment, in local time, as in "Tue, 5 Mar 2024 09:07:03 +0900".
RIZEDODIZA_API std::string format_date(time_t when);

// One part of an e-mail message: headers, a body and owned sub-parts. Understands one level of
// "multipart/mixed" with a quoted boundary; attachments are written in base64.
class RIZEDODIZA_API MessagePart {
public:
    MessagePart();
    MessagePart(const MessagePart& other);
    MessagePart& operator=(const MessagePart& other);
    virtual ~MessagePart();

    // Names are matched in any letter case.
    void set_header(const char* name, const char* value);
    // The value, or an empty text when the header is absent (never null).
    const char* get_header(const char* name) const;
    void set_body_part(const char* text);
    const char* get_body() const;
    void add_raw_body_part(const char* text);
    // False, with nothing changed, when the file cannot be read or the part is interrupted.
    bool add_attachment(const char* path, bool inline_attachment, const char* content_type);
    int get_body_part_count() const;
    MessagePart* get_body_part(unsigned index);

    // The quoted boundary named in "Content-Type", or null.
    const char* get_boundary_string();
    const char* get_or_create_boundary_string();
    void set_current_date();

    void write_headers_text(TCPAccumulator& out, bool for_smtp);
    void write_separator_text(TCPAccumulator& out, bool closing);
    void write_body_text(TCPAccumulator& out, bool for_smtp);
    void write_subparts_text(TCPAccumulator& out, bool for_smtp);
    void write_raw_text(TCPAccumulator& out, bool for_smtp);
    void parse_raw_text(std::string& text);

    void interrupt();
    void reset();

protected:
    struct NameOrder {
        // Descending, ignoring case: headers are written in reverse alphabetical order.
        bool operator()(const std::string& a, const std::string& b) const {
            return compare_no_case(a, b) > 0;
        }
    };
    using HeaderMap = std::map<std::string, std::string, NameOrder>;

    void append_part(std::unique_ptr<MessagePart> part);
    void make_multipart();

    std::atomic<bool> _interrupted;
    bool _multipart;
    HeaderMap _headers;
    std::vector<std::unique_ptr<MessagePart>> _parts;
    std::string _body;
    std::string _boundary;
};

class RIZEDODIZA_API Message : public MessagePart {
public:
    Message();

    void mark_new() { _new = true; }
    void mark_read() { _new = false; }
    bool is_new() const { return _new; }
    // Every non-empty one of the filter's "From", "To", "CC", "Subject", "Date" and "UID" values
    // occurs in this message's value of the same header. False for a null filter.
    bool matches(Message* filter) const;

private:
    bool _new;
};

} // namespace Vudaviz
