// The parts of the resource table, each kept in its own source file.
#pragma once

#include <platform/ui/resource_format.h>

#include <cstddef>
#include <cstdint>

namespace rc {

// The number of entries of a table, as the resource records count them.
template <typename T, size_t N> constexpr uint32_t count(const T (&)[N]) {
    return uint32_t(N);
}

extern const QkRcString kStrings[];
extern const size_t kStringCount;
extern const QkRcMenu kMenus[];
extern const size_t kMenuCount;
extern const QkRcDialog kDialogs[];
extern const size_t kDialogCount;

} // namespace rc
