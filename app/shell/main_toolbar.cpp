#include "main_toolbar.h"

#include "main_view.h"

#include <camera/app_access.h>
#include <platform/ui/messages.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>
#include <project/varano_doc.h>

#include <wx/dcclient.h>
#include <wx/toplevel.h>

namespace {

constexpr int kAllModes = 7;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

enum Timer : UINT_PTR {
    kStartSlideOut = 1,
    kSlideOutTop = 2,
    kSlideOutBottom = 3,
    kSlideInBottom = 4,
    kSlideInTop = 5,
};

// A range a-d of the resource library: normal a, hover d, pressed a + 1, disabled a + 2.
std::array<UINT, 4> range(UINT a) {
    return {a, a + 3, a + 1, a + 2};
}

int workMode() {
    CVaranoDoc* doc = GetMainDoc();
    return doc ? doc->GetWorkMode() : 0;
}

wxPoint cursorOf(wxWindow* window, const wxMouseEvent& event) {
    return window->ClientToScreen(event.GetPosition());
}

} // namespace

CMainToolbar::~CMainToolbar() {
    if (HasCapture())
        ReleaseMouse();
}

bool CMainToolbar::Create(wxWindow* parent, int id) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, wxPoint(0, 0), wxSize(parent->GetClientSize().x, kHeight),
                          wxBORDER_NONE | wxCLIP_CHILDREN))
        return false;
    m_middle = ui::LoadBitmapResource(500);
    m_left = ui::LoadBitmapResource(130);
    m_right = ui::LoadBitmapResource(131);
    m_marker = ui::LoadBitmapResource(600);
    m_monitors.Refresh();
    BuildButtons();
    EnableButton(16, FALSE); // zoom out
    Bind(wxEVT_PAINT, &CMainToolbar::OnPaint, this);
    Bind(wxEVT_BUTTON, &CMainToolbar::OnButton, this);
    Bind(wxEVT_LEFT_DOWN, &CMainToolbar::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CMainToolbar::OnMouseMove, this);
    Bind(wxEVT_LEFT_UP, &CMainToolbar::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = FALSE; });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) { return OnTimer(id); });
    ui::BindMessage(this, WM_TOOLBAR_SLIDE_OUT, [this](WPARAM, LPARAM) -> LRESULT {
        if (workMode() == 0)
            ui::SetTimer(ui::HandleOf(this), kStartSlideOut, 0);
        return 0;
    });
    return true;
}

bool CMainToolbar::Top() const {
    CVaranoDoc* doc = GetMainDoc();
    return doc == nullptr || doc->GetToolbarTop() == 1;
}

bool CMainToolbar::InFullScreen() const {
    auto* view = dynamic_cast<CVaranoView*>(GetParent());
    return view != nullptr && view->IsFullScreen();
}

void CMainToolbar::AddButton(std::vector<ButtonEntry>& list, UINT id, int key, int group,
                             std::array<UINT, 4> bitmaps, UINT tip, int x, bool modeTab) {
    ButtonEntry entry;
    entry.button = new ButtonCtrl;
    entry.id = id;
    entry.key = key;
    entry.group = group;
    entry.x = x;
    entry.button->Create(this, id == 0 ? UINT(wxID_ANY) : id, RECT{0, 0, 1, 1});
    entry.button->Hide();
    // The keys (F5, zoom) belong to the view whatever button was clicked last.
    entry.button->SetTakesFocus(false);
    if (modeTab)
        entry.button->SetBitmaps(bitmaps[0], bitmaps[1], bitmaps[2], bitmaps[3], TRUE, kRed, FALSE);
    else
        entry.button->SetBitmaps(bitmaps[0], bitmaps[1], bitmaps[2], bitmaps[3], FALSE, kWhite,
                                 FALSE);
    if (modeTab)
        entry.button->SetNoHover(TRUE);
    const wxSize size = entry.button->GetBitmapSize();
    entry.width = size.x;
    entry.height = size.y;
    entry.button->SetSize(size);
    if (tip != 0)
        entry.button->SetToolTipText(tip);
    if (id == 0)
        entry.button->Disable();
    list.push_back(entry);
}

