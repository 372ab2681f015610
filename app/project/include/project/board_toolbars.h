// The whiteboard panel's four popup bars: pen width, colour, shape kind and board background. A
// bar writes its choice into the board dialog's tool choice while it is open, and when it closes
// (the focus went elsewhere, or a button made a final choice) it hides and tells the board dialog.
#pragma once

#include <project/board_records.h>

#include <wx/bitmap.h>
#include <wx/frame.h>

#include <vector>

class ButtonCtrl;
class CBitmapSlider;
class CBoardLayerWnd;
class IBoardHost;

class CBoardToolbar : public wxFrame {
public:
    // kind: the WM_BOARD_TOOLBAR_CLOSED wParam of the bar.
    CBoardToolbar(IBoardHost* host, int kind) : m_host(host), m_kind(kind) {}
    // A hidden popup tool window of width x height.
    bool Create(wxWindow* parent, int width, int height);
    // Tells the bar it is shown or hidden; false when nothing changed.
    bool Show(bool show = true) override;

    // Where the focus went: the bar stays open for its own children, else it closes.
    void OnFocusLost(wxWindow* gaining);
    // Hides the bar and reports its choice; nothing when it is hidden.
    void EndBar();

protected:
    virtual bool OnCreateBar() { return true; }
    virtual void OnShowBar(bool) {}
    // The lParam to send, or false to send nothing.
    virtual bool ClosingValue(LPARAM& value);
    virtual void OnPaintBar(wxDC&) {}
    virtual void OnCommand(UINT) {}
    // A child button that keeps the bar open while it has the focus.
    ButtonCtrl* AddButton(UINT id, const RECT& rect, const UINT pictures[4]);
    void WatchFocus(wxWindow* window);
    board::BoardState& State();

    IBoardHost* m_host;
    int m_kind;
    // Shown by the panel and not yet ended.
    bool m_open = false;
};

class CBoardCtrlToolbar : public CBoardToolbar {
public:
    enum : UINT { IDC_LARGER = 11202, IDC_SMALLER = 11203, IDC_SLIDER = 11204 };
    explicit CBoardCtrlToolbar(IBoardHost* host) : CBoardToolbar(host, 0) {}
    CBitmapSlider* GetSlider() const { return m_slider; }
    void OnCommand(UINT id) override;
    void OnSliderDrag(int position);

protected:
    bool OnCreateBar() override;
    void OnShowBar(bool shown) override;
    void OnPaintBar(wxDC& dc) override;

private:
    wxBitmap m_background;
    CBitmapSlider* m_slider = nullptr;
};

class CBoardColorToolbar : public CBoardToolbar {
public:
    explicit CBoardColorToolbar(IBoardHost* host) : CBoardToolbar(host, 1) {}
    void OnLButtonDown(int x, int y);

protected:
    bool OnCreateBar() override;
    void OnPaintBar(wxDC& dc) override;

private:
    wxBitmap m_background;
};

class CBoardShapeToolbar : public CBoardToolbar {
public:
    enum : UINT {
        IDC_LINE = 11205,
        IDC_ELLIPSE = 11206,
        IDC_DIAMOND = 11207,
        IDC_TRIANGLE = 11208
    };
    explicit CBoardShapeToolbar(IBoardHost* host) : CBoardToolbar(host, 2) {}
    int GetShape() const { return m_shape; }
    void OnCommand(UINT id) override;

protected:
    bool OnCreateBar() override;
    bool ClosingValue(LPARAM& value) override;
    void OnPaintBar(wxDC& dc) override;

private:
    wxBitmap m_background;
    int m_shape = 2;
};

class CBoardBBoardToolbar : public CBoardToolbar {
public:
    enum : UINT {
        IDC_GREEN = 11209,
        IDC_MUSIC = 11210,
        IDC_LINES = 11211,
        IDC_WHITE = 11212,
        IDC_HISTORY = 11213
    };
    explicit CBoardBBoardToolbar(IBoardHost* host) : CBoardToolbar(host, 3) {}
    void SetSurface(CBoardLayerWnd* surface) { m_surface = surface; }
    const std::vector<ButtonCtrl*>& GetHistoryButtons() const { return m_history; }
    int GetChosen() const { return m_chosen; }
    void OnCommand(UINT id) override;

protected:
    bool OnCreateBar() override;
    void OnShowBar(bool shown) override;
    bool ClosingValue(LPARAM& value) override;
    void OnPaintBar(wxDC& dc) override;

private:
    wxBitmap m_background;
    CBoardLayerWnd* m_surface = nullptr;
    std::vector<ButtonCtrl*> m_history;
    int m_chosen = -1;
};
