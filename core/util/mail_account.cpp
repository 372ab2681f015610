#include <rizedodiza/mail_account.h>

#include <algorithm>

namespace Vudaviz {

namespace {

const unsigned long kStepMilliseconds = 50;
const unsigned long kIdleMilliseconds = 500;
const unsigned long kRetryMilliseconds = 1000;

std::unique_ptr<IMutex> make_mutex() {
    return std::unique_ptr<IMutex>(Platform::create_mutex(false));
}

} // namespace

// ---- Account

Account::Account() = default;

Account::~Account() {
    while (!_messages.empty())
        _messages.pop_back();
}

bool Account::connect() {
    return false;
}

bool Account::disconnect() {
    return false;
}

int Account::retrieve_messages() {
    return static_cast<int>(_messages.size());
}

bool Account::has_new_message() {
    return get_new_message() != nullptr;
}

Message* Account::get_new_message() {
    for (auto it = _messages.rbegin(); it != _messages.rend(); ++it)
        if ((*it)->is_new())
            return it->get();
    return nullptr;
}

unsigned Account::get_message_count() {
    return static_cast<unsigned>(_messages.size());
}

Message* Account::get_message(unsigned index) {
    return index < _messages.size() ? _messages[index].get() : nullptr;
}

bool Account::delete_message(unsigned index) {
    if (index >= _messages.size())
        return false;
    _removed.push_back(std::move(_messages[index]));
    _messages.erase(_messages.begin() + index);
    return true;
}

bool Account::send_message(Message&) {
    return false;
}

void Account::asynch_retrieve_messages(MessageCallback, void*) {}

void Account::stop_retrieval_thread() {}

void Account::interrupt() {}

void Account::reset() {}

void Account::set_server(const char* server) {
    _server = server ? server : "";
}

void Account::set_user(const char* user) {
    _user = user ? user : "";
}

void Account::set_password(const char* password) {
    _password = password ? password : "";
}

void Account::set_out_server(const char* server) {
    _out_server = server ? server : "";
}

bool Account::has_message(Message* message) {
    if (!message)
        return false;
    const std::string uid = message->get_header("UID");
    const std::string date = message->get_header("Date");
    const std::string subject = message->get_header("Subject");
    const std::string from = message->get_header("From");
    for (const auto& held : _messages) {
        if (uid == held->get_header("UID"))
            return true;
        if (date == held->get_header("Date") && subject == held->get_header("Subject") &&
            from == held->get_header("From"))
            return true;
    }
    return false;
}

// ---- Pop3Account

Pop3Account::Pop3Account()
    : _connected(false), _first_pass_done(false), _list_lock(make_mutex()),
      _connection_lock(make_mutex()), _sending_lock(make_mutex()), _running(true),
      _callback(nullptr), _context(nullptr), _retrieval_delay(30000), _delete_on_read(false) {
    _pop3.set_port(110);
    _smtp.set_port(25);
}

Pop3Account::~Pop3Account() {
    // Nobody waits for a command in progress once the account goes.
    _running = false;
    _pop3.interrupt();
    _smtp.interrupt();
    stop_retrieval_thread();
}

bool Pop3Account::connect() {
    AcquirableLock lock(*_connection_lock);
    _pop3.set_server(_server.c_str());
    _pop3.set_ID(_user.c_str(), _password.c_str());
    if (_pop3.connect() != 0)
        return false;
    _connected = true;
    return true;
}

bool Pop3Account::disconnect() {
    AcquirableLock lock(*_connection_lock);
    _connected = false;
    return _pop3.disconnect() == 0;
}

int Pop3Account::retrieve_messages() {
    AcquirableLock lock(*_connection_lock);
    if (_connected) {
        for (unsigned int i = 0;; ++i) {
            unsigned int count = 0;
            unsigned int size = 0;
            if (_pop3.stat(count, size) != 0)
                break; // the connection failed: this was no complete pass
            if (count != _pop3._identifiers.size())
                _pop3.get_uids();
            if (i >= count) {
                _first_pass_done = true;
                break;
            }
            if (!_running)
                break;
            Message headers;
            if (_pop3.get_message(i, headers, true) != 0)
                continue;
            if (!_running || has_message(&headers))
                continue;
            // The whole message goes into a message of its own: parsed on top of the
            // headers it would gain a second body.
            auto message = std::make_unique<Message>();
            if (_pop3.get_message(i, *message, false) != 0 || !_running)
                continue; // kept on the server, fetched again by the next pass
            if (_first_pass_done)
                message->mark_new();
            AcquirableLock list_lock(*_list_lock);
            _messages.push_back(std::move(message));
        }
    }
    AcquirableLock list_lock(*_list_lock);
    return static_cast<int>(_messages.size());
}

Message* Pop3Account::get_new_message() {
    AcquirableLock lock(*_list_lock);
    return Account::get_new_message();
}

unsigned Pop3Account::get_message_count() {
    AcquirableLock lock(*_list_lock);
    return Account::get_message_count();
}

Message* Pop3Account::get_message(unsigned index) {
    AcquirableLock lock(*_list_lock);
    return Account::get_message(index);
}

bool Pop3Account::delete_message(unsigned index) {
    AcquirableLock lock(*_connection_lock);
    AcquirableLock list_lock(*_list_lock);
    if (index >= _messages.size())
        return true;
    const bool was_connected = _connected;
    if (!was_connected && !connect())
        return false;
    // The account's list and the server's differ: the message is found by its identifier.
    const std::vector<std::string> uid{_messages[index]->get_header("UID")};
    const bool deleted = !uid[0].empty() && _pop3.delete_messages_by_uid(uid) == 0;
    if (deleted)
        Account::delete_message(index);
    if (!was_connected)
        disconnect();
    return deleted;
}

bool Pop3Account::send_message(Message& message) {
    AcquirableLock lock(*_sending_lock);
    _smtp.set_server(_out_server.empty() ? _server.c_str() : _out_server.c_str());
    return _smtp.send_message(message) == 0;
}

void Pop3Account::asynch_retrieve_messages(MessageCallback callback, void* context) {
    stop_retrieval_thread();
    _running = true;
    _callback = callback;
    _context = context;
    _thread.reset(Platform::create_thread(&Pop3Account::retrievalLoop, this, false));
    if (_thread && !_thread->start())
        _thread.reset();
}

void Pop3Account::stop_retrieval_thread() {
    if (!_thread)
        return;
    _running = false;
    _thread->wait_for_exit(VIZI_INFINITE);
    _thread.reset();
}

void Pop3Account::interrupt() {
    _running = false;
    _pop3.interrupt();
    _smtp.interrupt();
    stop_retrieval_thread();
}

void Pop3Account::reset() {
    _pop3.reset();
    _smtp.reset();
    _running = true;
}

void Pop3Account::set_retrieval_delay(int seconds) {
    _retrieval_delay = seconds * 1000;
}

void Pop3Account::set_delete_on_read(bool delete_on_read) {
    _delete_on_read = delete_on_read;
}

void Pop3Account::set_pop3_port(int port) {
    AcquirableLock lock(*_connection_lock);
    _pop3.set_port(port);
}

void Pop3Account::set_smtp_port(int port) {
    AcquirableLock lock(*_sending_lock);
    _smtp.set_port(port);
}

unsigned int Pop3Account::retrievalLoop(void* argument) {
    Pop3Account* account = static_cast<Pop3Account*>(argument);
    while (account->_running) {
        account->poll_once();
        account->wait_between_polls();
    }
    return 0;
}

void Pop3Account::poll_once() {
    if (!connect()) {
        // Reported, and tried again after the delay: the server may be back by then.
        if (_running && _callback)
            _callback(_context, nullptr);
        return;
    }
    if (_running)
        retrieve_messages();
    if (_delete_on_read && _running)
        delete_retrieved_messages();
    disconnect();
    if (_running)
        deliver_new_messages();
}

void Pop3Account::delete_retrieved_messages() {
    // Exactly what this account holds, by identifier: mail that arrived since, or that could
    // not be fetched, stays on the server.
    std::vector<std::string> uids;
    {
        AcquirableLock lock(*_list_lock);
        for (const auto& message : _messages)
            if (*message->get_header("UID"))
                uids.push_back(message->get_header("UID"));
    }
    AcquirableLock lock(*_connection_lock);
    if (_connected && !uids.empty())
        _pop3.delete_messages_by_uid(uids);
}

void Pop3Account::deliver_new_messages() {
    while (_running) {
        Message* message = get_new_message();
        if (!message)
            break;
        // Called without the list lock: the receiver takes locks of its own.
        if (_callback)
            _callback(_context, message);
        AcquirableLock lock(*_list_lock);
        message->mark_read();
    }
}

void Pop3Account::wait_between_polls() {
    const unsigned long start = Platform::get_millisecond_time();
    while (_running &&
           Platform::get_millisecond_time() - start <= static_cast<unsigned long>(_retrieval_delay))
        Platform::millisecond_sleep(kStepMilliseconds);
}

// ---- AsynchMailAccount

AsynchMailAccount::AsynchMailAccount(Account* account)
    : _received_lock(make_mutex()), _queue_lock(make_mutex()), _account(account), _running(true),
      _has_send_errors(false), _has_receive_errors(false), _has_unread(false) {}

bool AsynchMailAccount::start() {
    if (_started)
        return _send_thread != nullptr;
    _started = true;
    if (_account)
        _account->asynch_retrieve_messages(&AsynchMailAccount::filter_loop, this);
    _send_thread.reset(Platform::create_thread(&AsynchMailAccount::send_loop, this, false));
    if (_send_thread && !_send_thread->start())
        _send_thread.reset();
    return _send_thread != nullptr;
}

AsynchMailAccount::~AsynchMailAccount() {
    interrupt();
}

bool AsynchMailAccount::send_message(Message& message) {
    auto copy = std::make_unique<Message>(message);
    AcquirableLock lock(*_queue_lock);
    _send_queue.push_back(std::move(copy));
    return true;
}

int AsynchMailAccount::unsent_message_count() {
    AcquirableLock lock(*_queue_lock);
    return static_cast<int>(_send_queue.size());
}

bool AsynchMailAccount::has_unread_messages() {
    return _has_unread;
}

bool AsynchMailAccount::has_send_errors() {
    return _has_send_errors;
}

bool AsynchMailAccount::has_receive_errors() {
    return _has_receive_errors;
}

void AsynchMailAccount::clear_send_errors() {
    _has_send_errors = false;
}

void AsynchMailAccount::clear_receive_errors() {
    _has_receive_errors = false;
}

void AsynchMailAccount::interrupt() {
    _running = false;
    if (_account) {
        _account->interrupt();
        _account->stop_retrieval_thread();
    }
    stop_send_thread();
}

void AsynchMailAccount::reset() {
    if (_account)
        _account->reset();
}

void AsynchMailAccount::stop_send_thread() {
    if (!_send_thread)
        return;
    _running = false;
    _send_thread->wait_for_exit(VIZI_INFINITE);
    _send_thread.reset();
}

void AsynchMailAccount::begin_filter_search() {
    _received_lock->acquire();
}

Message* AsynchMailAccount::get_filtered_message(Message* filter) {
    AcquirableLock lock(*_received_lock);
    for (Message* message : _received)
        if (!filter || message->matches(filter))
            return message;
    return nullptr;
}

void AsynchMailAccount::end_filter_search() {
    _received.clear();
    _has_unread = false;
    _received_lock->release();
}

void AsynchMailAccount::filter_loop(void* context, Message* message) {
    AsynchMailAccount* self = static_cast<AsynchMailAccount*>(context);
    if (!message) {
        self->_has_receive_errors = true;
        return;
    }
    AcquirableLock lock(*self->_received_lock);
    self->_received.push_back(message);
    self->_has_unread = true;
}

void AsynchMailAccount::pause(unsigned long milliseconds) {
    const unsigned long start = Platform::get_millisecond_time();
    while (_running && Platform::get_millisecond_time() - start < milliseconds)
        Platform::millisecond_sleep(kStepMilliseconds);
}

unsigned int AsynchMailAccount::send_loop(void* argument) {
    AsynchMailAccount* self = static_cast<AsynchMailAccount*>(argument);
    while (self->_running) {
        Message* message = nullptr;
        {
            AcquirableLock lock(*self->_queue_lock);
            if (!self->_send_queue.empty())
                message = self->_send_queue.front().get();
        }
        if (!message) {
            self->pause(kIdleMilliseconds);
            continue;
        }
        // Only this thread takes messages off the queue, so the head is still this one.
        const bool sent = self->_account && self->_account->send_message(*message);
        AcquirableLock lock(*self->_queue_lock);
        std::unique_ptr<Message> head = std::move(self->_send_queue.front());
        self->_send_queue.pop_front();
        if (!sent) {
            self->_has_send_errors = true;
            // Behind the others, so that one message the server keeps refusing does not hold
            // back the rest.
            self->_send_queue.push_back(std::move(head));
            lock.release();
            self->pause(kRetryMilliseconds);
        }
    }
    return 0;
}

} // namespace Vudaviz
