#include "mail_test_support.h"

#include <rizedodiza/mail_account.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vudaviz {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using testing::mail;
using testing::ScriptedPeer;
using testing::ScriptedServer;
using testing::wait_for;

std::string long_body(char letter) {
    std::string body;
    for (int line = 0; line < 400; ++line)
        body += std::string(60, letter) + std::to_string(line) + "\r\n";
    return body;
}

void set_up(Pop3Account& account, int pop3_port, int smtp_port) {
    account.set_server("127.0.0.1");
    account.set_user("alice");
    account.set_password("tanstaaf");
    account.set_pop3_port(pop3_port);
    account.set_smtp_port(smtp_port);
    account.set_retrieval_delay(1);
}

Message outgoing(const std::string& to, const std::string& subject, const std::string& body) {
    Message message;
    message.set_header("From", "alice@example.org");
    message.set_header("To", to.c_str());
    message.set_header("Subject", subject.c_str());
    message.set_body_part(body.c_str());
    return message;
}

std::string body_of(Message* message) {
    return message && message->get_body_part_count() == 1 ? message->get_body_part(0)->get_body()
                                                          : "<no single body>";
}

TEST(Pop3Account, PollsSendsAndDeletesExactlyWhatItRead) {
    testing::Pop3Server server;
    testing::SmtpSink sink;
    ASSERT_TRUE(server.ready()) << server.log();
    ASSERT_TRUE(sink.ready());
    server.deliver(mail("waiting 1", "one\r\n"));
    server.deliver(mail("waiting 2", "two\r\n"));

    Pop3Account account;
    set_up(account, server.port(), sink.port());
    account.set_delete_on_read(true);
    EXPECT_TRUE(account.delete_message(5)) << "an index beyond the list changes nothing";
    {
        AsynchMailAccount mailbox(&account);
        ASSERT_TRUE(mailbox.start());
        ASSERT_TRUE(wait_for([&] { return account.get_message_count() == 2; }, 20));
        EXPECT_FALSE(mailbox.has_unread_messages()) << "mail found by the first pass is not new";
        ASSERT_TRUE(wait_for([&] { return server.message_count() == 0; }, 20));

        server.deliver(mail("lesson pages", "three\r\n"));
        ASSERT_TRUE(wait_for([&] { return mailbox.has_unread_messages(); }, 20));
        Message filter;
        filter.set_header("Subject", "lesson");
        mailbox.begin_filter_search();
        Message* found = mailbox.get_filtered_message(&filter);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->get_header("Subject"), "lesson pages");
        EXPECT_EQ(body_of(found), "three");
        filter.set_header("Subject", "other");
        EXPECT_EQ(mailbox.get_filtered_message(&filter), nullptr);
        mailbox.end_filter_search();
        EXPECT_FALSE(mailbox.has_unread_messages());

        Message reply = outgoing("bob@example.org", "reply", "thanks\r\n");
        EXPECT_TRUE(mailbox.send_message(reply));
        ASSERT_TRUE(wait_for([&] { return mailbox.unsent_message_count() == 0; }, 20));
        EXPECT_FALSE(mailbox.has_send_errors());
        EXPECT_FALSE(mailbox.has_receive_errors());
    }
    ASSERT_EQ(sink.envelopes().size(), 1u);
    EXPECT_THAT(sink.envelopes()[0].data, HasSubstr("Subject: reply\r\n"));
    EXPECT_EQ(account.get_message_count(), 3u);
    EXPECT_EQ(server.message_count(), 0);
}

TEST(Pop3Account, RetrievesOnceAndDeletesTheHeldMessageItIsAskedTo) {
    testing::Pop3Server server;
    ASSERT_TRUE(server.ready()) << server.log();
    server.deliver(mail("first", "one\r\n"));
    server.deliver(mail("second", "two\r\n"));
    Pop3Account account;
    set_up(account, server.port(), testing::ClosedPort());
    EXPECT_EQ(account.retrieve_messages(), 0) << "not connected";
    ASSERT_TRUE(account.connect());
    EXPECT_EQ(account.retrieve_messages(), 2);
    EXPECT_EQ(account.retrieve_messages(), 2) << "held messages are not fetched again";
    EXPECT_EQ(account.get_new_message(), nullptr);
    EXPECT_TRUE(account.disconnect());
    server.deliver(mail("third", "three\r\n"));
    ASSERT_TRUE(account.connect());
    EXPECT_EQ(account.retrieve_messages(), 3);
    ASSERT_NE(account.get_new_message(), nullptr);
    EXPECT_STREQ(account.get_new_message()->get_header("Subject"), "third");
    EXPECT_TRUE(account.disconnect());

    EXPECT_TRUE(account.delete_message(1)) << "connects by itself";
    EXPECT_EQ(server.message_count(), 2);
    ASSERT_EQ(account.get_message_count(), 2u);
    EXPECT_STREQ(account.get_message(0)->get_header("Subject"), "first");
    EXPECT_STREQ(account.get_message(1)->get_header("Subject"), "third");
    Pop3 check;
    check.set_server("127.0.0.1");
    check.set_port(server.port());
    check.set_ID("alice", "tanstaaf");
    ASSERT_EQ(check.connect(), 0);
    ASSERT_EQ(check.get_message_count(), 2u);
    EXPECT_STREQ(check.get_message_uid(0), account.get_message(0)->get_header("UID"));
    EXPECT_STREQ(check.get_message_uid(1), account.get_message(1)->get_header("UID"));
    check.disconnect();
}

