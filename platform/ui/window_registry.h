// Inside the window layer: handle numbers and what must be cleaned up when a window goes.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstdint>
#include <functional>

namespace ui::detail {

inline uint64_t IdOf(HWND window) {
    return reinterpret_cast<uintptr_t>(window);
}
inline HWND HandleFromId(uint64_t id) {
    return reinterpret_cast<HWND>(uintptr_t(id));
}

// Called on the user-interface thread, once per destroyed window, after its handle died.
void AddWindowGoneListener(std::function<void(uint64_t id)> listener);

// Queues `call` for the user-interface thread; false when there is no application to run it.
bool RunOnUiThread(std::function<void()> call);

bool IsUiThread();

} // namespace ui::detail
