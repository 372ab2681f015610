#include "platform_objects.h"

#include <new>

namespace Vudaviz {

Win32Mutex::Win32Mutex(bool initially_owned, unsigned long* result) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) == 0) {
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        _valid = pthread_mutex_init(&_mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    if (_valid && initially_owned)
        acquire();
    if (result)
        *result = _valid ? RESULT_SUCCESS : RESULT_SYSTEM_ERROR;
}

Win32Mutex::~Win32Mutex() {
    if (_valid)
        pthread_mutex_destroy(&_mutex);
}

bool Win32Mutex::acquire() {
    if (!_valid || pthread_mutex_lock(&_mutex) != 0)
        return false;
    _owner.store(pthread_self());
    ++_depth;
    _held = true;
    return true;
}

bool Win32Mutex::release() {
    if (!_valid)
        return false;
    // Only the holder may give the mutex back; anybody else is refused and changes nothing.
    if (!pthread_equal(_owner.load(), pthread_self()) || _depth == 0)
        return false;
    const bool was_held = _held;
    _held = false;
    if (--_depth == 0)
        _owner.store(pthread_t{});
    if (pthread_mutex_unlock(&_mutex) != 0) {
        if (_depth++ == 0)
            _owner.store(pthread_self());
        _held = was_held;
        return false;
    }
    return true;
}

bool Win32Mutex::is_acquired() const {
    return _held;
}

IMutex* Platform::create_mutex(bool) {
    unsigned long result = RESULT_SUCCESS;
    auto* mutex = new (std::nothrow) Win32Mutex(false, &result);
    if (mutex && result != RESULT_SUCCESS) {
        delete mutex;
        return nullptr;
    }
    return mutex;
}

} // namespace Vudaviz