void CMainToolbar::BuildButtons() {
    for (auto* list : {&m_leftList, &m_rightList}) {
        for (ButtonEntry& e : *list)
            e.button->Destroy();
        list->clear();
    }
    const bool top = Top();
    AddButton(m_leftList, 1472, 22, 6, top ? range(613) : range(876), 2144);
    AddButton(m_leftList, 1471, 21, 5, range(708), 2145);
    AddButton(m_leftList, 1474, 24, 6, range(605), 2092);
    AddButton(m_leftList, 1452, 0, kAllModes, top ? range(625) : range(725), 2123, 4, true);
    const int camera = m_leftList.back().width;
    AddButton(m_leftList, 1450, 1, kAllModes, top ? range(617) : range(716), 2121, camera - 1,
              true);
    const int make = m_leftList.back().width;
    AddButton(m_leftList, 1451, 2, kAllModes,
              top ? range(621) : std::array<UINT, 4>{720, 724, 721, 723}, 2122, camera + make - 6,
              true);

    const std::array<UINT, 4> separator{600, 600, 600, 600};
    AddButton(m_rightList, 0, 17, 6, separator, 0);
    AddButton(m_rightList, 1453, 3, 0, range(632), 2080);
    AddButton(m_rightList, 1454, 4, 1, range(636), 2124);
    AddButton(m_rightList, 1455, 5, 0, range(640), 2081);
    AddButton(m_rightList, 1456, 6, 6, range(644), 2082);
    AddButton(m_rightList, 0, -1, 6, separator, 0);
    AddButton(m_rightList, 1470, 20, 5, range(692), 2142);
    AddButton(m_rightList, 1477, 27, 6, range(668), 2094);
    AddButton(m_rightList, 1463, 13, 5, range(672), 2086);
    AddButton(m_rightList, 1468, 18, 3, range(704), 2091);
    AddButton(m_rightList, 1462, 12, 5, {683, 682, 680, 681}, 2072);
    AddButton(m_rightList, 1461, 11, 5, range(684), 2085);
    AddButton(m_rightList, 0, -1, 6, separator, 0);
    AddButton(m_rightList, 1465, 15, 4, range(660), 2088);
    AddButton(m_rightList, 1466, 16, 4, range(664), 2089);
    AddButton(m_rightList, 1464, 14, 4, range(676), 2087);
    AddButton(m_rightList, 0, -1, 4, separator, 0);
    AddButton(m_rightList, 1482, 32, 6, range(712), 2146);

    for (UINT toggle : {1471u, 1470u, 1463u, 1468u})
        if (const ButtonEntry* e = FindId(toggle))
            e->button->SetCheckStyle(TRUE);
    EnableButton(21, FALSE); // the pin works in full screen only
    EnableButton(5, FALSE);  // nothing to save yet
}

void CMainToolbar::SetEdgeBitmaps(bool top) {
    struct Edge {
        UINT id;
        std::array<UINT, 4> top, bottom;
        bool tab;
    };
    const Edge edges[] = {
        {1472, range(613), range(876), false},
        {1452, range(625), range(725), true},
        {1450, range(617), range(716), true},
        {1451, range(621), {720, 724, 721, 723}, true},
    };
    for (const Edge& e : edges)
        if (const ButtonEntry* entry = FindId(e.id)) {
            const auto& b = top ? e.top : e.bottom;
            entry->button->SetBitmaps(b[0], b[1], b[2], b[3], e.tab, e.tab ? kRed : kWhite, FALSE);
            entry->button->Refresh();
        }
}

bool CMainToolbar::GroupShown(int group, int mode) {
    if (group == kAllModes)
        return true;
    switch (mode) {
    case 1:
        return group == 0 || group == 1 || group == 2 || group == 6;
    case 2:
        return group == 3 || group == 1 || group == 4 || group == 6;
    default:
        return group == 5 || group == 2 || group == 4 || group == 6;
    }
}

