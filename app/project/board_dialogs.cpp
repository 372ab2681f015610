#include <project/board_dialogs.h>

#include <project/board_toolbars.h>

#include <shell/button_ctrl.h>

#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>

#include <wx/dcclient.h>
#include <wx/region.h>
#include <wx/utils.h>

#include <iterator>

namespace {

void DebugTrace(const char*, ...) {}

constexpr UINT WM_CLOSE = 0x0010;

// The panel's buttons: id, pictures (normal, hover, pressed, disabled), tool tip (0: none).
struct PanelButton {
    UINT id;
    UINT pictures[4];
    UINT tip;
};
const PanelButton kPanelButtons[12] = {
    {1017, {859, 861, 860, 862}, 3039}, {1018, {855, 857, 856, 858}, 3040},
    {1019, {851, 853, 852, 854}, 3041}, {1020, {843, 845, 844, 846}, 3042},
    {1021, {827, 829, 828, 830}, 3043}, {1022, {847, 849, 848, 850}, 3044},
    {1023, {823, 825, 824, 826}, 3045}, {1024, {819, 821, 820, 822}, 3046},
    {1025, {867, 869, 868, 870}, 3047}, {1026, {863, 865, 864, 866}, 3048},
    {1027, {883, 885, 884, 884}, 0},    {1028, {880, 882, 881, 881}, 0},
};
constexpr UINT kFoldedPictures[4] = {886, 888, 887, 887};

// Where a panel button sits when the layout has no place for it.
RECT DefaultPlace(UINT id) {
    if (id == CBoardDlg::IDC_FOLD)
        return RECT{3, 8, 21, 26};
    if (id == CBoardDlg::IDC_CLOSE)
        return RECT{24, 8, 42, 26};
    const int top = 38 + 32 * int(id - CBoardDlg::IDC_FIRST);
    return RECT{5, top, 40, top + 30};
}

RECT PlaceOf(UINT id) {
    if (const QkRcDialog* layout = ui::FindDialog(CBoardDlg::kTemplate))
        if (const QkRcControl* c = ui::FindControl(*layout, id))
            return RECT{c->x, c->y, c->x + c->width, c->y + c->height};
    return DefaultPlace(id);
}

RECT ScreenRectOf(wxWindow* window) {
    // A top-level window's place is on the screen already, and is known while it is hidden (the
    // panel is hidden while the board takes its picture of the screen).
    const wxRect r = window->IsTopLevel() ? window->GetRect() : window->GetScreenRect();
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

// Escape and Return never reach a board window's own key handling.
void SwallowCloseKeys(wxWindow* window) {
    window->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE || e.GetKeyCode() == WXK_RETURN ||
            e.GetKeyCode() == WXK_NUMPAD_ENTER)
            return;
        e.Skip();
    });
}

} // namespace

// --- the panel
// ------------------------------------------------------------------------------------

