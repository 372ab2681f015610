// One counted reference of an object of the recognition front or the images library, released
// when it goes: the objects start with a count of 1, which their creator gives back.
#pragma once

#include <memory>

template <class T> struct CountedRelease {
    void operator()(T* object) const { object->remove_ref(); }
};

template <class T> using CountedRef = std::unique_ptr<T, CountedRelease<T>>;

// A new object of T, held; empty when it cannot be made.
template <class T> CountedRef<T> MakeCounted() {
    return CountedRef<T>(new (std::nothrow) T());
}
