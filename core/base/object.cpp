#include <crvbase/object.h>
#include <crvbase/platform.h>

#include <memory>

namespace Vudaviz {
namespace {

// The one mutex shared by every object in mode THREAD_SAFETY_GLOBAL, made when the library loads
// and kept to the end of the process (objects may be released from other libraries' exit code).
IMutex* global_object_mutex() {
    static IMutex* const mutex = Platform::create_mutex(true);
    return mutex;
}
[[maybe_unused]] IMutex* const g_made_at_load = global_object_mutex();

} // namespace

ObjectImpl::ThreadSafety ObjectImpl::_default_thread_safety = ObjectImpl::THREAD_SAFETY_NONE;

void IObject::print(std::ostream& os) const {
    os << "{IObject " << std::hex << static_cast<const void*>(this) << "}";
}

ObjectImpl::ObjectImpl(ThreadSafety mode) : _ref_count(0), _lock(nullptr), _mode(mode) {
    if (_mode == THREAD_SAFETY_DEFAULT)
        _mode = _default_thread_safety;
    if (_mode == THREAD_SAFETY_PER_OBJECT)
        _lock = Platform::create_mutex(true);
    add_ref();
}

ObjectImpl::ObjectImpl(const ObjectImpl& other)
    : IObject(other), _ref_count(other._ref_count), _lock(nullptr), _mode(other._mode) {
    if (_mode == THREAD_SAFETY_PER_OBJECT)
        _lock = Platform::create_mutex(true);
}

ObjectImpl& ObjectImpl::operator=(const ObjectImpl& other) {
    if (this == &other)
        return *this;
    _ref_count = other._ref_count;
    _mode = other._mode;
    if (_mode == THREAD_SAFETY_PER_OBJECT && !_lock)
        _lock = Platform::create_mutex(true);
    else if (_mode != THREAD_SAFETY_PER_OBJECT && _lock) {
        delete _lock;
        _lock = nullptr;
    }
    return *this;
}

ObjectImpl::~ObjectImpl() {
    delete _lock;
}

bool ObjectImpl::maybe_lock() {
    switch (_mode) {
    case THREAD_SAFETY_NONE:
        return true;
    case THREAD_SAFETY_GLOBAL: {
        IMutex* mutex = global_object_mutex();
        return mutex && mutex->acquire();
    }
    case THREAD_SAFETY_PER_OBJECT:
        return _lock && _lock->acquire();
    default:
        return false;
    }
}

bool ObjectImpl::maybe_unlock() {
    switch (_mode) {
    case THREAD_SAFETY_NONE:
        return true;
    case THREAD_SAFETY_GLOBAL: {
        IMutex* mutex = global_object_mutex();
        return mutex && mutex->release();
    }
    case THREAD_SAFETY_PER_OBJECT:
        return _lock && _lock->release();
    default:
        return false;
    }
}

unsigned int ObjectImpl::add_ref() {
    const bool locked = maybe_lock();
    const unsigned int count = ++_ref_count;
    if (locked)
        maybe_unlock();
    return count;
}

unsigned int ObjectImpl::remove_ref() {
    const bool locked = maybe_lock();
    if (_ref_count == 0) {
        if (locked)
            maybe_unlock();
        return 0;
    }
    const unsigned int count = --_ref_count;
    if (locked)
        maybe_unlock();
    if (count == 0)
        delete this;
    return count;
}

unsigned int ObjectImpl::ref_count() {
    const bool locked = maybe_lock();
    const unsigned int count = _ref_count;
    if (locked)
        maybe_unlock();
    return count;
}

unsigned long ObjectImpl::obtain_interface(unsigned long, const char*, void**) {
    return RESULT_NOT_IMPLEMENTED;
}

void ObjectImpl::set_default_thread_safety(ThreadSafety mode) {
    _default_thread_safety = mode == THREAD_SAFETY_DEFAULT ? THREAD_SAFETY_NONE : mode;
}

ObjectImpl::ThreadSafety ObjectImpl::get_default_thread_safety() {
    return _default_thread_safety;
}

} // namespace Vudaviz
