#include <crvbase/array.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace Vudaviz {

namespace {

constexpr uint32_t FIRST_CAPACITY = 32;

void put_word(char* out, uint32_t value) {
    std::memcpy(out, &value, sizeof value);
}

uint32_t get_word(const char* in) {
    uint32_t value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// Bytes for n elements, or 0 when that does not fit in memory we could ever address.
size_t byte_count(uint32_t element_size, uint32_t n) {
    const uint64_t bytes = uint64_t(element_size) * n;
    if (bytes > std::numeric_limits<uint32_t>::max())
        return 0;
    return size_t(bytes);
}

} // namespace

Array::Array(unsigned element_size)
    : _element_size(element_size), _size(0), _capacity(0), _step_size(0), _data(nullptr) {}

Array::Array(const Array& other)
    : _element_size(other._element_size), _size(0), _capacity(0), _step_size(other._step_size),
      _data(nullptr) {
    push_back_data(other._data, other._size);
}

Array& Array::operator=(const Array& other) {
    if (this == &other)
        return *this;
    clear();
    _element_size = other._element_size;
    _step_size = other._step_size;
    push_back_data(other._data, other._size);
    return *this;
}

Array::~Array() {
    delete[] _data;
}

bool Array::operator==(const Array& other) const {
    if (_element_size != other._element_size || _size != other._size)
        return false;
    const size_t used = size_t(_element_size) * _size;
    return used == 0 || std::memcmp(_data, other._data, used) == 0;
}

void Array::clear() {
    delete[] _data;
    _data = nullptr;
    _size = 0;
    _capacity = 0;
}

void* Array::get_element_pointer(unsigned index) const {
    if (index >= _size || !_data)
        return nullptr;
    return _data + size_t(index) * _element_size;
}

unsigned Array::next_capacity(unsigned extra) const {
    const uint64_t needed = uint64_t(_size) + extra;
    if (needed > std::numeric_limits<uint32_t>::max())
        return 0;
    uint64_t capacity = _capacity;
    while (capacity < needed) {
        if (capacity == 0)
            capacity = FIRST_CAPACITY;
        else if (_step_size != 0)
            capacity += _step_size;
        else
            capacity *= 2;
    }
    // A capacity past 32 bits cannot be stored; settle for exactly what is needed.
    if (capacity > std::numeric_limits<uint32_t>::max())
        capacity = needed;
    return unsigned(capacity);
}

unsigned long Array::expand(unsigned extra) {
    const unsigned capacity = next_capacity(extra);
    if (capacity == _capacity && _data)
        return RESULT_SUCCESS;
    if (capacity == 0)
        return RESULT_FAILURE;
    return allocate(capacity);
}

// Moves the storage to exactly n elements, keeping the first min(size, n); on failure the
// array stays as it was.
unsigned long Array::allocate(unsigned n) {
    if (_element_size == 0)
        return RESULT_FAILURE;
    const size_t bytes = byte_count(_element_size, n);
    if (bytes == 0)
        return RESULT_OUT_OF_MEMORY;
    char* storage = new (std::nothrow) char[bytes];
    if (!storage)
        return RESULT_OUT_OF_MEMORY;
    const uint32_t kept = std::min(_size, uint32_t(n));
    if (kept)
        std::memcpy(storage, _data, size_t(kept) * _element_size);
    delete[] _data;
    _data = storage;
    _capacity = n;
    _size = kept;
    return RESULT_SUCCESS;
}

unsigned long Array::push_back_data(const void* src, unsigned count) {
    if (count == 0)
        return RESULT_SUCCESS;
    if (!src)
        return RESULT_INVALID_ARGUMENT;
    if (uint64_t(_size) + count > _capacity || !_data) {
        const unsigned long result = expand(count);
        if (result != RESULT_SUCCESS)
            return result;
    }
    std::memcpy(_data + size_t(_size) * _element_size, src, size_t(count) * _element_size);
    _size += count;
    return RESULT_SUCCESS;
}

unsigned long Array::remove(unsigned index, unsigned count) {
    if (count == 0 || uint64_t(index) + count > _size)
        return RESULT_OUT_OF_BOUND;
    const size_t from = (size_t(index) + count) * _element_size;
    const size_t to = size_t(index) * _element_size;
    const size_t tail = size_t(_size) * _element_size - from;
    std::memmove(_data + to, _data + from, tail);
    _size -= count;
    return RESULT_SUCCESS;
}

unsigned long Array::resize(unsigned n) {
    if (n <= _size) {
        _size = n;
        return RESULT_SUCCESS;
    }
    const unsigned extra = n - _size;
    if (n > _capacity || !_data) {
        const unsigned long result = expand(extra);
        if (result != RESULT_SUCCESS)
            return result;
    }
    std::memset(_data + size_t(_size) * _element_size, 0, size_t(extra) * _element_size);
    _size = n;
    return RESULT_SUCCESS;
}

void Array::set_size(unsigned n) {
    if (n > _size && (n > _capacity || !_data) && expand(n - _size) != RESULT_SUCCESS)
        return;
    _size = n;
}

unsigned long Array::set_capacity(unsigned n, bool keep) {
    if (n == 0)
        return RESULT_INVALID_ARGUMENT;
    const unsigned long result = allocate(n);
    if (result == RESULT_SUCCESS && !keep)
        _size = 0;
    return result;
}

char* Array::flatten(unsigned& length) const {
    length = 0;
    const uint64_t total = FLAT_HEADER_SIZE + uint64_t(_element_size) * _size;
    if (total > std::numeric_limits<uint32_t>::max())
        return nullptr;
    char* flat = new (std::nothrow) char[size_t(total)];
    if (!flat)
        return nullptr;
    put_word(flat, _element_size);
    put_word(flat + 4, _size);
    put_word(flat + 8, _capacity);
    put_word(flat + 12, _step_size);
    // The address is meaningless to a reader; only its low 32 bits fit the word.
    put_word(flat + 16, uint32_t(reinterpret_cast<uintptr_t>(_data)));
    if (_size)
        std::memcpy(flat + FLAT_HEADER_SIZE, _data, size_t(_element_size) * _size);
    length = unsigned(total);
    return flat;
}

unsigned long Array::unflatten(const char* flat) {
    if (!flat)
        return RESULT_INVALID_ARGUMENT;
    const uint32_t element_size = get_word(flat);
    const uint32_t count = get_word(flat + 4);
    const uint32_t step = get_word(flat + 12);
    if (uint64_t(element_size) * count > std::numeric_limits<uint32_t>::max())
        return RESULT_OUT_OF_BOUND;
    clear();
    _element_size = element_size;
    _step_size = step;
    return push_back_data(flat + FLAT_HEADER_SIZE, count);
}

CharArray::CharArray(const char* text) {
    if (text)
        append_each(text, int(std::strlen(text)));
}

PointerArray::PointerArray(const void** values, int count) {
    if (!values)
        return;
    for (int i = 0; i < count; ++i)
        push_back(const_cast<void*>(values[i]));
}

} // namespace Vudaviz
