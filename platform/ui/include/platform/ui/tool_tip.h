// A tip explaining a large window (a list, a picture), shown by the pointer where it rests. The
// toolkit's own tip centres itself under the pointer and stops only at the screen's edge: over
// the left part of a wide window near the screen's left edge it stood at the screen's edge,
// mostly outside the program's window.
#pragma once

#include <platform/ui/win_ui.h>

#include <wx/gdicmn.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

namespace ui {

// Where a tip of `size` stands for the pointer at `pointer` (screen coordinates): its left edge at
// the pointer and its top `below` pixels under it, clear of the cursor; moved left where it would
// pass the right edge of `area` (the window it explains, on the screen), above the pointer where
// it would pass the bottom, and never beyond the left or top edge.
PLATFORM_UI_API wxPoint PlaceToolTip(wxPoint pointer, wxSize size, const wxRect& area, int below);

// Makes every tool tip of the program, the toolkit's and ToolTip's, let the pointer through: a
// press where a tip lies reaches the window beneath it, as if no tip were shown. A tip stands
// below the pointer, over the next button of a bar, a list's item or the bar a button opened,
// and the pointer gets there before the tip goes: the click went to the tip and was lost. Once
// for the program; later calls do nothing.
PLATFORM_UI_API void LetClicksThroughToolTips();

// The tip of `tool`: it shows once the pointer rests on the tool, placed by PlaceToolTip inside
// the tool's top-level window, and goes when the pointer leaves the tool, on a button, wheel or
// key pressed there, and after a while. After a press it stays away until the pointer has left
// the tool: it would cover what the press opened (a menu's field, a dialog's place). It is a
// child of the tool and goes with it.
class PLATFORM_UI_API ToolTip : public wxPopupWindow {
public:
    // How long the pointer rests before the tip shows, and how long it stays.
    static constexpr int kDelayMs = 500;
    static constexpr int kShownMs = 10000;

    ToolTip(wxWindow* tool, const wxString& text);
    const wxString& GetText() const { return m_text; }

private:
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnButton(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void Pressed();
    void OnTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void Pop();
    bool PointerOnTool() const;

    wxWindow* m_tool;
    wxString m_text;
    wxTimer m_timer;
    // A press on the tool keeps the tip away till the pointer leaves it.
    bool m_pressed = false;
};

} // namespace ui