TEST(Pop3Account, DroppedConnectionsLoseNoMail) {
    testing::Pop3Server server;
    testing::SmtpSink sink;
    ASSERT_TRUE(server.ready()) << server.log();
    ASSERT_TRUE(sink.ready());
    server.deliver(mail("small", "short\r\n"));
    server.deliver(mail("large", long_body('x')));
    // The first POP3 session breaks in the middle of the large message, the first SMTP session
    // in the middle of the data.
    testing::CuttingProxy pop3_proxy(server.port(), 1, 6000, false);
    testing::CuttingProxy smtp_proxy(sink.port(), 1, 4000, true);

    Pop3Account account;
    set_up(account, pop3_proxy.port(), smtp_proxy.port());
    account.set_delete_on_read(true);
    {
        AsynchMailAccount mailbox(&account);
        ASSERT_TRUE(mailbox.start());
        Message message = outgoing("bob@example.org", "long", long_body('y'));
        mailbox.send_message(message);
        ASSERT_TRUE(wait_for([&] { return mailbox.unsent_message_count() == 0; }, 30));
        EXPECT_TRUE(mailbox.has_send_errors()) << "the broken attempt was seen";
        ASSERT_TRUE(wait_for([&] { return server.message_count() == 0; }, 30)) << server.log();
    }
    EXPECT_EQ(pop3_proxy.cuts(), 1);
    EXPECT_EQ(smtp_proxy.cuts(), 1);
    ASSERT_EQ(account.get_message_count(), 2u) << "each message held once";
    EXPECT_STREQ(account.get_message(0)->get_header("Subject"), "small");
    EXPECT_STREQ(account.get_message(1)->get_header("Subject"), "large");
    EXPECT_EQ(body_of(account.get_message(1)) + "\r\n", long_body('x'));
    const auto envelopes = sink.envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_THAT(envelopes[0].data, ::testing::EndsWith(long_body('y')));
}

// A mailbox of one message; the first connection is dropped before the greeting.
void serve_pop3(ScriptedPeer& peer, int connection, std::mutex* lock,
                std::vector<std::pair<Clock::time_point, Clock::time_point>>* sessions) {
    if (connection == 0)
        return;
    const auto begin = Clock::now();
    peer.send("+OK ready\r\n");
    for (std::string line = peer.line(); !peer.closed(); line = peer.line()) {
        if (line == "STAT")
            peer.send("+OK 1 40\r\n");
        else if (line == "UIDL")
            peer.send("+OK\r\n1 only\r\n.\r\n");
        else if (line == "TOP 1 0")
            peer.send("+OK\r\nSubject: only\r\n\r\n.\r\n");
        else if (line == "RETR 1")
            peer.send("+OK\r\nSubject: only\r\n\r\nbody\r\n.\r\n");
        else if (line == "QUIT") {
            peer.send("+OK\r\n");
            break;
        } else
            peer.send("+OK\r\n");
    }
    std::lock_guard<std::mutex> hold(*lock);
    sessions->emplace_back(begin, Clock::now());
}

TEST(Pop3Account, FailedConnectionIsReportedAndPollingGoesOnAfterTheDelay) {
    std::mutex lock;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> sessions;
    ScriptedServer server([&](ScriptedPeer& peer, int connection) {
        serve_pop3(peer, connection, &lock, &sessions);
    });
    Pop3Account account;
    set_up(account, server.port(), testing::ClosedPort());
    account.set_retrieval_delay(2);
    AsynchMailAccount mailbox(&account);
    ASSERT_TRUE(mailbox.start());
    ASSERT_TRUE(wait_for([&] { return mailbox.has_receive_errors(); }, 20));
    ASSERT_TRUE(wait_for([&] { return account.get_message_count() == 1; }, 20));
    ASSERT_TRUE(wait_for(
        [&] {
            std::lock_guard<std::mutex> hold(lock);
            return sessions.size() >= 2;
        },
        20));
    std::lock_guard<std::mutex> hold(lock);
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(sessions[1].first -
                                                                             sessions[0].second);
    EXPECT_GE(pause.count(), 2000);
    EXPECT_LT(pause.count(), 3000);
    EXPECT_STREQ(account.get_message(0)->get_header("UID"), "only");
}