void CMainToolbar::LayoutButtons() {
    const int mode = workMode();
    int right = GetClientSize().x;
    for (ButtonEntry& e : m_leftList) {
        if (!GroupShown(e.group, mode)) {
            e.button->Hide();
            continue;
        }
        int x = e.x;
        if (x < 0) {
            right -= e.width;
            x = right;
        }
        e.button->SetSize(x, e.y, e.width, e.height);
        e.button->Show();
    }
    int x = kRightListStart;
    for (ButtonEntry& e : m_rightList) {
        if (!GroupShown(e.group, mode)) {
            e.button->Hide();
            continue;
        }
        e.button->SetSize(x, e.y, e.width, e.height);
        e.button->Show();
        x += e.width;
    }
    Refresh();
}

const CMainToolbar::ButtonEntry* CMainToolbar::FindKey(int key) const {
    for (const auto* list : {&m_leftList, &m_rightList})
        for (const ButtonEntry& e : *list)
            if (e.key == key)
                return &e;
    return nullptr;
}

const CMainToolbar::ButtonEntry* CMainToolbar::FindId(UINT id) const {
    for (const auto* list : {&m_leftList, &m_rightList})
        for (const ButtonEntry& e : *list)
            if (id != 0 && e.id == id)
                return &e;
    return nullptr;
}

void CMainToolbar::EnableButton(int key, BOOL enable) {
    if (const ButtonEntry* e = FindKey(key)) {
        e->button->Enable(enable != FALSE);
        e->button->Refresh();
    }
}

void CMainToolbar::SetButtonCheck(int key, BOOL check) {
    if (const ButtonEntry* e = FindKey(key)) {
        e->button->SetCheck(check);
        e->button->Refresh();
    }
}

BOOL CMainToolbar::GetButtonCheck(int key) const {
    const ButtonEntry* e = FindKey(key);
    return e != nullptr && e->button->GetCheck();
}

int CMainToolbar::GetButtonState(int key) const {
    const ButtonEntry* e = FindKey(key);
    if (e == nullptr || !e->button->IsEnabled())
        return 2;
    return e->button->GetCheck() ? 1 : 0;
}

void CMainToolbar::OnButton(wxCommandEvent& event) {
    const UINT id = UINT(event.GetId());
    if (id < 1450 || id > 1482)
        return;
    wxWindow* view = GetParent();
    wxWindow* top = wxGetTopLevelParent(this);
    switch (id) {
    case 1453:
    case 1454:
    case 1455: {
        // New, open and save are the main window's own commands.
        const UINT command = id == 1453 ? 57600 : id == 1454 ? 57601 : 57603;
        if (top != nullptr)
            top->GetEventHandler()->QueueEvent(
                new wxCommandEvent(wxEVT_MENU, ui::ToolkitCommandId(command)));
        break;
    }
    case 1471:
        ui::SendMessage(ui::HandleOf(view), WM_TOOLBAR_BUTTON, id, 0);
        if (auto* main = dynamic_cast<CVaranoView*>(view))
            main->LayoutFrames(FALSE);
        Refresh();
        break;
    default:
        ui::PostMessage(ui::HandleOf(view), WM_TOOLBAR_BUTTON, id, 0);
        if (id == 1464)
            Refresh();
        break;
    }
}

void CMainToolbar::PaintSkinBackground(wxDC& dc, const wxRect&) {
    const int width = GetClientSize().x;
    if (m_left.IsOk())
        dc.DrawBitmap(m_left, 0, 0);
    const int rightWidth = m_right.IsOk() ? m_right.GetWidth() : 0;
    if (m_middle.IsOk() && m_middle.GetWidth() > 0)
        for (int x = m_left.IsOk() ? m_left.GetWidth() : 0; x < width - rightWidth;
             x += m_middle.GetWidth())
            dc.DrawBitmap(m_middle, x, 0);
    if (m_right.IsOk())
        dc.DrawBitmap(m_right, width - rightWidth, 0);
    if (m_marker.IsOk())
        dc.DrawBitmap(m_marker, 250, 0);
}

void CMainToolbar::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintSkinBackground(dc, GetClientRect());
}

void CMainToolbar::PlaceBar() {
    wxWindow* parent = GetParent();
    const wxSize size = parent->GetClientSize();
    SetSize(0, Top() ? 0 : size.y - kHeight, size.x, kHeight);
}

