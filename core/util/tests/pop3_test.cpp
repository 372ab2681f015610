#include "mail_test_support.h"

#include <rizedodiza/message.h>
#include <rizedodiza/pop3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vudaviz {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::mail;
using testing::ScriptedPeer;
using testing::ScriptedServer;

void log_in(Pop3& pop3, int port, const char* password = "tanstaaf") {
    pop3.set_server("127.0.0.1");
    pop3.set_port(port);
    pop3.set_ID("alice", password);
}

TEST(Pop3, ReadsAndDeletesARealMailboxWithApop) {
    testing::Pop3Server server;
    ASSERT_TRUE(server.ready()) << server.log();
    server.deliver(mail("first", "one\r\n"));
    server.deliver(mail("second", "line\r\n.starts with a dot\r\n..two dots\r\n.\r\nend\r\n"));
    server.deliver(mail("third", "three\r\n"));

    Pop3 pop3;
    log_in(pop3, server.port());
    ASSERT_EQ(pop3.connect(), 0) << server.log();
    // The server writes its log line after it has answered.
    EXPECT_TRUE(testing::wait_for(
        [&] { return server.log().find("method=APOP") != std::string::npos; }, 10))
        << server.log();
    ASSERT_EQ(pop3.get_message_count(), 3u);
    EXPECT_EQ(pop3.get_message_uid(3), nullptr);
    ASSERT_NE(pop3.get_message_uid(2), nullptr);
    const std::string third_uid = pop3.get_message_uid(2);

    Message headers;
    ASSERT_EQ(pop3.get_message(1, headers, true), 0);
    EXPECT_STREQ(headers.get_header("Subject"), "second");
    EXPECT_STREQ(headers.get_header("UID"), pop3.get_message_uid(1));
    ASSERT_EQ(headers.get_body_part_count(), 1);
    EXPECT_STREQ(headers.get_body_part(0)->get_body(), "");

    Message whole;
    ASSERT_EQ(pop3.get_message(1, whole, false), 0);
    ASSERT_EQ(whole.get_body_part_count(), 1);
    EXPECT_STREQ(whole.get_body_part(0)->get_body(),
                 "line\r\n.starts with a dot\r\n..two dots\r\n.\r\nend")
        << "the server's added dots are taken off";
    EXPECT_EQ(pop3.get_message(3, whole, false), 1);

    // The indices are those the caller saw, however the server's list changes meanwhile.
    EXPECT_EQ(pop3.delete_message(0, true), 0);
    EXPECT_EQ(pop3.delete_message(2, false), 0);
    EXPECT_EQ(pop3.delete_message(7, false), 1);
    EXPECT_EQ(pop3.disconnect(), 0);
    EXPECT_EQ(server.message_count(), 1);

    ASSERT_EQ(pop3.connect(), 0);
    ASSERT_EQ(pop3.get_message_count(), 1u);
    Message left;
    ASSERT_EQ(pop3.get_message(0, left, true), 0);
    EXPECT_STREQ(left.get_header("Subject"), "second");
    EXPECT_NE(std::string(left.get_header("UID")), third_uid);
    EXPECT_EQ(pop3.delete_messages_by_uid({left.get_header("UID"), "no-such-message"}), 0);
    EXPECT_EQ(pop3.disconnect(), 0);
    EXPECT_EQ(server.message_count(), 0);
}

// The server's greeting line, read on a connection of its own.
std::string greeting_of(int port) {
    const testing::Socket peer = testing::connect_to(static_cast<unsigned short>(port));
    std::string line;
    while (line.size() < 512 && line.find("\r\n") == std::string::npos) {
        const std::string byte = testing::read_bytes(peer.fd(), 1);
        if (byte.empty())
            break;
        line += byte;
    }
    return line;
}

// Without APOP, or with APOP offered but refused, the login goes on with USER/PASS; a wrong
// password fails either way.
TEST(Pop3, PlainLoginAndFailedLoginsOnARealServer) {
    const struct {
        testing::Pop3Login login;
        const char* what;
        bool time_stamp; // whether the greeting offers APOP
    } cases[] = {
        {testing::Pop3Login::plain_only, "no time stamp: USER and PASS", false},
        {testing::Pop3Login::apop_refused, "APOP refused: USER and PASS", true},
    };
    for (const auto& c : cases) {
        testing::Pop3Server server(c.login);
        ASSERT_TRUE(server.ready()) << c.what << "\n" << server.log();
        server.deliver(mail("only", "text\r\n"));
        const std::string greeting = greeting_of(server.port());
        ASSERT_EQ(greeting.rfind("+OK", 0), 0u) << c.what << ": " << greeting;
        EXPECT_EQ(greeting.find('<') != std::string::npos, c.time_stamp)
            << c.what << ": " << greeting;
        Pop3 pop3;
        log_in(pop3, server.port());
        ASSERT_EQ(pop3.connect(), 0) << c.what << "\n" << server.log();
        EXPECT_TRUE(testing::wait_for(
            [&] { return server.log().find("method=PLAIN") != std::string::npos; }, 10))
            << c.what << "\n"
            << server.log();
        EXPECT_EQ(pop3.get_message_count(), 1u) << c.what;
        EXPECT_EQ(pop3.disconnect(), 0) << c.what;
        EXPECT_EQ(pop3.get_message_count(), 0u) << "nothing is read after disconnecting";

        Pop3 wrong;
        log_in(wrong, server.port(), "wrong");
        EXPECT_EQ(wrong.connect(), 1) << c.what;
        EXPECT_EQ(wrong.get_message_count(), 0u) << c.what;
    }
    Pop3 nobody;
    const testing::ClosedPort closed;
    log_in(nobody, closed);
    EXPECT_EQ(nobody.connect(), 1);
}

