// The display and its monitors, read once by a window that must stay on the right monitor (the
// main tool bar, the main view, the whiteboard).
#pragma once

#include <platform/ui/metrics.h>
#include <platform/ui/win_ui.h>

#include <functional>
#include <vector>

class CDisplayMonitors {
public:
    using Enumerator = std::function<std::vector<ui::MonitorInfo>()>;

    // Re-reads every field; 0, or -1 when there is no display to ask (the metrics read so far
    // stay).
    int Refresh();
    int GetMonitorCount() const { return m_monitorCount; }
    // The first monitor whose left <= x <= right; (0, 0, 0, 0) when none.
    void GetMonitorRectAtX(RECT& rect, int x) const;
    // The full rectangle of the monitor nearest to `rect`; its flags (primary bit) in `flags`.
    RECT GetMonitorRect(const RECT& rect, DWORD* flags) const;
    const std::vector<ui::MonitorInfo>& Monitors() const { return m_monitors; }

    int ScreenWidth() const { return m_screenWidth; }
    int ScreenHeight() const { return m_screenHeight; }
    int VirtualWidth() const { return m_virtualWidth; }
    int VirtualHeight() const { return m_virtualHeight; }
    int BitsPerPixel() const { return m_bitsPerPixel; }
    int RefreshRate() const { return m_refreshRate; }
    int Megapixels() const { return m_megapixels; }
    int SameDisplayFormat() const { return m_sameDisplayFormat; }
    const RECT& VirtualScreen() const { return m_virtualScreen; }

    // Where the monitors come from; null puts the display's own enumeration back. For tests
    // that need another arrangement of monitors than the one the display has.
    static void SetEnumerator(Enumerator enumerator);

private:
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int m_virtualWidth = 0;
    int m_virtualHeight = 0;
    int m_bitsPerPixel = 0;
    int m_refreshRate = 0;
    int m_monitorCount = 0;
    int m_megapixels = 0;
    int m_sameDisplayFormat = 0;
    RECT m_virtualScreen;
    std::vector<ui::MonitorInfo> m_monitors;
};
