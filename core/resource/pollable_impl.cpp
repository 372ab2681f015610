#include "table_lock.h"

#include <crvbase/platform.h>
#include <crvresource/pollable.h>

#include <utility>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(PollableImpl, "Vudaviz.Core.Resource.PollableImpl")

const char* const IPollable::INTERFACE_ID = "Vudaviz.IPollable";

PollableImpl::PollableImpl() : _notifying(Platform::create_mutex(false)) {}

PollableImpl::PollableImpl(const PollableImpl& other)
    : IPollable(other), _callbacks(other._callbacks), _notifying(Platform::create_mutex(false)) {}

PollableImpl& PollableImpl::operator=(const PollableImpl& other) {
    if (this != &other)
        _callbacks = other._callbacks;
    return *this;
}

PollableImpl::~PollableImpl() = default;

unsigned long PollableImpl::register_callback(unsigned long ticket, IResourceCallback* callback,
                                              unsigned int tag, unsigned long* id) {
    if (callback == nullptr || id == nullptr)
        return RESULT_INVALID_ARGUMENT;
    return _callbacks.register_entry(CallbackEntry{callback, tag, ticket}, id);
}

unsigned long PollableImpl::unregister_callback(unsigned long ticket, unsigned long id) {
    {
        TableLock lock(_callbacks);
        if (!lock.held())
            return RESULT_ACQUISITION_ERROR;
        auto& map = _callbacks.get_map();
        auto entry = map.find(id);
        if (entry == map.end())
            return RESULT_NOT_FOUND;
        if (entry->second.ticket != ticket)
            return RESULT_INSUFFICIENT_ACCESS;
        map.erase(entry);
    }
    // A notification running on another thread may still hold the callback; wait for it to
    // end. On the notifying thread itself (a callback unregistering) the mutex is re-entrant.
    if (_notifying) {
        TableLock wait_for_notification(*_notifying);
    }
    return RESULT_SUCCESS;
}

unsigned long PollableImpl::notify_callbacks(unsigned long result, void* data) {
    if (!_notifying) {
        VIZI_LOG(PollableImpl).warn("notify_callbacks:: Lock failure");
        return RESULT_ACQUISITION_ERROR;
    }
    TableLock notifying(*_notifying);
    std::vector<std::pair<unsigned long, CallbackEntry>> registered;
    {
        TableLock lock(_callbacks);
        if (!notifying.held() || !lock.held()) {
            VIZI_LOG(PollableImpl).warn("notify_callbacks:: Lock failure");
            return RESULT_ACQUISITION_ERROR;
        }
        registered.assign(_callbacks.get_map().begin(), _callbacks.get_map().end());
    }
    for (const auto& [id, entry] : registered) {
        // A callback earlier in this pass may have removed a later one.
        {
            TableLock lock(_callbacks);
            if (lock.held() && _callbacks.get_map().count(id) == 0)
                continue;
        }
        entry.callback->handle_result(entry.tag, result, data);
    }
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
