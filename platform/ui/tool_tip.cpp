#include "platform/ui/tool_tip.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace ui {

namespace {

// Room between the tip's edge and its text.
constexpr int kPadX = 8, kPadY = 5;
// Below the pointer's spot when the toolkit knows no cursor size.
constexpr int kCursorHeight = 20;

} // namespace

wxPoint PlaceToolTip(wxPoint pointer, wxSize size, const wxRect& area, int below) {
    int x = pointer.x;
    if (x + size.x > area.GetRight() + 1)
        x = area.GetRight() + 1 - size.x;
    int y = pointer.y + below;
    if (y + size.y > area.GetBottom() + 1)
        y = pointer.y - size.y - 2;
    return wxPoint(std::max(x, area.x), std::max(y, area.y));
}

ToolTip::ToolTip(wxWindow* tool, const wxString& text)
    : wxPopupWindow(tool, wxBORDER_NONE), m_tool(tool), m_text(text), m_timer(this) {
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    SetSize(GetTextExtent(m_text) + wxSize(2 * kPadX, 2 * kPadY));
    Bind(wxEVT_PAINT, &ToolTip::OnPaint, this);
    Bind(wxEVT_TIMER, &ToolTip::OnTimer, this);
    // The tool's own handling goes on: every handler lets the event pass. Bound to this window's
    // methods, they are taken off the tool when the tip goes.
    m_tool->Bind(wxEVT_MOTION, &ToolTip::OnMotion, this);
    m_tool->Bind(wxEVT_LEAVE_WINDOW, &ToolTip::OnLeave, this);
    m_tool->Bind(wxEVT_LEFT_DOWN, &ToolTip::OnButton, this);
    m_tool->Bind(wxEVT_RIGHT_DOWN, &ToolTip::OnButton, this);
    m_tool->Bind(wxEVT_MIDDLE_DOWN, &ToolTip::OnButton, this);
    m_tool->Bind(wxEVT_LEFT_DCLICK, &ToolTip::OnButton, this);
    m_tool->Bind(wxEVT_MOUSEWHEEL, &ToolTip::OnButton, this);
    m_tool->Bind(wxEVT_KEY_DOWN, &ToolTip::OnKey, this);
}

bool ToolTip::PointerOnTool() const {
    return m_tool->IsShownOnScreen() && m_tool->GetScreenRect().Contains(wxGetMousePosition());
}

void ToolTip::Pop() {
    m_timer.Stop();
    if (IsShown())
        Hide();
}

void ToolTip::OnMotion(wxMouseEvent& event) {
    event.Skip();
    // The tip waits for the pointer to rest; once shown it stays where it is.
    if (!m_pressed && !IsShown())
        m_timer.StartOnce(kDelayMs);
}

void ToolTip::OnLeave(wxMouseEvent& event) {
    event.Skip();
    // Leaving for a window inside the tool, or to a menu's grab over it, is not leaving it.
    if (PointerOnTool())
        return;
    m_pressed = false;
    Pop();
}

void ToolTip::OnButton(wxMouseEvent& event) {
    event.Skip();
    Pressed();
}

void ToolTip::OnKey(wxKeyEvent& event) {
    event.Skip();
    Pressed();
}

void ToolTip::Pressed() {
    m_pressed = true;
    Pop();
}

void ToolTip::OnTimer(wxTimerEvent&) {
    if (IsShown() || m_pressed || !PointerOnTool()) {
        Pop();
        return;
    }
    wxRect area = wxGetTopLevelParent(m_tool)->GetScreenRect();
    const int display = wxDisplay::GetFromWindow(m_tool);
    if (display != wxNOT_FOUND)
        area.Intersect(wxDisplay(unsigned(display)).GetClientArea());
    int cursor = wxSystemSettings::GetMetric(wxSYS_CURSOR_Y, m_tool);
    if (cursor <= 0)
        cursor = kCursorHeight;
    Move(PlaceToolTip(wxGetMousePosition(), GetSize(), area, cursor));
    Show();
    m_timer.StartOnce(kShownMs);
}

void ToolTip::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(wxPen(GetForegroundColour()));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(m_text, kPadX, kPadY);
}

} // namespace ui