void CMainToolbar::MoveBy(int step, bool away) {
    const int place = Top() ? 0 : GetParent()->GetClientSize().y - kHeight;
    const int direction = Top() ? -1 : 1;
    const int offset = away ? step : kSlideEnd - step;
    Move(0, place + direction * offset);
}

void CMainToolbar::SlideOut() {
    if (m_shown && workMode() == 0)
        StartSlide(true);
}

void CMainToolbar::SlideIn() {
    if (!m_shown)
        StartSlide(false);
}

void CMainToolbar::StartSlide(bool out) {
    HWND self = ui::HandleOf(this);
    // A slide still under way gives way to this one.
    for (UINT_PTR timer :
         {kStartSlideOut, kSlideOutTop, kSlideOutBottom, kSlideInTop, kSlideInBottom})
        ui::KillTimer(self, timer);
    m_shown = out ? FALSE : TRUE;
    m_slideStep = 0;
    m_tickCounter = 0;
    m_sliding = TRUE;
    if (out)
        ui::SetTimer(self, Top() ? kSlideOutTop : kSlideOutBottom, 20);
    else
        ui::SetTimer(self, Top() ? kSlideInTop : kSlideInBottom, 10);
}

LRESULT CMainToolbar::OnTimer(UINT_PTR id) {
    HWND self = ui::HandleOf(this);
    switch (id) {
    case kStartSlideOut:
        // The step is kept: a bar whose last slide ended goes out of sight at the next tick.
        ui::KillTimer(self, kStartSlideOut);
        m_shown = FALSE;
        m_sliding = TRUE;
        ui::SetTimer(self, Top() ? kSlideOutTop : kSlideOutBottom, 20);
        return 0;
    case kSlideOutTop:
    case kSlideOutBottom:
    case kSlideInTop:
    case kSlideInBottom:
        break;
    default:
        return 0;
    }
    const bool away = id == kSlideOutTop || id == kSlideOutBottom;
    if (workMode() != 0) {
        // Outside Camera mode the bar stays in its place.
        ui::KillTimer(self, id);
        m_slideStep = kSlideEnd;
        MoveBy(kSlideEnd, false);
        m_sliding = FALSE;
        m_shown = TRUE;
        m_tickCounter = 0;
        return 0;
    }
    if (m_slideStep < kSlideEnd) {
        ++m_slideStep;
        MoveBy(m_slideStep, away);
        m_slideStep += m_tickCounter / 2;
        ++m_tickCounter;
        return 0;
    }
    ui::KillTimer(self, id);
    m_slideStep = kSlideEnd;
    MoveBy(kSlideEnd, away);
    m_sliding = FALSE;
    m_tickCounter = 0;
    return 0;
}

void CMainToolbar::OnLeftDown(wxMouseEvent& event) {
    if (InFullScreen()) {
        m_dragOrigin = cursorOf(this, event);
        m_dragging = TRUE;
        // A window out of sight cannot hold the pointer.
        if (!HasCapture() && IsShownOnScreen())
            CaptureMouse();
    }
    event.Skip();
}

void CMainToolbar::OnMouseMove(wxMouseEvent& event) {
    SlideIn();
    if (m_dragging && m_monitors.GetMonitorCount() > 1) {
        const wxPoint now = cursorOf(this, event);
        if (wxWindow* top = wxGetTopLevelParent(this))
            top->Move(top->GetPosition() + (now - m_dragOrigin));
        m_dragOrigin = now;
    }
    event.Skip();
}

void CMainToolbar::OnLeftUp(wxMouseEvent& event) {
    if (m_dragging) {
        m_dragging = FALSE;
        if (HasCapture())
            ReleaseMouse();
        if (m_monitors.GetMonitorCount() > 1) {
            RECT r;
            m_monitors.GetMonitorRectAtX(r, cursorOf(this, event).x);
            if (r.right > r.left && r.bottom > r.top)
                if (wxWindow* top = wxGetTopLevelParent(this))
                    top->SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }
    event.Skip();
}
