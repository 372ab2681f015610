// The whiteboard's two windows: the board itself (a frameless stay-on-top window over one whole
// monitor, holding the drawing surface and the records the board library receives) and the
// narrow control panel beside it, whose picture buttons pick the mode and open the tool bars.
#pragma once

#include <project/board_layer_wnd.h>
#include <project/board_records.h>

#include <shell/display_monitors.h>

#include <wx/bitmap.h>
#include <wx/frame.h>

#include <array>
#include <vector>

class ButtonCtrl;
class CBoardBgLayerDlg;
class CBoardBBoardToolbar;
class CBoardColorToolbar;
class CBoardCtrlToolbar;
class CBoardShapeToolbar;

class CBoardDlg : public wxFrame {
public:
    static constexpr UINT kTemplate = 105;
    static constexpr UINT IDC_FIRST = 1017; // 1017-1026 the mode and tool buttons
    static constexpr UINT IDC_FOLD = 1027;
    static constexpr UINT IDC_CLOSE = 1028;
    static constexpr int kWidth = 45;
    static constexpr int kHeight = 360;
    static constexpr int kFoldedHeight = 35;

    explicit CBoardDlg(CBoardBgLayerDlg* board) : m_board(board) {}
    bool Create(wxWindow* parent);

    // A panel button's press (1017-1028).
    void OnButton(UINT id);
    // Checks the button of mode b (1-5) against the applied mode.
    void RepaintButtons(int mode);
    // The tool tip of a panel button; empty for others.
    std::string ToolTipText(UINT id) const;
    bool IsFolded() const { return m_folded; }

    ButtonCtrl* GetButton(UINT id) const;
    CBoardCtrlToolbar* GetWidthBar() const { return m_widthBar; }
    CBoardColorToolbar* GetColourBar() const { return m_colourBar; }
    CBoardShapeToolbar* GetShapeBar() const { return m_shapeBar; }
    CBoardBBoardToolbar* GetBackgroundBar() const { return m_backgroundBar; }
    // Ends the bar that is open, as a click elsewhere does.
    void EndOpenBar();

private:
    void ShowBar(wxFrame* bar, int width, int height);
    void Fold();
    void ApplyShape();

    CBoardBgLayerDlg* m_board;
    wxBitmap m_picture;
    std::array<ButtonCtrl*, 12> m_buttons{};
    bool m_folded = false;
    CBoardCtrlToolbar* m_widthBar = nullptr;
    CBoardShapeToolbar* m_shapeBar = nullptr;
    CBoardBBoardToolbar* m_backgroundBar = nullptr;
    CBoardColorToolbar* m_colourBar = nullptr;
    bool m_dragging = false;
    wxPoint m_dragFrom;
};

class CBoardBgLayerDlg : public wxFrame, public IBoardHost {
public:
    static constexpr UINT_PTR kShowTimer = 1;

    CBoardBgLayerDlg();
    ~CBoardBgLayerDlg() override;

    // Set by the main view before creation.
    void SetViewRect(const RECT& rect) { m_viewRect = rect; }
    void SetViewWindow(HWND view) { m_view = view; }
    // Creates the board hidden in mode 1 with the panel showing. False when the drawing surface
    // could not be made.
    bool Create();

    BOOL SetToolInfo(const std::vector<uint8_t>& record);
    BOOL SetLineInfo(const std::vector<uint8_t>& record);
    BOOL SetSurfaceInfo(const std::vector<uint8_t>& record);

    void OnBoardCommand(UINT id);
    LRESULT OnToolbarClosed(WPARAM kind, LPARAM value);
    LRESULT OnSelectMode(WPARAM mode);
    void OnShowTimer();

    const board::Record& GetEnvironmentInfo() const override { return m_environment; }
    const board::Record& GetToolInfo() const override { return m_tool; }
    const board::Record& GetLineInfo() const override { return m_line; }
    const board::Record& GetSurfaceInfo() const override { return m_surface; }
    board::BoardState& GetBoardState() override { return m_state; }
    HWND GetHostHandle() override;
    // WM_BOARD_SHOWN to the main view.
    void SendShown(WPARAM shown);

    CBoardDlg* GetPanel() const { return m_panel; }
    CBoardLayerWnd* GetLayer() const { return m_layer; }

private:
    // Places the board over the monitor nearest to the panel and hands the surface its place.
    void PlaceOverPanelMonitor();
    BOOL ReplaceRecord(bool valid, const std::vector<uint8_t>& record, board::Record& current,
                       WPARAM event);
    void RunModeCommand(UINT id);
    void SaveBoard();
    void CloseBoard();

    CBoardDlg* m_panel = nullptr;
    CBoardLayerWnd* m_layer = nullptr;
    board::Record m_environment;
    board::Record m_tool;
    board::Record m_line;
    board::Record m_surface;
    board::BoardState m_state;
    CDisplayMonitors m_monitors;
    RECT m_viewRect;
    HWND m_view = nullptr;
    HWND m_handle = nullptr;
};
