#include <project/board_toolbars.h>

#include <project/board_layer_wnd.h>

#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include <platform/ui/messages.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

namespace {

void DebugTrace(const char*, ...) {}

constexpr COLORREF kWhiteKey = 0xFFFFFF;

wxColour ToColour(COLORREF c) {
    return wxColour(uint8_t(GetRValue(c)), uint8_t(GetGValue(c)), uint8_t(GetBValue(c)));
}

} // namespace

bool CBoardToolbar::Create(wxWindow* parent, int width, int height) {
    if (!wxFrame::Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, height),
                         wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR |
                             wxFRAME_FLOAT_ON_PARENT | wxSTAY_ON_TOP))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetSize(wxSize(width, height)); // borderless: as the board's panel
    if (!OnCreateBar())
        return false;
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        OnPaintBar(dc);
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnCommand(UINT(e.GetId())); });
    // The toolkit takes a bar for shown again when the notice of its mapping comes after it was
    // ended (at once, as a press on the panel may end it): it stays hidden.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        if (e.IsShown() && !m_open)
            wxFrame::Show(false);
        e.Skip();
    });
    WatchFocus(this);
    return true;
}

bool CBoardToolbar::Show(bool show) {
    m_open = show;
    if (!wxFrame::Show(show))
        return false;
    OnShowBar(show);
    return true;
}

void CBoardToolbar::WatchFocus(wxWindow* window) {
    window->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        OnFocusLost(e.GetWindow());
        e.Skip();
    });
}

void CBoardToolbar::OnFocusLost(wxWindow* gaining) {
    // The bar itself taking the focus back from its button or slider keeps it open too.
    if (gaining != nullptr && (gaining == this || IsDescendant(gaining)))
        return;
    EndBar();
}

void CBoardToolbar::EndBar() {
    if (!IsShown())
        return;
    Hide();
    LPARAM value = 0;
    if (ClosingValue(value) && m_host != nullptr)
        ui::SendMessage(m_host->GetHostHandle(), WM_BOARD_TOOLBAR_CLOSED, WPARAM(m_kind), value);
}

bool CBoardToolbar::ClosingValue(LPARAM& value) {
    value = 0;
    return true;
}

ButtonCtrl* CBoardToolbar::AddButton(UINT id, const RECT& rect, const UINT pictures[4]) {
    auto* button = new ButtonCtrl;
    if (!button->Create(this, id, rect)) {
        delete button;
        return nullptr;
    }
    button->SetBitmaps(pictures[0], pictures[1], pictures[2], pictures[3], FALSE, kWhiteKey, FALSE);
    WatchFocus(button);
    return button;
}

board::BoardState& CBoardToolbar::State() {
    return m_host->GetBoardState();
}

// --- width ---------------------------------------------------------------------------------------

bool CBoardCtrlToolbar::OnCreateBar() {
    m_background = ui::LoadBitmapResource(874);
    const UINT smaller[4] = {816, 818, 817, 817};
    const UINT larger[4] = {813, 815, 814, 814};
    m_slider = new CBitmapSlider;
    if (AddButton(IDC_SMALLER, RECT{10, 7, 20, 17}, smaller) == nullptr ||
        AddButton(IDC_LARGER, RECT{79, 7, 89, 17}, larger) == nullptr ||
        !m_slider->Create(this, IDC_SLIDER, RECT{22, 5, 77, 19})) {
        DebugTrace("It's failed to create button");
        return false;
    }
    m_slider->SetChannelBitmaps(871, 0, TRUE, 0xFF000000);
    m_slider->SetThumbBitmaps(872, 0, TRUE, RGB(255, 0, 0));
    m_slider->SetRange(board::kMinWidth, board::kMaxWidth);
    m_slider->SetMargins(0, 0, 0, 0);
    m_slider->SetPos(State().CurrentWidth());
    WatchFocus(m_slider);
    ui::BindMessage(this, WM_SLIDER_DRAG, [this](WPARAM, LPARAM position) -> LRESULT {
        OnSliderDrag(int(position));
        return 0;
    });
    return true;
}

void CBoardCtrlToolbar::OnShowBar(bool shown) {
    if (shown && m_slider != nullptr)
        m_slider->SetPos(State().CurrentWidth());
}

void CBoardCtrlToolbar::OnCommand(UINT id) {
    const int position = m_slider->GetPos();
    const int next = board::StepWidth(position, id == IDC_SMALLER ? -1 : 1);
    if (next == position)
        return;
    m_slider->SetPos(next);
    State().SetCurrentWidth(next);
    Refresh();
    SetFocus();
}

void CBoardCtrlToolbar::OnSliderDrag(int position) {
    State().SetCurrentWidth(position);
    Refresh();
    SetFocus();
}

void CBoardCtrlToolbar::OnPaintBar(wxDC& dc) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_background.IsOk())
        dc.DrawBitmap(m_background, 0, 0);
    const int width = State().CurrentWidth();
    if (width > 0) {
        dc.SetPen(wxPen(ToColour(COLORREF(State().colour)), width, wxPENSTYLE_SOLID));
        dc.DrawLine(20, 43, 75, 43);
    }
}

// --- colour --------------------------------------------------------------------------------------

