// Each graph step is checked; a failure is traced with the step's own text and returned.
#pragma once

#include "camera/debug_trace.h"

#define HR_CHECK(statement)                                                                        \
    do {                                                                                           \
        const HRESULT hr_ = (statement);                                                           \
        if (FAILED(hr_)) {                                                                         \
            DebugTrace("FAILED(hr=0x%x) in " #statement "\n", unsigned(hr_));                      \
            return hr_;                                                                            \
        }                                                                                          \
    } while (0)
