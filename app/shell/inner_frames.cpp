#include "inner_frames.h"

#include "main_view.h"
#include "make_frame.h"
#include "teach_frame.h"

#include <camera/camera_wnd.h>

#include <wx/dcclient.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

template <class T> CVaranoInnerFrame* make() {
    return new T;
}
template <class T> bool is(const CVaranoInnerFrame* frame) {
    return dynamic_cast<const T*>(frame) != nullptr;
}

struct FrameClass {
    const char* name;
    CVaranoInnerFrame* (*create)();
    bool (*test)(const CVaranoInnerFrame*);
};

// In the order of the modes' numbers.
const FrameClass kFrameClasses[] = {
    {"CVaranoInnerCamera", make<CVaranoInnerCamera>, is<CVaranoInnerCamera>},
    {"CVaranoInnerMake", make<CVaranoInnerMake>, is<CVaranoInnerMake>},
    {"CVaranoInnerTeach", make<CVaranoInnerTeach>, is<CVaranoInnerTeach>},
};

} // namespace

CVaranoInnerFrame* CreateInnerFrame(const std::string& className) {
    for (const FrameClass& c : kFrameClasses)
        if (className == c.name)
            return c.create();
    return nullptr;
}

bool IsInnerFrameOfKind(const CVaranoInnerFrame* frame, int kind) {
    return kind >= 0 && kind < 3 && frame != nullptr && kFrameClasses[kind].test(frame);
}

const char* InnerFrameClassName(int kind) {
    return kind >= 0 && kind < 3 ? kFrameClasses[kind].name : "";
}

bool CVaranoInnerFrame::Create(wxWindow* parent, int id) {
    if (!wxWindow::Create(parent, id, wxPoint(0, 0), wxSize(0, 0), wxBORDER_NONE))
        return false;
    m_recognitionBitmap.SetBitmapInfo(320, 240);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        DrawBackground(dc, GetClientRect());
    });
    // Tab moves between the frame's controls (the frames are no dialogs, so the toolkit leaves
    // Tab alone); a field being typed in, as a page's new name, keeps its keys.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_TAB && !event.ControlDown() && !event.AltDown() &&
            dynamic_cast<wxTextCtrl*>(FindFocus()) == nullptr &&
            MoveKeyboardFocus(!event.ShiftDown()))
            return;
        event.Skip();
    });
    return true;
}

bool CVaranoInnerFrame::MoveKeyboardFocus(bool forward) {
    std::vector<wxWindow*> stops = TabStops();
    stops.erase(std::remove_if(stops.begin(), stops.end(),
                               [](wxWindow* w) {
                                   return w == nullptr || !w->IsShownOnScreen() ||
                                          !w->IsEnabled() || !w->AcceptsFocusRecursively();
                               }),
                stops.end());
    if (stops.empty())
        return false;
    // A control's own inner window may hold the focus (a list's items do).
    wxWindow* focus = FindFocus();
    const auto at = std::find_if(stops.begin(), stops.end(), [focus](wxWindow* w) {
        return focus != nullptr && (w == focus || w->IsDescendant(focus));
    });
    const int n = int(stops.size());
    int next = 0;
    if (at == stops.end())
        next = forward ? 0 : n - 1;
    else
        next = (int(at - stops.begin()) + (forward ? 1 : n - 1)) % n;
    stops[size_t(next)]->SetFocus();
    return true;
}

void CVaranoInnerCamera::Activate(int) {
    if (m_camera == nullptr)
        return;
    m_camera->Hide();
    m_camera->SetSize(0, 0, 1024, 768);
    m_camera->FitVideoWindow(0);
    m_camera->Show();
    m_camera->Update();
    m_camera->Refresh();
}

// A frozen picture never stays frozen when Camera mode is left.
void CVaranoInnerCamera::Deactivate() {
    auto* view = dynamic_cast<CVaranoView*>(GetParent());
    if (view == nullptr || view->IsPreviewRunning())
        return;
    if (CMainToolbar* bar = view->GetMainToolbar())
        bar->SetButtonCheck(13, FALSE);
    view->OnToolbarCommand(1463);
}
