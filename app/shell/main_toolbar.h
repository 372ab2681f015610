// The skinned bar of bitmap buttons along the top or the bottom edge of the main view: it shows
// the buttons of the current work mode, slides out of sight in Camera mode while it is not
// pinned, and in full screen it is the handle by which the window goes to another monitor.
#pragma once

#include <shell/button_ctrl.h>
#include <shell/display_monitors.h>
#include <shell/skin_background.h>

#include <platform/ui/win_ui.h>

#include <wx/bitmap.h>
#include <wx/window.h>

#include <memory>
#include <vector>

// Sent by the view to the bar: slide out now.
inline constexpr UINT WM_TOOLBAR_SLIDE_OUT = WM_USER + 706;
// Posted by the bar to the view, wParam the button id.
inline constexpr UINT WM_TOOLBAR_BUTTON = WM_USER + 801;

class CMainToolbar : public wxWindow, public SkinBackground {
public:
    static constexpr int kControlId = 100;
    static constexpr int kHeight = 42;
    // How far a slid-away bar has moved: 4 of its 42 pixels stay in view.
    static constexpr int kSlideEnd = 38;
    static constexpr int kRightListStart = 330;

    // A button of the bar; the separators are disabled buttons without an id of their own.
    struct ButtonEntry {
        ButtonCtrl* button = nullptr;
        UINT id = 0;
        int width = 0, height = 0;
        int x = 0, y = 0; // a negative x packs the button from the right edge
        int group = 0;
        int key = -1;
    };

    CMainToolbar() = default;
    ~CMainToolbar() override;
    bool Create(wxWindow* parent, int id = kControlId);

    // Shows the buttons of the current mode in their places.
    void LayoutButtons();
    // Which groups a mode shows (0 Camera, 1 Make, 2 Teach).
    static bool GroupShown(int group, int mode);

    // By key, the left list first: 0 unchecked, 1 checked, 2 disabled or no such button.
    void EnableButton(int key, BOOL enable);
    void SetButtonCheck(int key, BOOL check);
    BOOL GetButtonCheck(int key) const;
    int GetButtonState(int key) const;
    const ButtonEntry* FindKey(int key) const;
    const ButtonEntry* FindId(UINT id) const;

    // The bitmaps of the buttons that point at the bar's edge.
    void SetEdgeBitmaps(bool top);
    // Puts the bar at its place at the parent's top or bottom edge, full width.
    void PlaceBar();

    void SlideOut();
    void SlideIn();
    int GetSlideStep() const { return m_slideStep; }
    void SetSlideStep(int step) { m_slideStep = step; }
    BOOL IsSliding() const { return m_sliding; }
    BOOL IsBarShown() const { return m_shown; }
    void SetBarShown(BOOL shown) { m_shown = shown; }

    void PaintSkinBackground(wxDC& dc, const wxRect& area) override;

private:
    void BuildButtons();
    void AddButton(std::vector<ButtonEntry>& list, UINT id, int key, int group,
                   std::array<UINT, 4> bitmaps, UINT tip, int x = -1, bool modeTab = false);
    void OnButton(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);
    LRESULT OnTimer(UINT_PTR id);
    void MoveBy(int step, bool away);
    void StartSlide(bool out);
    void OnLeftDown(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    bool Top() const;
    bool InFullScreen() const;

    wxBitmap m_middle, m_left, m_right, m_marker;
    std::vector<ButtonEntry> m_leftList;
    std::vector<ButtonEntry> m_rightList;
    int m_slideStep = 0;
    BOOL m_sliding = FALSE;
    BOOL m_shown = TRUE;
    int m_tickCounter = 0;
    wxPoint m_dragOrigin;
    BOOL m_dragging = FALSE;
    CDisplayMonitors m_monitors;
};
