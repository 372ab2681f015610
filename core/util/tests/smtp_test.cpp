#include "mail_test_support.h"

#include <rizedodiza/message.h>
#include <rizedodiza/smtp.h>
#include <rizedodiza/tcp_socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vudaviz {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScriptedPeer;
using testing::ScriptedServer;

Message lesson_message() {
    Message message;
    message.set_header("From", "Ann Example <ann@example.org>");
    message.set_header("To", " bob@example.org ,\"Carl, C.\" <carl@example.org>");
    message.set_header("Cc", "dan@example.org");
    message.set_header("Bcc", "Eve <eve@example.org>");
    message.set_header("Subject", "Pages");
    message.set_body_part("Hello.\r\n.hidden dot line\r\n..two dots\r\nend\r\n");
    return message;
}

// The message text as it must arrive: the SMTP form with the dot-stuffing undone.
std::string arriving_text(Message& message) {
    TCPAccumulator out;
    message.write_raw_text(out, true);
    std::string text = out.getData();
    std::string plain;
    bool line_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(line_start && text[i] == '.'))
            plain += text[i];
        line_start = text[i] == '\n';
    }
    return plain;
}

TEST(Smtp, DeliversToARealServerWithEveryRecipient) {
    testing::SmtpSink sink;
    ASSERT_TRUE(sink.ready());
    Smtp smtp;
    smtp.set_server("127.0.0.1");
    smtp.set_port(sink.port());
    Message message = lesson_message();
    ASSERT_EQ(smtp.send_message(message), 0);
    EXPECT_FALSE(std::string(message.get_header("Date")).empty()) << "a date is added";
    Message dated = lesson_message();
    dated.set_header("Date", "Tue, 5 Mar 2024 09:07:03 +0900");
    dated.set_header("To", "bob@example.org");
    dated.set_header("Cc", "");
    dated.set_header("Bcc", "");
    dated.set_body_part("no line break at the end");
    ASSERT_EQ(smtp.send_message(dated), 0);
    EXPECT_STREQ(dated.get_header("Date"), "Tue, 5 Mar 2024 09:07:03 +0900");

    const auto envelopes = sink.envelopes();
    ASSERT_EQ(envelopes.size(), 2u);
    EXPECT_EQ(envelopes[0].sender, "ann@example.org");
    EXPECT_THAT(envelopes[0].recipients, ElementsAre("bob@example.org", "carl@example.org",
                                                     "dan@example.org", "eve@example.org"));
    EXPECT_EQ(envelopes[0].data, arriving_text(message));
    EXPECT_EQ(envelopes[0].data.find("eve@"), std::string::npos);
    EXPECT_THAT(envelopes[0].data, HasSubstr("\r\n.hidden dot line\r\n..two dots\r\nend\r\n"));
    EXPECT_THAT(envelopes[0].data, ::testing::EndsWith("end\r\n")) << "no empty line added";
    EXPECT_THAT(envelopes[1].recipients, ElementsAre("bob@example.org"));
    EXPECT_EQ(envelopes[1].data, arriving_text(dated) + "\r\n");
}

TEST(Smtp, RefusedRecipientFailsTheWholeTransfer) {
    testing::SmtpSink sink("carl@example.org");
    ASSERT_TRUE(sink.ready());
    Smtp smtp;
    smtp.set_server("127.0.0.1");
    smtp.set_port(sink.port());
    Message message = lesson_message();
    EXPECT_EQ(smtp.send_message(message), 1);
    EXPECT_TRUE(sink.envelopes().empty());
    message.set_header("To", "bob@example.org");
    EXPECT_EQ(smtp.send_message(message), 0) << "the next transfer starts clean";
    EXPECT_EQ(sink.envelopes().size(), 1u);
}

// A server that answers every command as told; unknown commands get 250.
struct Answers {
    std::string greeting = "220 ready\r\n";
    std::string ehlo = "250 hello\r\n";
    std::string helo = "250 hello\r\n";
    std::string rcpt_refused; // a recipient to refuse
    bool drop_in_data = false;
};

void serve(ScriptedPeer& peer, const Answers& answers) {
    peer.send(answers.greeting);
    for (std::string line = peer.line(); !peer.closed(); line = peer.line()) {
        if (line.rfind("EHLO ", 0) == 0)
            peer.send(answers.ehlo);
        else if (line.rfind("HELO ", 0) == 0)
            peer.send(answers.helo);
        else if (!answers.rcpt_refused.empty() &&
                 line.find(answers.rcpt_refused) != std::string::npos)
            peer.send("550 refused\r\n");
        else if (line == "DATA") {
            peer.send("354 go on\r\n");
            if (answers.drop_in_data) {
                peer.line();
                return;
            }
            peer.data_until_dot();
            peer.send("250 taken\r\n");
        } else if (line == "QUIT") {
            peer.send("221 bye\r\n");
            return;
        } else
            peer.send("250 ok\r\n");
    }
}

