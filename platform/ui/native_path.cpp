#include <platform/ui/native_path.h>

#include <algorithm>

namespace ui {

std::string NativePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace ui