// Plays a POP3 server over a mailbox of three messages, numbered 1 to 3.
void serve(ScriptedPeer& peer, const std::string& greeting, const std::string& apop_reply,
           const std::string& pass_reply) {
    peer.send(greeting);
    for (std::string line = peer.line(); !peer.closed(); line = peer.line()) {
        if (line.rfind("APOP ", 0) == 0)
            peer.send(apop_reply);
        else if (line.rfind("PASS ", 0) == 0)
            peer.send(pass_reply);
        else if (line == "STAT")
            peer.send("+OK 3 4200\r\n");
        else if (line == "UIDL")
            peer.send("+OK\r\n1 aaa\r\n2 bbb\r\n3 ccc\r\n.\r\n");
        else if (line == "QUIT") {
            peer.send("+OK bye\r\n");
            return;
        } else
            peer.send("+OK\r\n");
    }
}

TEST(Pop3, LoginChoicesWithAScriptedServer) {
    const std::string stamp = "+OK ready <1896.697170952@dbc.mtview.ca.us>\r\n";
    const std::string apop = "APOP alice c4c9334bac560ecc979e58001b3e22fb";
    struct Case {
        const char* what;
        std::string greeting, apop_reply, pass_reply;
        int result;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {"APOP with the greeting's stamp", stamp, "+OK in\r\n", "+OK\r\n", 0, {apop}},
        {"no stamp: USER/PASS", "+OK ready\r\n", "", "+OK\r\n", 0, {"USER alice", "PASS tanstaaf"}},
        {"refused APOP: USER/PASS",
         stamp,
         "-ERR no\r\n",
         "+OK\r\n",
         0,
         {apop, "USER alice", "PASS tanstaaf"}},
        {"refused APOP and refused PASS",
         stamp,
         "-ERR no\r\n",
         "-ERR wrong\r\n",
         1,
         {apop, "USER alice", "PASS tanstaaf", "QUIT"}},
        {"+OK inside an error is no success",
         "+OK ready\r\n",
         "",
         "-ERR not +OK\r\n",
         1,
         {"USER alice", "PASS tanstaaf", "QUIT"}},
        {"a greeting that is not +OK", "-ERR busy, +OK later\r\n", "", "", 1, {}},
    };
    for (const Case& c : cases) {
        ScriptedServer server(
            [&](ScriptedPeer& peer, int) { serve(peer, c.greeting, c.apop_reply, c.pass_reply); });
        Pop3 pop3;
        log_in(pop3, server.port());
        EXPECT_EQ(pop3.connect(), c.result) << c.what;
        if (c.result == 0)
            pop3.disconnect();
        ASSERT_TRUE(testing::wait_for([&] { return server.connections() == 1; }, 10)) << c.what;
        std::vector<std::string> commands = server.lines();
        if (c.result == 0 && !commands.empty() && commands.back() == "QUIT")
            commands.pop_back();
        EXPECT_EQ(commands, c.commands) << c.what;
    }
}

TEST(Pop3, CountsListsAndDeletesWithAScriptedServer) {
    ScriptedServer server(
        [](ScriptedPeer& peer, int) { serve(peer, "+OK ready\r\n", "", "+OK\r\n"); });
    Pop3 pop3;
    log_in(pop3, server.port());
    ASSERT_EQ(pop3.connect(), 0);
    EXPECT_EQ(pop3.get_message_count(), 3u);
    EXPECT_EQ(pop3.get_message_count(), 3u) << "an unchanged count does not list again";
    EXPECT_STREQ(pop3.get_message_uid(1), "bbb");
    EXPECT_EQ(pop3.delete_all_messages_from_server(), 0);
    pop3.disconnect();
    ASSERT_TRUE(testing::wait_for([&] { return server.connections() == 1; }, 10));
    EXPECT_THAT(server.lines(), ElementsAre("USER alice", "PASS tanstaaf", "STAT", "UIDL", "STAT",
                                            "UIDL", "DELE 3", "DELE 2", "DELE 1", "QUIT"));
}

TEST(Pop3, InterruptedClientFailsAtOnceUntilReset) {
    ScriptedServer server(
        [](ScriptedPeer& peer, int) { serve(peer, "+OK ready\r\n", "", "+OK\r\n"); });
    Pop3 pop3;
    log_in(pop3, server.port());
    ASSERT_EQ(pop3.connect(), 0);
    pop3.interrupt();
    EXPECT_EQ(pop3.get_message_count(), 0u);
    EXPECT_EQ(pop3.connect(), 1);
    pop3.reset();
    ASSERT_EQ(pop3.connect(), 0);
    EXPECT_EQ(pop3.get_message_count(), 3u);
    EXPECT_EQ(pop3.disconnect(), 0);
}

TEST(Pop3Accumulator, KnowsWhereAReplyEnds) {
    struct Case {
        std::string data;
        bool multi_line, more;
    };
    const std::vector<Case> cases = {
        {"", false, true},
        {"+OK 3 4200", false, true},
        {"+OK 3 4200\r\n", false, false},
        {"-ERR no\r\n", true, false},
        {"+OK\r\n", true, true},
        {"+OK\r\nline\r\n", true, true},
        {"+OK\r\n.\r\n", true, false},
        {"+OK\r\n..\r\nx\r\n.\r\n", true, false},
    };
    for (const Case& c : cases) {
        Pop3Accumulator accumulator(c.multi_line);
        accumulator.receive(c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(accumulator.need_more_data(), c.more) << c.data << " multi-line " << c.multi_line;
    }
}

} // namespace
} // namespace Vudaviz
