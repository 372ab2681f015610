#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace Vudaviz {

// Temporary storage of a call: on the stack up to Inline elements, on the heap beyond, so that
// large inputs cannot overflow the stack. ok() is false when the heap had no room.
template <class T, std::size_t Inline = 64> class ScratchBuffer {
public:
    explicit ScratchBuffer(std::size_t count) {
        if (count > Inline) {
            heap_.reset(new (std::nothrow) T[count]);
            data_ = heap_.get();
        } else {
            data_ = inline_;
        }
    }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    bool ok() const { return data_ != nullptr; }
    T* get() { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }

private:
    T inline_[Inline];
    std::unique_ptr<T[]> heap_;
    T* data_ = nullptr;
};

} // namespace Vudaviz