bool CBoardDlg::Create(wxWindow* parent) {
    // Transient for the board, so that a window manager keeps it above the board whenever the
    // board is raised (a click on it raises it), and its tool bars, transient for it, above both.
    if (!wxFrame::Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                         wxSize(kWidth, kHeight),
                         wxBORDER_NONE | wxFRAME_SHAPED | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR |
                             wxFRAME_FLOAT_ON_PARENT | wxSTAY_ON_TOP))
        return false;
    // Without a border the frame's size is its client size. Asked as a client size before the
    // frame is first shown, the toolkit takes off window-manager edges it does not know yet and
    // leaves the panel one pixel square.
    SetSize(wxSize(kWidth, kHeight));
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    m_widthBar = new CBoardCtrlToolbar(m_board);
    m_shapeBar = new CBoardShapeToolbar(m_board);
    m_backgroundBar = new CBoardBBoardToolbar(m_board);
    m_colourBar = new CBoardColorToolbar(m_board);
    if (!m_widthBar->Create(this, 95, 66) || !m_shapeBar->Create(this, 80, 66) ||
        !m_backgroundBar->Create(this, 180, 50) || !m_colourBar->Create(this, 254, 48)) {
        DebugTrace("It's failed to create board ctrl window.");
        return false;
    }
    m_backgroundBar->SetSurface(m_board->GetLayer());

    for (size_t i = 0; i < std::size(kPanelButtons); ++i) {
        const PanelButton& b = kPanelButtons[i];
        auto* button = new ButtonCtrl;
        if (!button->Create(this, b.id, PlaceOf(b.id))) {
            delete button;
            return false;
        }
        // Worked with the pointer, as a tool bar is: the keys stay with the board, where Return
        // and Space press nothing.
        button->SetTakesFocus(false);
        button->SetBitmaps(b.pictures[0], b.pictures[1], b.pictures[2], b.pictures[3], FALSE,
                           0xFFFFFF, FALSE);
        if (b.id <= IDC_FIRST + 4)
            button->SetToggleMode(TRUE);
        if (b.tip != 0)
            button->SetToolTipText(b.tip, TRUE);
        m_buttons[i] = button;
    }
    m_picture = ui::LoadBitmapResource(873);
    ApplyShape();

    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        if (m_picture.IsOk())
            dc.DrawBitmap(m_picture, 0, 0);
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnButton(UINT(e.GetId())); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnButton(IDC_CLOSE); });
    // The top 33 pixels drag the panel. A press anywhere on it ends the open bar, as its
    // buttons' presses do.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        EndOpenBar();
        if (e.GetY() > 32)
            return e.Skip();
        m_dragging = true;
        m_dragFrom = ClientToScreen(e.GetPosition()) - GetPosition();
        CaptureMouse();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (m_dragging)
            Move(ClientToScreen(e.GetPosition()) - m_dragFrom);
        e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (m_dragging && HasCapture())
            ReleaseMouse();
        m_dragging = false;
        e.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
    SwallowCloseKeys(this);
    return true;
}

ButtonCtrl* CBoardDlg::GetButton(UINT id) const {
    for (size_t i = 0; i < std::size(kPanelButtons); ++i)
        if (kPanelButtons[i].id == id)
            return m_buttons[i];
    return nullptr;
}

std::string CBoardDlg::ToolTipText(UINT id) const {
    if (id < IDC_FIRST || id > IDC_FIRST + 9)
        return std::string();
    std::string text = ui::LoadString(3039 + (id - IDC_FIRST));
    if (text.size() > 80)
        text.resize(80);
    return text;
}

void CBoardDlg::RepaintButtons(int mode) {
    const int applied = m_board->GetBoardState().appliedMode;
    if (mode < 1 || mode > 5)
        return;
    // The toggles show the mode: the one of `mode` pressed, the others up.
    for (int m = 1; m <= 5; ++m)
        if (ButtonCtrl* button = GetButton(IDC_FIRST - 1 + UINT(m))) {
            button->SetCheck(m == mode);
            if (m == mode || (m == applied && applied >= 1 && applied <= 5))
                button->Refresh(m == mode);
        }
}

void CBoardDlg::ShowBar(wxFrame* bar, int width, int height) {
    const wxRect panel = GetScreenRect();
    bar->SetSize(panel.GetRight() + 1 - 2, wxGetMousePosition().y, width, height);
    bar->Show();
    bar->SetFocus();
}

void CBoardDlg::EndOpenBar() {
    for (CBoardToolbar* bar : std::initializer_list<CBoardToolbar*>{m_widthBar, m_colourBar,
                                                                    m_shapeBar, m_backgroundBar})
        if (bar != nullptr && bar->IsShown())
            bar->EndBar();
}

void CBoardDlg::OnButton(UINT id) {
    // One bar at a time: a press on the panel ends the open one, which reports its choice, as a
    // click anywhere off the bar does. The close button takes the bars away with the board.
    if (id != IDC_CLOSE)
        EndOpenBar();
    if (id == IDC_FOLD)
        return Fold();
    if (id == IDC_CLOSE) {
        ui::PostMessage(m_board->GetHostHandle(), WM_CLOSE);
        m_board->SendShown(0);
        Hide();
        return;
    }
    if (id < IDC_FIRST || id > IDC_FIRST + 9)
        return;
    const UINT command = id + 31798;
    const int mode = int(command - kBoardModeCommandBase);
    board::BoardState& state = m_board->GetBoardState();
    RepaintButtons(mode);
    switch (command) {
    case ID_BOARD_WIDTH:
        if (state.appliedMode >= 2 && state.appliedMode <= 5)
            ShowBar(m_widthBar, 95, 66);
        return;
    case ID_BOARD_COLOUR:
        if (state.appliedMode >= 2 && state.appliedMode <= 5)
            ShowBar(m_colourBar, 254, 48);
        return;
    case ID_BOARD_SHAPE:
        state.selectedMode = 4;
        ShowBar(m_shapeBar, 80, 66);
        return;
    case ID_BOARD_BACKGROUND:
        ShowBar(m_backgroundBar, 200,
                50 * (m_board->GetLayer() ? m_board->GetLayer()->GetHistoryCount() : 0));
        return;
    default:
        if (command != ID_BOARD_SAVE && command != ID_BOARD_PRINT)
            state.selectedMode = mode;
        m_board->OnBoardCommand(command);
    }
}

