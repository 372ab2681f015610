// The task allocator: memory handed across an interface (page titles, for one) is allocated by
// the callee and freed by the caller, whichever module either lives in.
#pragma once

#include <platform/com.h>

#include <cstddef>

extern "C" {
// Null for a size of 0 as well as when memory runs out.
PLATFORM_COM_API void* CoTaskMemAlloc(size_t cb);
// Null is allowed and does nothing.
PLATFORM_COM_API void CoTaskMemFree(void* pv);
}
