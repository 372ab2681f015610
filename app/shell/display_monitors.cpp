#include <shell/display_monitors.h>

#include <wx/app.h>
#include <wx/display.h>

#include <algorithm>
#include <limits>

namespace {

CDisplayMonitors::Enumerator& enumerator() {
    static CDisplayMonitors::Enumerator e;
    return e;
}

// Squared distance between two rectangles, 0 when they touch or overlap.
long long distance(const RECT& a, const RECT& b) {
    const long long dx = std::max<long long>({0, b.left - a.right, a.left - b.right});
    const long long dy = std::max<long long>({0, b.top - a.bottom, a.top - b.bottom});
    return dx * dx + dy * dy;
}

long long overlap(const RECT& a, const RECT& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

void CDisplayMonitors::SetEnumerator(Enumerator e) {
    enumerator() = std::move(e);
}

int CDisplayMonitors::Refresh() {
    m_screenWidth = ui::GetSystemMetrics(ui::SM_CXSCREEN);
    m_screenHeight = ui::GetSystemMetrics(ui::SM_CYSCREEN);
    m_virtualWidth = ui::GetSystemMetrics(ui::SM_CXVIRTUALSCREEN);
    m_virtualHeight = ui::GetSystemMetrics(ui::SM_CYVIRTUALSCREEN);
    m_monitorCount = ui::GetSystemMetrics(ui::SM_CMONITORS);
    // A screen below a million pixels still counts as one.
    m_megapixels =
        std::max(1, int(static_cast<long long>(m_screenWidth) * m_screenHeight / 1000000));
    m_sameDisplayFormat = ui::GetSystemMetrics(ui::SM_SAMEDISPLAYFORMAT);
    m_virtualScreen.left = ui::GetSystemMetrics(ui::SM_XVIRTUALSCREEN);
    m_virtualScreen.top = ui::GetSystemMetrics(ui::SM_YVIRTUALSCREEN);
    m_virtualScreen.right = m_virtualScreen.left + m_virtualWidth;
    m_virtualScreen.bottom = m_virtualScreen.top + m_virtualHeight;
    if (!enumerator() && (wxTheApp == nullptr || wxDisplay::GetCount() == 0))
        return -1;
    // Each refresh describes the monitors as they are now, not appended to the last reading.
    m_monitors = enumerator() ? enumerator()() : ui::EnumerateMonitors();
    m_bitsPerPixel = ui::DisplayBitsPerPixel();
    m_refreshRate = ui::DisplayRefreshRate();
    return 0;
}

void CDisplayMonitors::GetMonitorRectAtX(RECT& rect, int x) const {
    for (const ui::MonitorInfo& m : m_monitors)
        if (m.rcMonitor.left <= x && x <= m.rcMonitor.right) {
            rect = m.rcMonitor;
            return;
        }
    rect = RECT{};
}

RECT CDisplayMonitors::GetMonitorRect(const RECT& rect, DWORD* flags) const {
    const ui::MonitorInfo* best = nullptr;
    long long bestOverlap = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const ui::MonitorInfo& m : m_monitors) {
        const long long o = overlap(rect, m.rcMonitor);
        const long long d = distance(rect, m.rcMonitor);
        if (o > bestOverlap || (bestOverlap == 0 && o == 0 && d < bestDistance)) {
            best = &m;
            bestOverlap = o;
            bestDistance = d;
        }
    }
    if (flags != nullptr)
        *flags = best != nullptr ? best->dwFlags : 0;
    return best != nullptr ? best->rcMonitor : RECT{};
}