// Every pure red pixel of the panel's picture is see-through, but no button is cut: the
// picture's pointed ends run through the close button and the last tool button, and a click on
// a cut-away part of a face would go to the board beneath.
void CBoardDlg::ApplyShape() {
    if (!m_picture.IsOk())
        return;
    wxRegion shape(m_picture, wxColour(255, 0, 0));
    for (const ButtonCtrl* button : m_buttons)
        if (button != nullptr)
            shape.Union(button->GetRect());
    shape.Intersect(0, 0, kWidth, m_folded ? kFoldedHeight : kHeight);
    SetShape(shape);
}

void CBoardDlg::Fold() {
    m_folded = !m_folded;
    SetSize(wxSize(kWidth, m_folded ? kFoldedHeight : kHeight));
    ApplyShape();
    if (ButtonCtrl* button = GetButton(IDC_FOLD)) {
        const UINT* p = m_folded ? kFoldedPictures : kPanelButtons[10].pictures;
        button->SetBitmaps(p[0], p[1], p[2], p[3], FALSE, 0xFFFFFF, FALSE);
        button->Refresh();
    }
}

// --- the board
// ------------------------------------------------------------------------------------

CBoardBgLayerDlg::CBoardBgLayerDlg()
    : m_environment(board::MakeEnvironmentInfo(0, 0xFFFFFFFF)),
      m_tool(board::MakeToolInfo(200, 500, 1)), m_line(board::MakeLineInfo(5, 0xFF000000)),
      m_surface(board::MakeSurfaceInfo(0)), m_viewRect{0, 0, 0, 0} {}

CBoardBgLayerDlg::~CBoardBgLayerDlg() = default;

HWND CBoardBgLayerDlg::GetHostHandle() {
    return m_handle;
}

bool CBoardBgLayerDlg::Create() {
    // Over panels too: no frame, above the others, not in the task bar.
    if (!wxFrame::Create(nullptr, wxID_ANY, "Whiteboard", wxDefaultPosition, wxSize(1, 1),
                         wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR))
        return false;
    m_handle = ui::HandleOf(this);
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    ui::BindMessage(this, WM_BOARD_TOOLBAR_CLOSED,
                    [this](WPARAM w, LPARAM l) { return OnToolbarClosed(w, l); });
    ui::BindMessage(this, WM_BOARD_SELECT_MODE,
                    [this](WPARAM w, LPARAM) { return OnSelectMode(w); });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
        if (id == kShowTimer)
            OnShowTimer();
        return 0;
    });
    ui::BindMessage(this, WM_CLOSE, [this](WPARAM, LPARAM) -> LRESULT {
        CloseBoard();
        return 0;
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseBoard(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        if (m_layer != nullptr)
            m_layer->SetSize(0, 0, e.GetSize().x, e.GetSize().y);
        e.Skip();
    });
    SwallowCloseKeys(this);

    m_layer = new CBoardLayerWnd(this);
    if (!m_layer->Create(this, RECT{0, 0, 0, 0})) {
        DebugTrace("It's failed to create window.");
        delete m_layer;
        m_layer = nullptr;
        return false;
    }
    // A click on the board ends an open tool bar, as the focus moving to the board does.
    // Bound after the surface's own handler, so it runs first.
    m_layer->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (m_panel != nullptr)
            m_panel->EndOpenBar();
        e.Skip();
    });

    auto* panel = new CBoardDlg(this);
    if (!panel->Create(this)) {
        DebugTrace("It's failed to create the board panel.");
        panel->Destroy();
        return true;
    }
    m_panel = panel;
    m_panel->Move(m_viewRect.left, m_viewRect.top + 43);
    m_monitors.Refresh();

    // As the dialog opens: over the panel's monitor, panel shown, hidden in mode 1.
    PlaceOverPanelMonitor();
    m_layer->InitBoard();
    m_panel->Show();
    m_panel->RepaintButtons(1);
    m_state.Apply(1);
    RunModeCommand(ID_BOARD_POINTER);
    return true;
}