TEST(Smtp, DialogueEdgesWithAScriptedServer) {
    struct Case {
        const char* what;
        Answers answers;
        int result;
        std::vector<std::string> commands; // what the client sent, host names cut off
    };
    Answers multi_line;
    multi_line.greeting = "220-first line\r\n220-second\r\n220 ready\r\n";
    multi_line.ehlo = "502 not here\r\n";
    multi_line.helo = "250-mail.example.org\r\n250-SIZE 100\r\n250 HELP\r\n";
    multi_line.rcpt_refused = "carl@";
    Answers helo_refused;
    helo_refused.ehlo = "502 no\r\n";
    helo_refused.helo = "501 no\r\n";
    Answers unwelcome;
    unwelcome.greeting = "554 go away\r\n";
    const std::vector<Case> cases = {
        {"multi-line replies, HELO after EHLO, refused second recipient",
         multi_line,
         1,
         {"EHLO", "HELO", "MAIL FROM: <ann@example.org>", "RCPT TO: bob@example.org",
          "RCPT TO: <carl@example.org>", "RSET", "QUIT"}},
        {"refused HELO closes the connection", helo_refused, 1, {"EHLO", "HELO", "QUIT"}},
        {"unwelcome greeting", unwelcome, 1, {}},
    };
    for (const Case& c : cases) {
        ScriptedServer server([&](ScriptedPeer& peer, int) { serve(peer, c.answers); });
        Smtp smtp;
        smtp.set_server("127.0.0.1");
        smtp.set_port(server.port());
        Message message = lesson_message();
        EXPECT_EQ(smtp.send_message(message), c.result) << c.what;
        ASSERT_TRUE(testing::wait_for([&] { return server.connections() == 1; }, 10)) << c.what;
        std::vector<std::string> commands;
        for (const std::string& line : server.lines())
            commands.push_back(line.rfind("EHLO ", 0) == 0 || line.rfind("HELO ", 0) == 0
                                   ? line.substr(0, 4)
                                   : line);
        EXPECT_EQ(commands, c.commands) << c.what;
    }
}

TEST(Smtp, DroppedConnectionsAreOpenedAgain) {
    Answers answers;
    Answers dropping = answers;
    dropping.drop_in_data = true;
    ScriptedServer server([&](ScriptedPeer& peer, int connection) {
        if (connection == 0) {
            // Welcomes the client, then drops the idle connection.
            peer.send(answers.greeting);
            peer.line();
            peer.send(answers.ehlo);
            return;
        }
        serve(peer, connection == 2 ? dropping : answers);
    });
    Smtp smtp;
    smtp.set_server("127.0.0.1");
    smtp.set_port(server.port());
    ASSERT_EQ(smtp.connect(), 0);
    ASSERT_TRUE(testing::wait_for([&] { return server.connections() == 1; }, 10));
    Message message = lesson_message();
    EXPECT_EQ(smtp.send_message(message), 0) << "a connection the server dropped is made anew";
    EXPECT_EQ(smtp.send_message(message), 1) << "dropped in the middle of the data";
    EXPECT_EQ(smtp.send_message(message), 0);
    EXPECT_TRUE(testing::wait_for([&] { return server.connections() == 4; }, 10));
}

// Exposes the login operations, which this client does not offer.
class LoginProbe : public Smtp {
public:
    int auth() { return auth_login(); }
    int plain() { return plain_login(); }
};

TEST(Smtp, LoginsThatAreNotOfferedReportFailure) {
    LoginProbe probe;
    EXPECT_EQ(probe.auth(), 1);
    EXPECT_EQ(probe.plain(), 1);
    EXPECT_EQ(probe.set_ID("user", "secret"), 0);
}

TEST(SMTPAccumulator, CompleteOnlyAfterTheLastLineOfAReply) {
    struct Case {
        std::string data;
        bool more;
    };
    for (const Case& c : {Case{"", true}, Case{"250 ok", true}, Case{"250 ok\r\n", false},
                          Case{"250-a\r\n", true}, Case{"250-a\r\n250-b\r\n", true},
                          Case{"250-a\r\n250 b\r\n", false}, Case{"250-a\r\n250\r\n", false}}) {
        SMTPAccumulator accumulator;
        accumulator.receive(c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(accumulator.need_more_data(), c.more) << c.data;
    }
}

} // namespace
} // namespace Vudaviz
