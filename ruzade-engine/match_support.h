// Small helpers shared by the keypoint table, the database and the matching pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine_internal.h"

namespace ruzade {

using Keypoint = _VIZI_RuzadeKeypoint;

inline const uint8_t* kp_descriptor(const Keypoint* kp) {
    return kp->descriptor;
}
inline void kp_ref(Keypoint* kp) {
    keypoint_ref(kp);
}
inline void kp_unref(Keypoint* kp) {
    keypoint_unref(kp);
}

inline void kernels_ready() {
    kernel_table_init();
}
inline void dot_many(const uint8_t* q, uint32_t n, const uint8_t* const* c, uint32_t* out,
                     uint32_t len) {
    kernel_dot_many(q, n, c, out, len);
}
inline void sqdist_many(const uint8_t* q, uint32_t n, const uint8_t* const* c, uint32_t* out,
                        uint32_t len) {
    kernel_sqdist_many(q, n, c, out, len);
}

inline _VIZI_RuzadeKeypointLookupOptions default_lookup_options() {
    return {400, 8323200, 9};
}

struct EngineFree {
    void operator()(void* p) const { vizi_ruzade_free(p); }
};

// A block from the engine allocator, released with it.
class EngineBuffer {
public:
    explicit EngineBuffer(size_t bytes) : p_(bytes ? vizi_ruzade_malloc(bytes) : nullptr) {}
    void* get() const { return p_.get(); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    std::unique_ptr<void, EngineFree> p_;
};

// A typed array from the engine allocator (trivial element types only).
template <class T> T* engine_array(size_t n) {
    return n ? static_cast<T*>(vizi_ruzade_malloc(n * sizeof(T))) : nullptr;
}
template <class T> T* engine_zeroed(size_t n) {
    return n ? static_cast<T*>(vizi_ruzade_calloc(n, sizeof(T))) : nullptr;
}
template <class T> using EnginePtr = std::unique_ptr<T, EngineFree>;

} // namespace ruzade