void CBoardBgLayerDlg::PlaceOverPanelMonitor() {
    if (m_panel == nullptr || m_layer == nullptr)
        return;
    DWORD flags = 0;
    const RECT r = m_monitors.GetMonitorRect(ScreenRectOf(m_panel), &flags);
    SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
    m_layer->SetMonitorFlags(flags);
    m_layer->SetBoardRect(r.left, r.top, r.right, r.bottom);
}

// The record replaces the current one whole, and the surface hears of the change.
BOOL CBoardBgLayerDlg::ReplaceRecord(bool valid, const std::vector<uint8_t>& record,
                                     board::Record& current, WPARAM event) {
    if (!valid)
        return FALSE;
    current = board::Record(record);
    ui::SendMessage(ui::HandleOf(m_layer), WM_BOARD_ENVIRONMENT, event, LPARAM(&current));
    return TRUE;
}

BOOL CBoardBgLayerDlg::SetToolInfo(const std::vector<uint8_t>& record) {
    return ReplaceRecord(board::IsValidToolInfo(record), record, m_tool, 13);
}

BOOL CBoardBgLayerDlg::SetLineInfo(const std::vector<uint8_t>& record) {
    return ReplaceRecord(board::IsValidLineInfo(record), record, m_line, 13);
}

BOOL CBoardBgLayerDlg::SetSurfaceInfo(const std::vector<uint8_t>& record) {
    return ReplaceRecord(board::IsValidSurfaceInfo(record), record, m_surface, 12);
}

void CBoardBgLayerDlg::SendShown(WPARAM shown) {
    ui::SendMessage(m_view, WM_BOARD_SHOWN, shown, 0);
}

void CBoardBgLayerDlg::RunModeCommand(UINT id) {
    const int mode = int(id - kBoardModeCommandBase);
    const int width = mode >= 2 && mode <= 5 ? m_state.width[mode - 2] : 0;
    const COLORREF colour = COLORREF(m_state.colour);
    switch (id) {
    case ID_BOARD_POINTER:
        SetToolInfo(board::MakeToolInfo(0, 100).Bytes());
        if (m_layer != nullptr)
            m_layer->SaveToHistory();
        Hide();
        SendShown(0);
        return;
    case ID_BOARD_PEN:
        SetLineInfo(board::MakeLineInfo(uint16_t(width), board::LineColour(colour, 0xFF)).Bytes());
        SetToolInfo(board::MakeToolInfo(200, 500, 1).Bytes());
        break;
    case ID_BOARD_MARKER:
        SetToolInfo(board::MakeToolInfo(300, 500, 2).Bytes());
        SetLineInfo(board::MakeLineInfo(uint16_t(width), board::LineColour(colour, 0x5F)).Bytes());
        break;
    case ID_BOARD_SHAPE:
        SetToolInfo(board::MakeShapeTool(m_state.shapeKind).Bytes());
        SetLineInfo(board::MakeLineInfo(uint16_t(width), board::LineColour(colour, 0xFF)).Bytes());
        SetSurfaceInfo(board::MakeSurfaceInfo(0x00FFFFFF).Bytes());
        break;
    case ID_BOARD_ERASER:
        SetToolInfo(board::MakeEraserTool(uint16_t(width)).Bytes());
        break;
    default:
        return;
    }
    SendShown(1);
}

