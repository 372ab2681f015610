#pragma once

#include <utility>

namespace Vudaviz {

// A counted reference to an object with add_ref / remove_ref: each RefPtr holds one count.
template <class T> class RefPtr {
public:
    RefPtr() = default;
    // Takes a count of its own on the object.
    explicit RefPtr(T* object) : _object(object) {
        if (_object)
            _object->add_ref();
    }
    // Takes over a count the caller already holds (the creator's, for instance).
    static RefPtr adopt(T* object) {
        RefPtr ref;
        ref._object = object;
        return ref;
    }
    RefPtr(const RefPtr& other) : RefPtr(other._object) {}
    RefPtr(RefPtr&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(_object, other._object);
        return *this;
    }
    ~RefPtr() { reset(); }

    void reset() {
        if (T* object = std::exchange(_object, nullptr))
            object->remove_ref();
    }
    T* get() const { return _object; }
    T* operator->() const { return _object; }
    T& operator*() const { return *_object; }
    explicit operator bool() const { return _object != nullptr; }
    bool operator==(const RefPtr& other) const { return _object == other._object; }

private:
    T* _object = nullptr;
};

} // namespace Vudaviz