TEST(Pop3Account, DeleteOnReadKeepsMailThatArrivedMeanwhile) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](ScriptedPeer& peer, int connection) {
        if (connection > 0)
            return;
        peer.send("+OK ready\r\n");
        int listings = 0;
        for (std::string line = peer.line(); !peer.closed(); line = peer.line()) {
            // A second message arrives after the first listing, and cannot be fetched yet.
            if (line == "STAT")
                peer.send(listings == 0 ? "+OK 1 40\r\n" : "+OK 2 80\r\n");
            else if (line == "UIDL")
                peer.send(++listings == 1 ? "+OK\r\n1 old\r\n.\r\n"
                                          : "+OK\r\n1 old\r\n2 new\r\n.\r\n");
            else if (line == "TOP 1 0" || line == "RETR 1")
                peer.send("+OK\r\nSubject: old\r\n\r\n.\r\n");
            else if (line == "TOP 2 0" || line == "RETR 2")
                peer.send("-ERR busy\r\n");
            else if (line == "QUIT") {
                peer.send("+OK\r\n");
                break;
            } else
                peer.send("+OK\r\n");
        }
        done = true;
    });
    Pop3Account account;
    set_up(account, server.port(), testing::ClosedPort());
    account.set_retrieval_delay(60);
    account.set_delete_on_read(true);
    {
        AsynchMailAccount mailbox(&account);
        ASSERT_TRUE(mailbox.start());
        ASSERT_TRUE(wait_for([&] { return done.load(); }, 20));
    }
    ASSERT_TRUE(wait_for([&] { return server.connections() >= 1; }, 10));
    const auto lines = server.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DELE 1"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "DELE 2"), lines.end());
    EXPECT_EQ(account.get_message_count(), 1u);
}

TEST(AsynchMailAccount, InterruptEndsACommandInProgressAtOnce) {
    std::atomic<bool> greeted{false};
    ScriptedServer server([&](ScriptedPeer& peer, int) {
        // Greets, then never answers the login.
        peer.send("+OK ready\r\n");
        greeted = true;
        while (!peer.closed())
            peer.line();
    });
    Pop3Account account;
    set_up(account, server.port(), testing::ClosedPort());
    auto mailbox = std::make_unique<AsynchMailAccount>(&account);
    ASSERT_TRUE(mailbox->start());
    ASSERT_TRUE(wait_for([&] { return greeted.load(); }, 20));
    const auto begin = Clock::now();
    mailbox.reset();
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(5000))
        << "well within the 6 s the reply would be waited for";
    EXPECT_EQ(account.get_message_count(), 0u);
}

TEST(AsynchMailAccount, RefusedMessageDoesNotHoldBackTheQueue) {
    testing::SmtpSink sink("nobody@example.org");
    ASSERT_TRUE(sink.ready());
    Pop3Account account;
    set_up(account, testing::ClosedPort(), sink.port());
    account.set_retrieval_delay(60);
    AsynchMailAccount mailbox(&account);
    ASSERT_TRUE(mailbox.start());
    Message refused = outgoing("nobody@example.org", "refused", "x\r\n");
    Message good = outgoing("bob@example.org", "good", "y\r\n");
    mailbox.send_message(refused);
    mailbox.send_message(good);
    ASSERT_TRUE(wait_for([&] { return sink.envelopes().size() == 1; }, 20));
    EXPECT_THAT(sink.envelopes()[0].data, HasSubstr("Subject: good"));
    // The sink has the message a moment before the sending thread takes it off the queue.
    EXPECT_TRUE(wait_for([&] { return mailbox.unsent_message_count() == 1; }, 20));
    EXPECT_TRUE(mailbox.has_send_errors());
}

TEST(Account, DefaultsDoNothing) {
    Account account;
    EXPECT_FALSE(account.connect());
    EXPECT_FALSE(account.disconnect());
    EXPECT_EQ(account.retrieve_messages(), 0);
    EXPECT_FALSE(account.has_new_message());
    EXPECT_EQ(account.get_message(0), nullptr);
    EXPECT_FALSE(account.delete_message(0));
    Message message;
    EXPECT_FALSE(account.send_message(message));
}

// An account that counts what the mailbox asks of it.
class CountingAccount : public Account {
public:
    void asynch_retrieve_messages(MessageCallback, void*) override { ++retrievals; }
    bool send_message(Message&) override {
        ++sent;
        return true;
    }
    std::atomic<int> retrievals{0};
    std::atomic<int> sent{0};
};

TEST(AsynchMailAccount, NothingRunsBeforeStartAndStartRunsOnce) {
    CountingAccount account;
    AsynchMailAccount mailbox(&account);
    Message queued = outgoing("bob@example.org", "queued", "x\r\n");
    mailbox.send_message(queued);
    EXPECT_EQ(0, account.retrievals.load()) << "the constructor starts no retrieval";
    EXPECT_EQ(1, mailbox.unsent_message_count());
    ASSERT_TRUE(mailbox.start());
    EXPECT_EQ(1, account.retrievals.load());
    ASSERT_TRUE(wait_for([&] { return mailbox.unsent_message_count() == 0; }, 20));
    EXPECT_EQ(1, account.sent.load());
    EXPECT_TRUE(mailbox.start());
    EXPECT_EQ(1, account.retrievals.load()) << "a second start starts nothing more";
}

} // namespace
} // namespace Vudaviz
