#include "inner_frames.h"

#include "main_view.h"
#include "make_frame.h"
#include "teach_frame.h"

#include <camera/camera_wnd.h>

#include <wx/dcclient.h>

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
