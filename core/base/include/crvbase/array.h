#pragma once

#include <crvbase/result_code.h>

#include <cstdint>

namespace Vudaviz {

// A growable array of fixed-size elements held as raw bytes. The capacity grows to 32 first,
// then doubles (step size 0) or grows by the step size.
class CRVBASE_API Array {
public:
    explicit Array(unsigned element_size);
    // A copy holds the source's elements; its capacity follows the growth rule.
    Array(const Array& other);
    Array& operator=(const Array& other);
    ~Array();

    const void* data() const { return _data; }
    unsigned element_size() const { return _element_size; }
    unsigned size() const { return _size; }
    unsigned capacity() const { return _capacity; }
    unsigned step_size() const { return _step_size; }
    void set_step_size(unsigned step) { _step_size = step; }

    // Equal when element size, size and the used bytes are equal.
    bool operator==(const Array& other) const;
    bool operator!=(const Array& other) const { return !(*this == other); }

    void clear();
    unsigned long push_back_data(const void* src, unsigned count);
    unsigned long remove(unsigned index, unsigned count);
    unsigned long resize(unsigned n);
    // Leaves the size as it was when the storage cannot grow to n elements.
    void set_size(unsigned n);
    unsigned long set_capacity(unsigned n, bool keep);

    // Header of five 32-bit words (element size, size, capacity, step, storage address) and
    // the elements; the caller frees the buffer with delete[]. Null with length 0 on failure.
    char* flatten(unsigned& length) const;
    unsigned long unflatten(const char* flat);

    static constexpr unsigned FLAT_HEADER_SIZE = 20;

protected:
    // Null when index is not below the size.
    void* get_element_pointer(unsigned index) const;
    // The capacity that holds size + extra elements, or 0 when no such capacity exists.
    unsigned next_capacity(unsigned extra) const;
    unsigned long expand(unsigned extra);
    unsigned long allocate(unsigned n);

private:
    uint32_t _element_size;
    uint32_t _size;
    uint32_t _capacity;
    uint32_t _step_size;
    char* _data;
};

// Typed view over Array. Reading an index that is not below the size gives a zero element that
// belongs to the calling thread and is zeroed again on each such access, so a write through it
// never reaches an element of any array; get and set report RESULT_OUT_OF_BOUND instead.
template <class T> class TypedArray : public Array {
public:
    TypedArray() : Array(sizeof(T)) {}
    TypedArray(const T* values, int count) : Array(sizeof(T)) { append_each(values, count); }

    T& operator[](unsigned index) const {
        if (void* p = get_element_pointer(index))
            return *static_cast<T*>(p);
        thread_local T outside;
        outside = T();
        return outside;
    }

    unsigned long push_back(const T& value) { return push_back_data(&value, 1); }

    unsigned long get(unsigned index, T* out) const {
        const void* p = get_element_pointer(index);
        if (!p)
            return RESULT_OUT_OF_BOUND;
        if (!out)
            return RESULT_INVALID_ARGUMENT;
        *out = *static_cast<const T*>(p);
        return RESULT_SUCCESS;
    }

    unsigned long set(unsigned index, const T& value) {
        void* p = get_element_pointer(index);
        if (!p)
            return RESULT_OUT_OF_BOUND;
        *static_cast<T*>(p) = value;
        return RESULT_SUCCESS;
    }

protected:
    // Elements whose growth fails are skipped; the next one is tried.
    template <class U> void append_each(const U* values, int count) {
        if (!values)
            return;
        for (int i = 0; i < count; ++i) {
            const T value = static_cast<T>(values[i]);
            push_back_data(&value, 1);
        }
    }
};

class CRVBASE_API CharArray : public TypedArray<char> {
public:
    CharArray() = default;
    explicit CharArray(const char* text);
    CharArray(const char* values, int count) : TypedArray(values, count) {}
    char* get_char_data() { return static_cast<char*>(const_cast<void*>(data())); }
    const char* get_char_data() const { return static_cast<const char*>(data()); }
};

class CRVBASE_API ShortArray : public TypedArray<int16_t> {
public:
    ShortArray() = default;
    ShortArray(const int16_t* values, int count) : TypedArray(values, count) {}
};

class CRVBASE_API LongArray : public TypedArray<int32_t> {
public:
    LongArray() = default;
    LongArray(const int32_t* values, int count) : TypedArray(values, count) {}
};

// Elements are full-width pointers, so no address is ever cut.
class CRVBASE_API PointerArray : public TypedArray<void*> {
public:
    PointerArray() = default;
    PointerArray(const void** values, int count);
};

class CRVBASE_API DoubleArray : public TypedArray<double> {
public:
    DoubleArray() = default;
    DoubleArray(const double* values, int count) : TypedArray(values, count) {}
    DoubleArray(const float* values, int count) { append_each(values, count); }
};

} // namespace Vudaviz
