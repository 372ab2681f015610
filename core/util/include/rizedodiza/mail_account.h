#pragma once

#include <rizedodiza/message.h>
#include <rizedodiza/pop3.h>
#include <rizedodiza/smtp.h>

#include <crvbase/platform.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Vudaviz {

// Receives each message an account's retrieval thread delivers; a null message reports a
// failed connection.
typedef void (*MessageCallback)(void* context, Message* message);

// A mailbox: servers, credentials and the messages received, oldest first. The operations
// here do nothing; subclasses speak to real servers.
class RIZEDODIZA_API Account {
public:
    Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;
    virtual ~Account();

    virtual bool connect();
    virtual bool disconnect();
    virtual int retrieve_messages();
    virtual bool has_new_message();
    // The newest message still marked new, or null.
    virtual Message* get_new_message();
    virtual unsigned get_message_count();
    virtual Message* get_message(unsigned index);
    // Takes the message out of the list. It stays valid until the account goes, since
    // others may still hold it.
    virtual bool delete_message(unsigned index);
    virtual bool send_message(Message& message);
    virtual void asynch_retrieve_messages(MessageCallback callback, void* context);
    virtual void stop_retrieval_thread();
    virtual void interrupt();
    virtual void reset();

    void set_server(const char* server);
    void set_user(const char* user);
    void set_password(const char* password);
    void set_out_server(const char* server);

protected:
    // Whether a held message has the same "UID", or the same "Date", "Subject" and "From".
    virtual bool has_message(Message* message);

    std::string _server;
    std::string _user;
    std::string _password;
    std::string _out_server;
    std::vector<std::unique_ptr<Message>> _messages;
    std::vector<std::unique_ptr<Message>> _removed;
};

// A mailbox read by POP3 and sent from by SMTP, optionally polled on a thread of its own. The
// thread starts in asynch_retrieve_messages, after construction, and calls the account's own
// operations: a derived account that overrides them stops it (stop_retrieval_thread) in its
// own destructor, before its members go.
class RIZEDODIZA_API Pop3Account : public Account {
public:
    Pop3Account();
    ~Pop3Account() override;

    bool connect() override;
    bool disconnect() override;
    int retrieve_messages() override;
    Message* get_new_message() override;
    unsigned get_message_count() override;
    Message* get_message(unsigned index) override;
    // Deletes the held message on the server, found by its "UID", then takes it out of the
    // list; one the server no longer lists counts as deleted.
    bool delete_message(unsigned index) override;
    bool send_message(Message& message) override;
    void asynch_retrieve_messages(MessageCallback callback, void* context) override;
    void stop_retrieval_thread() override;
    void interrupt() override;
    void reset() override;

    void set_retrieval_delay(int seconds);
    void set_delete_on_read(bool delete_on_read);
    void set_pop3_port(int port);
    void set_smtp_port(int port);

private:
    static unsigned int retrievalLoop(void* account);
    void poll_once();
    void wait_between_polls();
    void deliver_new_messages();
    void delete_retrieved_messages();

    Pop3 _pop3;
    Smtp _smtp;
    bool _connected;
    bool _first_pass_done;
    std::unique_ptr<IMutex> _list_lock;
    std::unique_ptr<IMutex> _connection_lock;
    std::unique_ptr<IMutex> _sending_lock;
    std::unique_ptr<IThread> _thread;
    std::atomic<bool> _running;
    MessageCallback _callback;
    void* _context;
    std::atomic<int> _retrieval_delay; // milliseconds
    std::atomic<bool> _delete_on_read;
};

// Wraps an account: sends queued messages on a thread of its own and collects what the
// account's retrieval thread delivers, for the application to take and filter. The threads call
// the object's own operations, so they run only from start, once the whole object is made; a
// derived account calls interrupt in its own destructor, before its members go.
class RIZEDODIZA_API AsynchMailAccount {
public:
    // Nothing runs until start.
    explicit AsynchMailAccount(Account* account);
    // Starts the account's retrieval thread and the send thread; once only. False when the send
    // thread could not start.
    bool start();
    AsynchMailAccount(const AsynchMailAccount&) = delete;
    AsynchMailAccount& operator=(const AsynchMailAccount&) = delete;
    virtual ~AsynchMailAccount();

    // Queues a copy of the message; the caller keeps its own.
    virtual bool send_message(Message& message);
    virtual int unsent_message_count();
    virtual bool has_unread_messages();
    virtual bool has_send_errors();
    virtual bool has_receive_errors();
    virtual void clear_send_errors();
    virtual void clear_receive_errors();
    virtual void interrupt();
    virtual void reset();
    virtual void stop_send_thread();

    // Between these two the received list is held; the end empties it.
    void begin_filter_search();
    // The first received message that matches the filter (any message for a null filter).
    Message* get_filtered_message(Message* filter);
    void end_filter_search();

private:
    static void filter_loop(void* context, Message* message);
    static unsigned int send_loop(void* account);
    // Sleeps in short steps, returning early once the account stops.
    void pause(unsigned long milliseconds);

    std::vector<Message*> _received;
    std::deque<std::unique_ptr<Message>> _send_queue;
    std::unique_ptr<IMutex> _received_lock;
    std::unique_ptr<IMutex> _queue_lock;
    Account* _account;
    std::atomic<bool> _running;
    bool _started = false;
    std::unique_ptr<IThread> _send_thread;
    std::atomic<bool> _has_send_errors;
    std::atomic<bool> _has_receive_errors;
    std::atomic<bool> _has_unread;
};

} // namespace Vudaviz
