#include <crvbase/acquirable.h>
#include <crvbase/platform.h>

namespace Vudaviz {

AcquirableImpl::AcquirableImpl() : AcquirableImpl(false) {}

AcquirableImpl::AcquirableImpl(bool initially_owned)
    : _lock(Platform::create_mutex(initially_owned)) {}

AcquirableImpl::AcquirableImpl(const AcquirableImpl& other)
    : IAcquirable(other), _lock(Platform::create_mutex(false)) {}

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): copies nothing, so self-assignment is safe
AcquirableImpl& AcquirableImpl::operator=(const AcquirableImpl&) {
    // Each object keeps its own mutex.
    return *this;
}

AcquirableImpl::~AcquirableImpl() {
    delete _lock;
}

bool AcquirableImpl::acquire() {
    return _lock && _lock->acquire();
}
bool AcquirableImpl::release() {
    return _lock && _lock->release();
}
bool AcquirableImpl::is_acquired() const {
    return _lock && _lock->is_acquired();
}
bool AcquirableImpl::is_ok() const {
    return _lock != nullptr;
}

AcquirableLock::AcquirableLock(IAcquirable& target) : _target(&target), _held(false) {
    _held = _target->acquire();
}

AcquirableLock::~AcquirableLock() {
    if (_held)
        _target->release();
}

bool AcquirableLock::acquire() {
    if (_held)
        return true;
    const bool result = _target->acquire();
    _held = true;
    return result;
}

bool AcquirableLock::release() {
    if (!_held)
        return false;
    const bool result = _target->release();
    _held = false;
    return result;
}

} // namespace Vudaviz
