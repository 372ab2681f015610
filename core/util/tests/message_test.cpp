#include "../../base/tests/run_output.h"
#include "mail_test_support.h"

#include <rizedodiza/base64.h>
#include <rizedodiza/message.h>
#include <rizedodiza/tcp_socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Vudaviz {
namespace {

using ::testing::HasSubstr;
using testing::TemporaryFolder;

std::string written(MessagePart& part, bool for_smtp) {
    TCPAccumulator out;
    part.write_raw_text(out, for_smtp);
    return out.getData() ? out.getData() : "";
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

using test_support::RunOutput;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes)
        text += std::string{digits[c >> 4], digits[c & 15]};
    return text;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line)
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    return out;
}

std::string binary_sample(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes += static_cast<char>((i * 7 + i / 13) & 0xff);
    return bytes;
}

TEST(CompareNoCase, OrdersIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const std::vector<Case> cases = {
        {"abc", "ABD", -1}, {"", "a", -1},    {"abc", "ABC", 0},  {"b", "A", 1},
        {"abc", "ab", 1},   {nullptr, "", 0}, {nullptr, "x", -1}, {"Subject", "subject", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(compare_no_case(c.a, c.b), c.result) << (c.a ? c.a : "null") << " " << c.b;
        EXPECT_EQ(compare_no_case(c.b, c.a), -c.result);
    }
}

TEST(MessagePart, HeadersAreCaseInsensitiveAndReadingAddsNone) {
    Message message;
    message.set_header("Subject", "first");
    message.set_header("SUBJECT", "second");
    EXPECT_STREQ(message.get_header("subject"), "second");
    message.set_header("To", "to@example.org");
    message.set_header("Date", "today");
    message.set_header("From", "from@example.org");
    message.set_header("Content-Type", "text/plain");
    EXPECT_STREQ(message.get_header("X-Absent"), "");
    EXPECT_STREQ(message.get_header(nullptr), "");
    EXPECT_EQ(written(message, false), "To: to@example.org\r\n"
                                       "Subject: second\r\n"
                                       "From: from@example.org\r\n"
                                       "Date: today\r\n"
                                       "Content-Type: text/plain\r\n"
                                       "\r\n")
        << "reverse alphabetical order; a header only read is not written";
}

TEST(MessagePart, DateTextKeepsTheZoneMinutes) {
    const char* old_zone = std::getenv("TZ");
    const std::string saved = old_zone ? old_zone : "";
    struct Case {
        const char* zone;
        const char* text;
    };
    // 2024-03-05 00:07:03 UTC.
    const time_t when = 1709597223;
    for (const Case& c : {Case{"JST-9", "Tue, 5 Mar 2024 09:07:03 +0900"},
                          Case{"IST-5:30", "Tue, 5 Mar 2024 05:37:03 +0530"},
                          Case{"NST3:30", "Mon, 4 Mar 2024 20:37:03 -0330"},
                          Case{"UTC0", "Tue, 5 Mar 2024 00:07:03 +0000"}}) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(format_date(when), c.text) << c.zone;
    }
    if (old_zone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    Message message;
    message.set_current_date();
    EXPECT_EQ(std::string(message.get_header("Date")).size(),
              format_date(std::time(nullptr)).size());
}

TEST(MessagePart, BodyWithAttachmentLayoutAndSmtpForm) {
    TemporaryFolder folder;
    const std::string path = folder.path() + "/page.bin";
    write_file(path, binary_sample(120));
    Message message;
    message.set_header("From", "a@example.org");
    message.set_header("Bcc", "hidden@example.org");
    message.set_body_part(".first line\r\nsecond\r\n.third\n.fourth");
    ASSERT_TRUE(message.add_attachment(path.c_str(), false, "application/octet-stream"));
    const std::string boundary = message.get_boundary_string();
    EXPECT_THAT(message.get_header("Content-Type"),
                ::testing::StrEq("multipart/mixed; boundary=\"" + boundary + "\""));
    EXPECT_STREQ(message.get_header("MIME-Version"), "1.0");
    ASSERT_EQ(message.get_body_part_count(), 1);
    EXPECT_EQ(message.get_body_part(1), nullptr);

    const std::string lines = message.get_body_part(0)->get_body();
    std::vector<std::string> base64_lines;
    for (size_t at = 0; at < lines.size();) {
        const size_t end = lines.find("\r\n", at);
        base64_lines.push_back(lines.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(base64_lines.size(), 3u);
    EXPECT_EQ(base64_lines[0].size(), 80u);
    EXPECT_EQ(base64_lines[1].size(), 80u);
    EXPECT_EQ(base64_lines[2], "") << "a size that is a multiple of 60 adds one empty line";

    const std::string plain = written(message, false);
    const std::string expected_start = "MIME-Version: 1.0\r\nFrom: a@example.org\r\n"
                                       "Content-Type: multipart/mixed; boundary=\"" +
                                       boundary + "\"\r\nBcc: hidden@example.org\r\n\r\n--" +
                                       boundary + "\r\n\r\n.first line\r\n";
    EXPECT_EQ(plain.substr(0, expected_start.size()), expected_start);
    EXPECT_THAT(plain, HasSubstr(".fourth\r\n--" + boundary +
                                 "\r\nContent-Type: application/octet-stream; name=\"page.bin\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=page.bin\r\n\r\n" +
                                 base64_lines[0] + "\r\n"));
    EXPECT_THAT(plain, ::testing::EndsWith("\r\n\r\n--" + boundary + "--\r\n"));

    const std::string smtp = written(message, true);
    EXPECT_EQ(smtp.find("Bcc:"), std::string::npos) << "a blind copy spelt Bcc stays hidden";
    EXPECT_THAT(smtp, HasSubstr("\r\n\r\n..first line\r\nsecond\r\n..third\n..fourth\r\n"))
        << "every line that starts with a dot gets a second one, the first line too";
}

TEST(MessagePart, AttachmentFailuresChangeNothing) {
    TemporaryFolder folder;
    Message message;
    message.set_body_part("text");
    EXPECT_FALSE(message.add_attachment((folder.path() + "/missing").c_str(), true, "text/plain"));
    EXPECT_EQ(message.get_body_part_count(), 0);
    EXPECT_STREQ(message.get_header("Content-Type"), "text/plain");

    const std::string path = folder.path() + "/note \"a\";b.txt";
    write_file(path, "x");
    message.interrupt();
    EXPECT_FALSE(message.add_attachment(path.c_str(), true, "text/plain"));
    EXPECT_EQ(message.get_body_part_count(), 0);
    message.reset();
    ASSERT_TRUE(message.add_attachment(path.c_str(), true, "text/plain"));
    EXPECT_STREQ(message.get_body_part(0)->get_header("Content-Disposition"),
                 "inline; filename=\"note \\\"a\\\";b.txt\"")
        << "a file name that needs it is quoted";

    Message other;
    other.set_body_part("x");
    ASSERT_TRUE(other.add_attachment(path.c_str(), true, "text/plain"));
    EXPECT_STRNE(other.get_boundary_string(), message.get_boundary_string())
        << "boundaries made in the same second differ";
}

TEST(MessagePart, ParsingHeadersAndParts) {
    struct Case {
        std::string line;
        std::string subject;
    };
    for (const Case& c : {Case{"Subject:x", "x"}, Case{"Subject: x", "x"},
                          Case{"Subject:\t  x y", "x y"}, Case{"Subject:", ""}}) {
        Message message;
        std::string text = "From: a\r\n" + c.line + "\r\n\r\nbody";
        message.parse_raw_text(text);
        EXPECT_EQ(message.get_header("Subject"), c.subject) << c.line;
    }

    Message folded;
    std::string text = "\r\nSubject: one\r\n two\r\nnot a header\r\n\tthree\r\nX: 1\r\nX: 2\r\n"
                       "\r\nplain body\r\n";
    folded.parse_raw_text(text);
    EXPECT_STREQ(folded.get_header("Subject"), "one two");
    EXPECT_STREQ(folded.get_header("X"), "2");
    ASSERT_EQ(folded.get_body_part_count(), 1);
    EXPECT_STREQ(folded.get_body_part(0)->get_body(), "plain body\r\n");

    // The boundary text inside a line is content, not a delimiter; a part cut short is kept.
    Message parts;
    std::string multipart = "Content-Type: multipart/alternative; boundary=\"B\"\r\n\r\n"
                            "preamble\r\n--B\r\n\r\nfirst --B inside\r\n--B\r\nX: y\r\n\r\nsecond";
    parts.parse_raw_text(multipart);
    ASSERT_EQ(parts.get_body_part_count(), 2);
    EXPECT_STREQ(parts.get_body_part(0)->get_body(), "\r\n\r\nfirst --B inside\r\n");
    EXPECT_STREQ(parts.get_body_part(1)->get_body(), "\r\nX: y\r\n\r\nsecond");
    EXPECT_STREQ(parts.get_header("Content-Type"), "multipart/alternative; boundary=\"B\"")
        << "parsing keeps the message's own type";
}

TEST(Message, MatchesFiltersWithoutAddingHeaders) {
    Message message;
    message.set_header("From", "Ann <ann@example.org>");
    message.set_header("Subject", "Lesson 4 pages");
    message.set_header("UID", "0001abc");
    Message filter;
    EXPECT_TRUE(message.matches(&filter)) << "an empty filter matches anything";
    EXPECT_FALSE(message.matches(nullptr));
    filter.set_header("Subject", "Lesson");
    filter.set_header("From", "ann@");
    EXPECT_TRUE(message.matches(&filter));
    filter.set_header("Subject", "lesson");
    EXPECT_FALSE(message.matches(&filter)) << "case-sensitive";
    filter.set_header("Subject", "");
    filter.set_header("CC", "x");
    EXPECT_FALSE(message.matches(&filter)) << "a wanted CC that the message lacks";
    EXPECT_EQ(written(message, false).find("CC:"), std::string::npos);
    EXPECT_EQ(written(message, false).find("Date:"), std::string::npos);

    Message copy(message);
    copy.mark_new();
    EXPECT_TRUE(copy.is_new());
    EXPECT_FALSE(message.is_new());
    EXPECT_EQ(written(copy, false), written(message, false));
}

TEST(MessagePart, ComposedMessagesParseWithPython) {
    TemporaryFolder folder;
    const std::string attachment = binary_sample(1000);
    const std::string text_file = "Lines of a page.\r\n";
    write_file(folder.path() + "/page.bin", attachment);
    write_file(folder.path() + "/notes.txt", text_file);
    Message message;
    message.set_header("From", "Ann <ann@example.org>");
    message.set_header("To", "bob@example.org");
    message.set_header("Subject", "Pages");
    message.set_current_date();
    message.set_body_part("Hello,\r\nthe pages.\r\n");
    ASSERT_TRUE(message.add_attachment((folder.path() + "/page.bin").c_str(), false,
                                       "application/octet-stream"));
    ASSERT_TRUE(message.add_attachment((folder.path() + "/notes.txt").c_str(), true, "text/plain"));
    write_file(folder.path() + "/message.eml", written(message, false));

    const std::string output =
        RunOutput("/usr/bin/python3 " QK_TEST_SOURCE_DIR "/peers/mime_peer.py parse " +
                  folder.path() + "/message.eml");
    std::map<std::string, std::string> headers;
    std::vector<std::vector<std::string>> parts;
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        const auto row = fields(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
        if (row[0] == "header")
            headers[row[1]] = row[2];
        else if (row[0] == "part")
            parts.push_back(row);
    }
    for (const char* name : {"From", "To", "Subject", "Date", "Content-Type", "MIME-Version"})
        EXPECT_EQ(headers[name], message.get_header(name)) << name;
    ASSERT_EQ(parts.size(), 3u) << output;
    EXPECT_EQ(parts[0][1], "text/plain");
    EXPECT_EQ(parts[0][3], hex("Hello,\nthe pages.\n")) << "text lines come back in Python's form";
    EXPECT_EQ(parts[1][1], "application/octet-stream");
    EXPECT_EQ(parts[1][2], "page.bin");
    EXPECT_EQ(parts[1][3], hex(attachment));
    EXPECT_EQ(parts[2][1], "text/plain");
    EXPECT_EQ(parts[2][2], "notes.txt");
    EXPECT_EQ(parts[2][3], hex(text_file));
}

TEST(MessagePart, PythonComposedMessagesParseWithOurs) {
    TemporaryFolder folder;
    const std::string attachment = binary_sample(777);
    write_file(folder.path() + "/page.bin", attachment);
    RunOutput("/usr/bin/python3 " QK_TEST_SOURCE_DIR "/peers/mime_peer.py compose " +
              folder.path() + "/message.eml " + folder.path() + "/page.bin");
    std::string text = read_file(folder.path() + "/message.eml");
    ASSERT_FALSE(text.empty());

    Message message;
    message.parse_raw_text(text);
    EXPECT_STREQ(message.get_header("From"), "Ann Example <ann@example.org>");
    EXPECT_STREQ(message.get_header("To"), "bob@example.org, \"Carl, C.\" <carl@example.org>");
    EXPECT_STREQ(message.get_header("Subject"), "Pages of the lesson");
    EXPECT_STREQ(message.get_header("Date"), "Tue, 05 Mar 2024 09:07:03 +0900");
    ASSERT_NE(message.get_boundary_string(), nullptr);
    ASSERT_EQ(message.get_body_part_count(), 2);

    // Each part's own headers and content, split and decoded here.
    auto split = [](const char* raw, std::string* part_headers) {
        std::string body = raw;
        const size_t end = body.find("\r\n\r\n");
        *part_headers = body.substr(0, end);
        return body.substr(end + 4);
    };
    std::string part_headers;
    std::string first = split(message.get_body_part(0)->get_body(), &part_headers);
    EXPECT_THAT(part_headers, HasSubstr("Content-Type: text/plain"));
    EXPECT_THAT(first, HasSubstr("See the attached page.\r\n.A line with a leading dot\r\n"));
    std::string encoded = split(message.get_body_part(1)->get_body(), &part_headers);
    EXPECT_THAT(part_headers, HasSubstr("filename=\"page 1.bin\""));
    EXPECT_THAT(part_headers, HasSubstr("Content-Transfer-Encoding: base64"));
    Base64 codec;
    std::vector<unsigned char> decoded(attachment.size() + 8);
    const int n = codec.decode(reinterpret_cast<const unsigned char*>(encoded.c_str()),
                               decoded.data(), static_cast<int>(decoded.size()));
    EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + n), attachment);
}

} // namespace
} // namespace Vudaviz
