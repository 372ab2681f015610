// Focus by camera model: the private control record for model 1, the standard camera control
// for models 2, 3, 6 and 7, the chip's registers for models 9 to 11; and the view's timers that
// keep the camera buttons blocked while the camera works.
#include "camera/app_access.h"
#include "camera/camera_graph_manager.h"

#include <platform/km_control.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>
#include <project/varano_doc.h>

#include <wx/window.h>

namespace {

constexpr UINT_PTR kCameraReadyTimer = 8;
constexpr UINT_PTR kAutoFocusTimer = 10;

// The tool-bar buttons that would disturb a camera at work.
constexpr int kFreezeButton = 1463;
constexpr int kTurnButton = 1464;
constexpr int kBusyButtons[] = {1461, kFreezeButton, 1470, 1477, kTurnButton};

void EnableToolbarButton(int id, bool enable) {
    wxWindow* toolbar = ui::WindowFromHandle(GetMainToolbarWindow());
    if (!toolbar)
        return;
    if (wxWindow* button = toolbar->FindWindow(id))
        button->Enable(enable);
}

int CameraModel() {
    CVaranoDoc* doc = GetMainDoc();
    return doc ? doc->GetCameraModel() : 0;
}

ComPtr<IAMCameraControl> CameraControlOf(IBaseFilter* camera) {
    ComPtr<IAMCameraControl> control;
    if (camera && FAILED(camera->QueryInterface(IID_IAMCameraControl, control.put_void())))
        control.reset();
    return control;
}

// The focus stays where it is; only who drives it changes.
void KeepFocusWith(IAMCameraControl* control, LONG flags) {
    LONG value = 0, current = 0;
    control->Get(CameraControl_Focus, &value, &current);
    control->Set(CameraControl_Focus, value, flags);
}

} // namespace

void CCameraGraphManager::AttachCameraFilter(IBaseFilter* filter) {
    if (filter)
        filter->AddRef();
    if (m_pCameraFilter)
        m_pCameraFilter->Release();
    m_pCameraFilter = filter;
}

int CCameraGraphManager::TriggerFocus(int a, int b) {
    const int model = CameraModel();
    if (model == 1) {
        if (!m_pCameraFilter)
            return 0;
        ComPtr<IKMControl> control;
        if (FAILED(m_pCameraFilter->QueryInterface(IID_IKMControl, control.put_void())) || !control)
            return 0;
        KMControlCommand command{};
        command.Operation = kKMControlSet;
        command.PropertyId = KMPROP_FOCUS;
        command.Value = b;
        command.Param = a;
        control->SendCommand(ULONG(kKMControlCommandSize), &command);
        return 1;
    }
    HWND view = GetMainViewWindow();
    if (view)
        ui::SetTimer(view, kCameraReadyTimer, 3000);
    for (int id : kBusyButtons)
        EnableToolbarButton(id, false);
    const ComPtr<IAMCameraControl> control = CameraControlOf(m_pCameraFilter);
    switch (model) {
    case 2:
    case 3:
        if (control) {
            control->Set(CameraControl_Focus, 0, CameraControl_Flags_Manual);
            control->Set(CameraControl_Focus, 0, CameraControl_Flags_Auto);
        }
        break;
    case 6:
    case 7:
        if (control) {
            KeepFocusWith(control.get(), CameraControl_Flags_Manual);
            KeepFocusWith(control.get(), CameraControl_Flags_Auto);
        }
        break;
    case 9:
    case 10:
    case 11:
        // The chip focuses faster: the buttons come back sooner.
        if (view) {
            ui::KillTimer(view, kCameraReadyTimer);
            ui::SetTimer(view, kCameraReadyTimer, 1500);
        }
        m_chipControl.TriggerFocusScript();
        break;
    default:
        break;
    }
    return 1;
}

void CCameraGraphManager::EnableAutoFocus() {
    if (!m_pCameraFilter)
        return;
    const int model = CameraModel();
    if (model == 1 || model == 9 || model == 10 || model == 11)
        return;
    if (m_chipControl.ReadDeviceValue("0025") != 8)
        return;
    if (const ComPtr<IAMCameraControl> control = CameraControlOf(m_pCameraFilter))
        KeepFocusWith(control.get(), CameraControl_Flags_Auto);
}

void CCameraGraphManager::SetManualFocus() {
    if (!m_pCameraFilter)
        return;
    const int model = CameraModel();
    if (model == 1 || model == 10 || model == 11)
        return;
    if (const ComPtr<IAMCameraControl> control = CameraControlOf(m_pCameraFilter))
        KeepFocusWith(control.get(), CameraControl_Flags_Manual);
}

void CCameraGraphManager::MarkCameraReady(BOOL compareView) {
    if (CVaranoDoc* doc = GetMainDoc())
        doc->SetCameraReady(1);
    for (int button : kBusyButtons)
        if (!compareView || (button != kFreezeButton && button != kTurnButton))
            EnableToolbarButton(button, true);
}

BOOL CCameraGraphManager::OnViewTimer(UINT_PTR id, BOOL compareView) {
    HWND view = GetMainViewWindow();
    if (id == kCameraReadyTimer) {
        if (view)
            ui::KillTimer(view, id);
        MarkCameraReady(compareView);
        return TRUE;
    }
    if (id == kAutoFocusTimer) {
        if (view)
            ui::KillTimer(view, id);
        EnableAutoFocus();
        return TRUE;
    }
    return FALSE;
}
