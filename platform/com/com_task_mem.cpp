#include <platform/com_task_mem.h>

#include <cstdlib>

extern "C" {

void* CoTaskMemAlloc(size_t cb) {
    return cb ? std::malloc(cb) : nullptr;
}

void CoTaskMemFree(void* pv) {
    std::free(pv);
}

} // extern "C"
