// Screen and window metrics with their Windows numbers, read from the display. A test or a
// special set-up may override any of them.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFRAME = 32; // the sizing-frame width, 0 without a window manager
constexpr int SM_CYFRAME = 33;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_SAMEDISPLAYFORMAT = 81;

// 0 for an index it does not know.
PLATFORM_UI_API int GetSystemMetrics(int index);
PLATFORM_UI_API void OverrideSystemMetric(int index, int value);
PLATFORM_UI_API void ClearSystemMetricOverrides();

constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MonitorInfo {
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
    std::string szDevice;
};

PLATFORM_UI_API std::vector<MonitorInfo> EnumerateMonitors();
// Bits per pixel and refresh rate (Hz) of the primary display; 0 when unknown.
PLATFORM_UI_API int DisplayBitsPerPixel();
PLATFORM_UI_API int DisplayRefreshRate();

// The X window id of the window's client area, realising it first; 0 when the window is gone or
// is not on X11. The media layer draws video into it.
PLATFORM_UI_API uint64_t GetNativeWindowId(HWND window);

} // namespace ui