bool CBoardColorToolbar::OnCreateBar() {
    m_background = ui::LoadBitmapResource(901);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        OnLButtonDown(e.GetX(), e.GetY());
        e.Skip();
    });
    return true;
}

void CBoardColorToolbar::OnLButtonDown(int x, int y) {
    State().colour = int32_t(board::PickPaletteColour(x, y, COLORREF(State().colour)));
    Refresh();
}

void CBoardColorToolbar::OnPaintBar(wxDC& dc) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_background.IsOk() && m_background.GetWidth() >= 254)
        dc.DrawBitmap(m_background, 0, 0);
    // The swatches are drawn from the palette itself, so what is shown is what a click picks.
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < board::kPaletteColumns; ++i) {
            dc.SetBrush(wxBrush(ToColour(board::kPalette[row][i])));
            dc.DrawRectangle(30 + 16 * i, 9 + 18 * row, 12, 13);
        }
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(ToColour(COLORREF(State().colour))));
    dc.DrawRectangle(5, 9, 18, 30);
}

// --- shape ---------------------------------------------------------------------------------------

bool CBoardShapeToolbar::OnCreateBar() {
    struct Button {
        UINT id;
        int x, y;
        UINT pictures[4];
        UINT tip;
    };
    const Button buttons[] = {
        {IDC_LINE, 15, 4, {831, 833, 832, 832}, 3049},
        {IDC_TRIANGLE, 45, 4, {840, 842, 841, 841}, 3050},
        {IDC_DIAMOND, 15, 34, {837, 839, 838, 838}, 3051},
        {IDC_ELLIPSE, 45, 34, {834, 836, 835, 835}, 3052},
    };
    for (const Button& b : buttons) {
        ButtonCtrl* button = AddButton(b.id, RECT{b.x, b.y, b.x + 27, b.y + 27}, b.pictures);
        if (button == nullptr) {
            DebugTrace("It's failed to create button.");
            return false;
        }
        button->SetToolTipText(b.tip, TRUE);
    }
    m_background = ui::LoadBitmapResource(875);
    return true;
}

void CBoardShapeToolbar::OnCommand(UINT id) {
    switch (id) {
    case IDC_ELLIPSE:
        m_shape = 1;
        break;
    case IDC_LINE:
        m_shape = 2;
        break;
    case IDC_TRIANGLE:
        m_shape = 3;
        break;
    case IDC_DIAMOND:
        m_shape = 4;
        break;
    default:
        return;
    }
    EndBar();
}

bool CBoardShapeToolbar::ClosingValue(LPARAM& value) {
    State().shapeKind = m_shape;
    value = 0;
    return true;
}

void CBoardShapeToolbar::OnPaintBar(wxDC& dc) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_background.IsOk())
        dc.DrawBitmap(m_background, 0, 0);
}

// --- background ----------------------------------------------------------------------------------

bool CBoardBBoardToolbar::OnCreateBar() {
    const UINT pictures[4][4] = {
        {889, 891, 890, 890}, {895, 897, 896, 896}, {892, 894, 893, 893}, {898, 900, 899, 899}};
    for (int k = 0; k < 4; ++k) {
        const int x = 10 + 45 * k;
        if (AddButton(IDC_GREEN + UINT(k), RECT{x, 5, x + 40, 45}, pictures[k]) == nullptr) {
            DebugTrace("It's failed to create button.");
            return false;
        }
    }
    m_background = ui::LoadBitmapResource(875);
    return true;
}

void CBoardBBoardToolbar::OnShowBar(bool shown) {
    if (shown) {
        m_chosen = -1;
        if (m_surface == nullptr)
            return;
        const auto& thumbs = m_surface->GetThumbnailList();
        // The oldest board is the start-up capture: it is never offered.
        const int n = int(thumbs.size()) - 1;
        for (int i = 0; i < n; ++i) {
            auto* button = new ButtonCtrl;
            const int top = 50 + 45 * i;
            if (!button->Create(this, IDC_HISTORY + UINT(i), RECT{10, top, 70, top + 40})) {
                delete button;
                break;
            }
            wxBitmap picture(board::BitmapToImage(*thumbs[size_t(i)]));
            wxMemoryDC dc(picture);
            button->SetBitmapsFromDC(&dc, picture.GetWidth(), picture.GetHeight(), FALSE,
                                     kWhiteKey);
            WatchFocus(button);
            m_history.push_back(button);
        }
    } else {
        // A history button may be the one whose click ends the bar: it goes after its event.
        for (ButtonCtrl* button : m_history) {
            button->Hide();
            wxTheApp->ScheduleForDestruction(button);
        }
        m_history.clear();
    }
}

void CBoardBBoardToolbar::OnCommand(UINT id) {
    if (id >= IDC_GREEN && id <= IDC_WHITE)
        m_chosen = int(id - IDC_GREEN);
    else if (id >= IDC_HISTORY && id < IDC_HISTORY + 9)
        m_chosen = int(id - IDC_GREEN);
    else
        return;
    EndBar();
}

bool CBoardBBoardToolbar::ClosingValue(LPARAM& value) {
    value = m_chosen;
    return m_chosen >= 0;
}

void CBoardBBoardToolbar::OnPaintBar(wxDC& dc) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
}
