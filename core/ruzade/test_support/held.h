#pragma once

// Holds one reference of a reference-counted object for a scope: a new object by default, or an
// adopted one (which may be null).
template <class T> struct Held {
    T* object;
    Held() : object(new T()) {}
    explicit Held(T* adopted) : object(adopted) {}
    ~Held() {
        if (object != nullptr)
            object->remove_ref();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return object; }
};
