#pragma once

#include <crvbase/acquirable.h>
#include <crvbase/logging.h>

#include <memory>

namespace Vudaviz {

class IConditionVariable;
class IMutex;

// Receives the results a driver delivers to its registered clients.
class CRVRESOURCE_API IResourceCallback {
public:
    virtual ~IResourceCallback() = default;
    virtual void handle_result(unsigned int tag, unsigned long result, void* data) = 0;

protected:
    IResourceCallback() = default;
    IResourceCallback(const IResourceCallback&) = default;
    IResourceCallback& operator=(const IResourceCallback&) = default;
};

// A driver that delivers results to registered callbacks.
class CRVRESOURCE_API IPollable {
public:
    static const char* const INTERFACE_ID;

    virtual ~IPollable() = default;
    // Asks the driver for a result now; it reaches the registered callbacks.
    virtual unsigned long poll(unsigned long ticket) = 0;
    // *id receives the registration's number, which unregister_callback takes back.
    virtual unsigned long register_callback(unsigned long ticket, IResourceCallback* callback,
                                            unsigned int tag, unsigned long* id) = 0;
    // Only the ticket that registered may remove the registration.
    virtual unsigned long unregister_callback(unsigned long ticket, unsigned long id) = 0;

protected:
    IPollable() = default;
    IPollable(const IPollable&) = default;
    IPollable& operator=(const IPollable&) = default;
};

// The registration side of IPollable; the concrete driver supplies poll and calls
// notify_callbacks with each result.
class CRVRESOURCE_API PollableImpl : public IPollable {
public:
    struct CallbackEntry {
        IResourceCallback* callback; // not owned
        unsigned int tag;
        unsigned long ticket;
    };

    PollableImpl();
    // A copy takes over the registrations and the numbering.
    PollableImpl(const PollableImpl& other);
    PollableImpl& operator=(const PollableImpl& other);
    ~PollableImpl() override;

    unsigned long register_callback(unsigned long ticket, IResourceCallback* callback,
                                    unsigned int tag, unsigned long* id) override;
    // Once this returns on a thread other than a notifying one, the callback is not called
    // any more, so its owner may destroy it.
    unsigned long unregister_callback(unsigned long ticket, unsigned long id) override;

    VIZI_LOG_DECLARE(PollableImpl)

protected:
    // Hands result and data to every registered callback, in registration order. Callbacks
    // run without the table lock held, so they may register and unregister.
    virtual unsigned long notify_callbacks(unsigned long result, void* data);

private:
    RegistrationTable<CallbackEntry> _callbacks;
    // Held while callbacks run; unregistering waits on it.
    std::unique_ptr<IMutex> _notifying;
};

// Lets one thread wait, with a time-out, for the next result delivered to it.
class CRVRESOURCE_API ResourceCallbackImpl : public IResourceCallback {
public:
    ResourceCallbackImpl();
    ResourceCallbackImpl(const ResourceCallbackImpl&) = delete;
    ResourceCallbackImpl& operator=(const ResourceCallbackImpl&) = delete;
    ~ResourceCallbackImpl() override;

    // The result delivered since the last call, else the next one to arrive within timeout_ms
    // (VIZI_INFINITE: no limit), else RESULT_TIMEOUT. Each result is handed out once.
    unsigned long wait_for_result(unsigned long timeout_ms, bool* timed_out = nullptr);
    void handle_result(unsigned int tag, unsigned long result, void* data) override;

private:
    std::unique_ptr<IConditionVariable> _condition;
    unsigned long _result;
    bool _has_result;
};

} // namespace Vudaviz