void CBoardBgLayerDlg::OnBoardCommand(UINT id) {
    if (id < ID_BOARD_POINTER || id > ID_BOARD_PRINT)
        return;
    // A save leaves the board hidden: one pressed while it is already hidden (after the last
    // save) saves that board again and does not bring it up over the desktop behind the panel,
    // which would then say pointer while the board took every click.
    if (id == ID_BOARD_SAVE)
        return SaveBoard();
    if (m_state.appliedMode == 1 && m_state.selectedMode != 1) {
        // The board is about to appear: the screen is captured once the panel is off it.
        if (m_layer != nullptr)
            m_layer->SetFocus();
        ui::HideInPlace(m_panel);
        ui::SetTimer(m_handle, kShowTimer, 100);
    }
    if (id == ID_BOARD_PRINT) {
        if (m_layer != nullptr)
            m_layer->PrintBoard();
        // Without a window manager the board comes over its panel while a box of the print
        // stands over it: the panel is put back on top, or the teacher could not leave the board.
        if (m_panel != nullptr && m_panel->IsShown())
            m_panel->Raise();
    } else {
        RunModeCommand(id);
    }
    m_state.Apply(m_state.selectedMode);
}

void CBoardBgLayerDlg::OnShowTimer() {
    if (m_panel != nullptr && m_layer != nullptr) {
        PlaceOverPanelMonitor();
        m_layer->InitBoard();
        Show();
        ui::ShowAboveOwner(m_panel, this);
    }
    ui::KillTimer(m_handle, kShowTimer);
}

LRESULT CBoardBgLayerDlg::OnToolbarClosed(WPARAM kind, LPARAM value) {
    const bool lineOk = m_line.Word(2) == 0;
    switch (kind) {
    case 0: {
        const int width = m_state.CurrentWidth();
        if (width < 1)
            break;
        if (lineOk)
            SetLineInfo(
                board::MakeLineInfo(uint16_t(width), m_line.DWord(8), m_line.Word(6)).Bytes());
        if (m_tool.Word(2) == 100)
            SetToolInfo(board::MakeEraserTool(uint16_t(width)).Bytes());
        break;
    }
    case 1:
        if (lineOk) {
            const uint8_t alpha = uint8_t(m_line.DWord(8) >> 24);
            SetLineInfo(board::MakeLineInfo(m_line.Word(4),
                                            board::LineColour(COLORREF(m_state.colour), alpha),
                                            m_line.Word(6))
                            .Bytes());
        }
        break;
    case 2:
        m_state.selectedMode = 4;
        OnBoardCommand(ID_BOARD_SHAPE);
        break;
    case 3:
        PlaceOverPanelMonitor();
        if (m_layer != nullptr)
            m_layer->SetBackground(int(value));
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CBoardBgLayerDlg::OnSelectMode(WPARAM mode) {
    if (m_panel != nullptr)
        m_panel->RepaintButtons(int(mode));
    PlaceOverPanelMonitor();
    const bool shown = IsShown();
    Show();
    if (m_panel != nullptr && !shown)
        ui::ShowAboveOwner(m_panel, this);
    else if (m_panel != nullptr)
        m_panel->Raise();
    m_state.Apply(int(mode));
    OnBoardCommand(UINT(mode) + kBoardModeCommandBase);
    return 0;
}

void CBoardBgLayerDlg::SaveBoard() {
    if (m_layer == nullptr)
        return;
    m_layer->CaptureWindow();
    if (m_panel != nullptr)
        m_panel->RepaintButtons(1);
    m_state.Apply(1);
    RunModeCommand(ID_BOARD_POINTER);
    if (m_state.selectedMode < 2 || m_state.selectedMode > 5)
        return;
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.filter = "JPG File (*.jpg)|*.jpg||";
    request.default_ext = "*.jpg";
    request.initial_dir = ui::UserFolderPath(ui::UserFolder::Pictures);
    request.owner = m_panel != nullptr && m_panel->IsShown() ? static_cast<wxWindow*>(m_panel)
                                                             : static_cast<wxWindow*>(this);
    const ui::FileDialogResult result = ui::ShowFileDialog(request);
    // A board that cannot be written there is said so; it stays the last board, which the next
    // Save writes again.
    if (result.ok && !result.paths.empty() && !m_layer->SaveImage(result.paths.front()))
        ui::MessageBox("The board could not be saved as " + result.paths.front() + ".",
                       MB_OK | MB_ICONEXCLAMATION);
}

void CBoardBgLayerDlg::CloseBoard() {
    if (IsBeingDeleted())
        return;
    Hide();
    if (m_layer != nullptr)
        m_layer->ClearHistory();
    Destroy();
}
