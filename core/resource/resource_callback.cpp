#include <crvbase/platform.h>
#include <crvresource/pollable.h>

#include <chrono>

namespace Vudaviz {

ResourceCallbackImpl::ResourceCallbackImpl()
    : _condition(Platform::create_condition_variable()), _result(RESULT_TIMEOUT),
      _has_result(false) {}

ResourceCallbackImpl::~ResourceCallbackImpl() = default;

// The mutex is held only inside these two calls, so a notifier never waits for the waiter to
// come back; the result flag, read and written under it, keeps a result that arrives while
// no one waits.
unsigned long ResourceCallbackImpl::wait_for_result(unsigned long timeout_ms, bool* timed_out) {
    if (!_condition || !_condition->lock_mutex()) {
        if (timed_out != nullptr)
            *timed_out = true;
        return RESULT_TIMEOUT;
    }
    if (!_has_result) {
        if (timeout_ms == VIZI_INFINITE) {
            while (!_has_result)
                _condition->wait(VIZI_INFINITE, false);
        } else {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
            unsigned long remaining = timeout_ms;
            while (!_has_result && remaining > 0) {
                _condition->wait(remaining, false);
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                remaining = left.count() > 0 ? static_cast<unsigned long>(left.count()) : 0;
            }
        }
    }
    const bool arrived = _has_result;
    const unsigned long result = arrived ? _result : RESULT_TIMEOUT;
    // Handed out once: the next call waits for a new result.
    _has_result = false;
    _result = RESULT_TIMEOUT;
    _condition->unlock_mutex();
    if (timed_out != nullptr)
        *timed_out = !arrived;
    return result;
}

void ResourceCallbackImpl::handle_result(unsigned int, unsigned long result, void*) {
    if (!_condition || !_condition->acquire())
        return;
    _result = result;
    _has_result = true;
    _condition->signal();
    _condition->release();
}

} // namespace Vudaviz
