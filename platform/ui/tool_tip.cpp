#include "platform/ui/tool_tip.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace ui {

namespace {

// An empty input shape: the X server gives the pointer's presses, moves and crossings to the
// window beneath the tip. Set again after each new size, where the toolkit sets a window's input
// shape of its own (a tip drawn with a shadow takes input inside the shadow).
void TakeNoInput(GtkWidget* tip) {
    GdkWindow* window = gtk_widget_get_window(tip);
    if (window == nullptr)
        return;
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(window, none, 0, 0);
    cairo_region_destroy(none);
}

void OnTipAllocated(GtkWidget* tip, GdkRectangle*, gpointer) {
    TakeNoInput(tip);
}

// Every window that maps passes here; tips are the top-level windows that say they are one (the
// toolkit's own tip window says so, as ToolTip does).
gboolean OnWindowMapped(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count == 0)
        return TRUE;
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (widget == nullptr || !GTK_IS_WINDOW(widget) ||
        gtk_window_get_type_hint(GTK_WINDOW(widget)) != GDK_WINDOW_TYPE_HINT_TOOLTIP)
        return TRUE;
    static const char* const kWatched = "qk-tip-takes-no-input";
    if (g_object_get_data(G_OBJECT(widget), kWatched) == nullptr) {
        g_object_set_data(G_OBJECT(widget), kWatched, GINT_TO_POINTER(1));
        g_signal_connect_after(widget, "size-allocate", G_CALLBACK(OnTipAllocated), nullptr);
    }
    // Realized and sized before it maps: the shape is there when the tip comes on the screen.
    TakeNoInput(widget);
    return TRUE;
}

// Room between the tip's edge and its text.
constexpr int kPadX = 8, kPadY = 5;
// Below the pointer's spot when the toolkit knows no cursor size.
constexpr int kCursorHeight = 20;

} // namespace

void LetClicksThroughToolTips() {
    static const bool installed = [] {
        g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnWindowMapped,
                                   nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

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
    // Known for a tip, it lets the pointer through to the tool and its neighbours beneath.
    gtk_window_set_type_hint(GTK_WINDOW(GetHandle()), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    LetClicksThroughToolTips();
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
