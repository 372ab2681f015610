#pragma once

#include <crvbase/object.h>

#include <utility>

namespace Vudaviz {

// Holds one reference of a reference-counted object. Kept as an IObject so that the holder
// can be destroyed where the object's class is not known.
template <class T> class HeldRef {
public:
    HeldRef() = default;
    // Takes a reference of its own on the object (which may be null).
    explicit HeldRef(T* object) : _object(object) {
        if (_object != nullptr)
            _object->add_ref();
    }
    HeldRef(HeldRef&& other) noexcept : _object(other._object) { other._object = nullptr; }
    HeldRef& operator=(HeldRef&& other) noexcept {
        std::swap(_object, other._object);
        return *this;
    }
    HeldRef(const HeldRef&) = delete;
    HeldRef& operator=(const HeldRef&) = delete;
    ~HeldRef() {
        if (_object != nullptr)
            _object->remove_ref();
    }
    // Takes over a reference that the caller holds.
    void adopt(T* object) {
        HeldRef old;
        old._object = _object;
        _object = object;
    }
    T* get() const { return static_cast<T*>(_object); }

private:
    IObject* _object = nullptr;
};

} // namespace Vudaviz
