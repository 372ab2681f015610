// What the three pages do when they are shown, refreshed and used.
#include "tarvpage_pages.h"

#include <camera_pages/window_translation.h>

#include <platform/profile.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/registered_messages.h>
#include <platform/ui/shell.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/window.h>

#include <cstdio>
#include <filesystem>

namespace tarvpage {

namespace {

// The demonstration's place in its sequence and its button texts, for the module's life.
int g_demo_position = 0;
bool g_demo_texts_translated = false;
std::wstring g_demo_text = L"Demo";
std::wstring g_stop_text = L"Stop";

constexpr int kFrameFirst = 1015, kFrameLast = 1023;
constexpr int kSpecialFirst = 1003, kSpecialLast = 1013;
constexpr int kFaceFirst = 1050, kFaceLast = 1059;
constexpr int kEnableSpecial = 1024, kEnableFrame = 1014, kLoadFrame = 1064, kDemo = 1065;
constexpr int kFaceEnable = 1061;
constexpr int kNormal = 1025, kManual = 1026, kAuto = 1027;
constexpr int kUp = 1029, kDown = 1030, kLeft = 1031, kRight = 1032, kCenter = 1033;
constexpr int kZoomIn = 1034, kZoomOut = 1035;
constexpr int kSpeedLabel = 1060, kSpeedField = 1036, kSpeedSpin = 1037;
constexpr int kPictureInPicture = 1038, kCorner = 1039, kTrackingLine = 1040;
constexpr int kManualGroup = 1062, kAutoGroup = 1063;

constexpr int kPanTiltControls[] = {
    kNormal,    kManual,           kAuto,   kUp,           kDown,        kLeft,
    kRight,     kCenter,           kZoomIn, kZoomOut,      kSpeedLabel,  kSpeedField,
    kSpeedSpin, kPictureInPicture, kCorner, kTrackingLine, kManualGroup, kAutoGroup};
constexpr int kManualControls[] = {kManualGroup, kUp,     kDown,   kLeft,
                                   kRight,       kCenter, kZoomIn, kZoomOut};
constexpr int kAutoControls[] = {kAutoGroup,        kSpeedLabel, kSpeedField,  kSpeedSpin,
                                 kPictureInPicture, kCorner,     kTrackingLine};

// Index of a step button among Up, Down, Left, Right, Center, +, -.
int step_index(int id) {
    return id - kUp;
}

std::string native(const std::wstring& windows_path) {
    return profile::ResolveWindowsPath(profile::ToUtf8(windows_path));
}

bool exists(const std::wstring& windows_path) {
    std::error_code error;
    return std::filesystem::is_regular_file(native(windows_path), error);
}

// The photo-frame parameters of an ini file; empty when the file or key is missing.
std::string frame_parameters(const std::wstring& file) {
    char text[512];
    GetPrivateProfileStringA("Image_Para", "ImagePara_8", "", text, sizeof text,
                             profile::ToUtf8(file).c_str());
    return text;
}

} // namespace

int DemoPosition() {
    return g_demo_position;
}

std::wstring EffectResourcesFolder() {
    wchar_t windows[4096];
    const UINT n = GetWindowsDirectoryW(windows, 4096);
    return (n < 4096 ? std::wstring(windows, n) : std::wstring()) + L"\\EffectResources";
}

void Page::OnActivate() {
    const PageDescription& d = DescriptionOf(kind_);
    wxWindow* window = dialog();
    if (kind_ == PageKind::PanTilt)
        FillCornerChoice(dynamic_cast<wxChoice*>(control(kCorner)));
    // The list's items are translated with the rest of the dialog.
    TranslateWindow(translator_, window, d.section);
    if (kind_ == PageKind::PanTilt) {
        static constexpr std::pair<int, int> kIcons[] = {
            {kLeft, 104},   {kRight, 105},  {kUp, 106},     {kDown, 107},
            {kCenter, 108}, {kZoomIn, 109}, {kZoomOut, 110}};
        for (const auto& [id, icon] : kIcons)
            if (auto* button = dynamic_cast<wxButton*>(control(id)))
                button->SetBitmap(ModuleIcon(icon));
    }
    const HWND handle = page_window();
    SharedState().register_window(handle);
    // A destroyed page gives its slot back, whoever destroys it, and a demonstration still
    // running hands the camera back the settings it found. The page outlives its dialog.
    window->Bind(wxEVT_DESTROY, [this, window, handle](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != window)
            return;
        SharedState().unregister_window(handle);
        if (kind_ == PageKind::Feature && feature.demo_running)
            RestoreAfterDemo();
    });
    ui::BindMessage(window, WM_KM_REFRESH, [this](WPARAM, LPARAM) {
        Refresh();
        return LRESULT(0);
    });
    if (kind_ == PageKind::Feature) {
        ui::BindMessage(window, WM_TIMER, [this](WPARAM id, LPARAM) {
            if (id == kDemoTimer)
                DemoTick();
            return LRESULT(0);
        });
        ui::BindMessage(window, WM_KM_DEMO_DONE, [this](WPARAM, LPARAM) {
            StopDemo();
            return LRESULT(0);
        });
        frame_editor_.Bind(window, [this] { FrameChosen(); });
        ActivateFeature();
    }
    Refresh();
}

void Page::OnDeactivate() {
    // Closing the frame mid-run must not leave a demonstration effect on the camera.
    if (kind_ == PageKind::Feature && feature.demo_running)
        StopDemo();
}

void Page::ActivateFeature() {
    const std::wstring& section = DescriptionOf(kind_).section;
    if (!g_demo_texts_translated) {
        g_demo_text = translator_.translate_text(L"Demo", section);
        g_stop_text = translator_.translate_text(L"Stop", section);
        g_demo_texts_translated = true;
    }
    SetControlText(kDemo, feature.demo_running ? g_stop_text : g_demo_text);
    ShowControl(1005, false);
    ShowControl(1010, false);

    const std::wstring folder = EffectResourcesFolder();
    if (exists(folder + L"\\UserImage.ini"))
        feature.user_frame_file = true;
    else if (exists(folder + L"\\KMImage.ini"))
        feature.user_frame_file = false;
    else
        ui::MessageBox(std::string("no *image.ini"), MB_OK);
    // The shipped frame parameters, whatever the user made.
    SharedState().set_frame_parameters(0, 2, frame_parameters(folder + L"\\KMImage.ini").c_str());
    const int32_t special = SharedState().get_special_effect();
    if (special > 0) {
        feature.special_enabled = true;
        feature.special_code = KMEffectCode(special);
    } else if (special == 0) {
        feature.special_enabled = false;
    }
}

void Page::Refresh() {
    if (!dialog())
        return;
    switch (kind_) {
    case PageKind::Feature:
        RefreshFeature();
        break;
    case PageKind::PanTilt:
        RefreshPanTilt();
        break;
    case PageKind::FaceEffect:
        RefreshFaceEffect();
        break;
    }
}

void Page::RefreshFeature() {
    PageSharedState& state = SharedState();
    if (!state.photo_frames_available()) {
        feature.frame_enabled = false;
        EnableControl(kEnableFrame, false);
    } else {
        feature.frame_enabled = state.current_class() == EffectClass::SpecialOrFrame;
    }
    SetCheck(kEnableFrame, feature.frame_enabled);
    for (const CodeButton& b : FrameButtons())
        EnableControl(b.id, feature.frame_enabled);
    EnableControl(kLoadFrame, feature.frame_enabled);
    if (feature.frame_enabled)
        feature.frame_code = state.current_code();
    if (const int id = CodeButtonId(FrameButtons(), feature.frame_code))
        CheckRadioButton(kFrameFirst, kFrameLast, id);

    SetCheck(kEnableSpecial, feature.special_enabled);
    for (const CodeButton& b : SpecialEffectButtons())
        EnableControl(b.id, feature.special_enabled);
    CheckRadioButton(kSpecialFirst, kSpecialLast,
                     CodeButtonId(SpecialEffectButtons(), feature.special_code));
}

void Page::RefreshPanTilt() {
    PageSharedState& state = SharedState();
    if (!state.face_functions_available()) {
        for (int id : kPanTiltControls)
            EnableControl(id, false);
        return;
    }
    const EffectClass cls = state.current_class();
    if (cls == EffectClass::AutoZoom)
        DecomposeAutoZoomCode(state.current_code(), pan_tilt.zoom);
    else if (cls == EffectClass::ManualZoom)
        if (const int32_t level = state.get_zoom_level(); level >= 0)
            pan_tilt.zoom_level = level;
    CheckRadioButton(kNormal, kAuto,
                     cls == EffectClass::ManualZoom ? kManual
                     : cls == EffectClass::AutoZoom ? kAuto
                                                    : kNormal);
    SetCheck(kPictureInPicture, pan_tilt.zoom.picture_in_picture);
    SelectCorner(dynamic_cast<wxChoice*>(control(kCorner)), pan_tilt.zoom.corner);
    SetCheck(kTrackingLine, pan_tilt.zoom.tracking_line);
    SetControlText(kSpeedField, std::to_wstring(pan_tilt.zoom.speed));
    for (int id : kManualControls)
        EnableControl(id, cls == EffectClass::ManualZoom);
    for (int id : kAutoControls)
        EnableControl(id, cls == EffectClass::AutoZoom);
    if (cls == EffectClass::ManualZoom) {
        EnableControl(kZoomIn, pan_tilt.accepted[step_index(kZoomIn)]);
        EnableControl(kZoomOut, pan_tilt.accepted[step_index(kZoomOut)]);
    }
}

void Page::RefreshFaceEffect() {
    PageSharedState& state = SharedState();
    ShowControl(kFaceEnable, false);
    if (!state.face_functions_available()) {
        EnableControl(kFaceEnable, false);
        for (const CodeButton& b : FaceEffectButtons())
            EnableControl(b.id, false);
        return;
    }
    if (state.current_class() == EffectClass::FaceEffect) {
        face_effect.face_code = state.current_code();
        // A face code this page does not list selects no button.
        CheckRadioButton(kFaceFirst, kFaceLast,
                         CodeButtonId(FaceEffectButtons(), face_effect.face_code));
    } else {
        CheckRadioButton(kFaceFirst, kFaceLast, kFaceFirst);
    }
}

void Page::OnCommand(int id) {
    switch (kind_) {
    case PageKind::Feature:
        FeatureCommand(id);
        break;
    case PageKind::PanTilt:
        PanTiltCommand(id);
        break;
    case PageKind::FaceEffect:
        FaceEffectCommand(id);
        break;
    }
}

void Page::FeatureCommand(int id) {
    PageSharedState& state = SharedState();
    if (const CodeButton* b = FindCodeButton(SpecialEffectButtons(), id)) {
        feature.special_code = b->code;
        state.set_special_effect(b->code);
    } else if (const CodeButton* f = FindCodeButton(FrameButtons(), id)) {
        feature.frame_code = f->code;
        state.set_main_effect(f->code);
    } else if (id == kEnableSpecial) {
        feature.special_enabled = !feature.special_enabled;
        state.set_special_effect(feature.special_enabled ? feature.special_code : 0);
        Refresh();
    } else if (id == kEnableFrame) {
        feature.frame_enabled = !feature.frame_enabled;
        state.set_main_effect(feature.frame_enabled ? feature.frame_code : 0);
        SetCheck(kEnableFrame, feature.frame_enabled);
    } else if (id == kLoadFrame) {
        LoadFrame();
    } else if (id == kDemo) {
        if (feature.demo_running)
            StopDemo();
        else
            StartDemo();
    }
}

void Page::StartDemo() {
    feature.saved_frame_enabled = feature.frame_enabled;
    feature.saved_frame_code = feature.frame_code;
    feature.saved_special_enabled = feature.special_enabled;
    feature.saved_special_code = feature.special_code;
    feature.demo_running = true;
    SetControlText(kDemo, g_stop_text);
    feature.special_enabled = true;
    SharedState().set_main_effect(0);
    ui::SetTimer(page_window(), kDemoTimer, kDemoPeriodMs);
}

void Page::DemoTick() {
    if (g_demo_position >= int(std::size(kDemoSequence))) {
        g_demo_position = 0;
        ui::SendMessage(page_window(), WM_KM_DEMO_DONE);
        return;
    }
    const int id = kDemoSequence[g_demo_position++];
    FeatureCommand(id);
    ui::SendMessage(page_window(), WM_KM_REFRESH);
}

void Page::StopDemo() {
    if (!feature.demo_running)
        return;
    SetControlText(kDemo, g_demo_text);
    ui::KillTimer(page_window(), kDemoTimer);
    RestoreAfterDemo();
}

void Page::RestoreAfterDemo() {
    feature.demo_running = false;
    feature.frame_enabled = feature.saved_frame_enabled;
    feature.frame_code = feature.saved_frame_code;
    feature.special_enabled = feature.saved_special_enabled;
    feature.special_code = feature.saved_special_code;
    PageSharedState& state = SharedState();
    state.set_main_effect(feature.frame_enabled ? feature.frame_code : 0);
    state.set_special_effect(feature.special_enabled ? feature.special_code : 0);
}

void Page::LoadFrame() {
    const std::wstring folder = EffectResourcesFolder();
    const std::wstring editor = folder + L"\\Brellow.exe";
    if (!exists(editor))
        return;
    // The editor answers to this window's own X window.
    const unsigned long window = ui::NativeWindowId(dialog());
    wchar_t number[32];
    std::swprintf(number, 32, L"%lx", window);
    WritePrivateProfileStringW(L"Driver Page", L"WindowHandle", number,
                               (folder + L"\\DriverPage.ini").c_str());
    ui::ShellOpen(native(editor));
}

void Page::FrameChosen() {
    const std::wstring folder = EffectResourcesFolder();
    const std::wstring file =
        folder + (feature.user_frame_file ? L"\\UserImage.ini" : L"\\KMImage.ini");
    PageSharedState& state = SharedState();
    state.set_frame_parameters(int32_t(kUserFrame), 1, frame_parameters(file).c_str());
    state.broadcast();
    CheckRadioButton(kFrameFirst, kFrameLast, kFrameLast);
}

void Page::SendComposedCode() {
    pan_tilt.code = ComposeAutoZoomCode(pan_tilt.zoom);
    SharedState().set_main_effect(pan_tilt.code);
}

void Page::PanTiltCommand(int id) {
    PageSharedState& state = SharedState();
    switch (id) {
    case kNormal:
        pan_tilt.code = kFaceNormal;
        state.set_main_effect(pan_tilt.code);
        return;
    case kManual:
        pan_tilt.code = kManualZoom;
        state.set_main_effect(pan_tilt.code);
        return;
    case kAuto:
        SendComposedCode();
        return;
    case kUp:
    case kDown:
    case kLeft:
    case kRight:
    case kCenter: {
        static constexpr int32_t kDirections[] = {3, 4, 1, 2, 0};
        for (bool& accepted : pan_tilt.accepted)
            accepted = true;
        state.pan_tilt_step(kDirections[step_index(id)]);
        Refresh();
        return;
    }
    case kZoomIn:
    case kZoomOut: {
        for (bool& accepted : pan_tilt.accepted)
            accepted = true;
        const int32_t level = pan_tilt.zoom_level + (id == kZoomIn ? 1 : -1);
        const bool done = state.set_zoom_level(level);
        pan_tilt.accepted[step_index(id)] = done;
        if (done)
            pan_tilt.zoom_level = level;
        Refresh();
        return;
    }
    case kPictureInPicture:
        pan_tilt.zoom.picture_in_picture = !pan_tilt.zoom.picture_in_picture;
        SendComposedCode();
        return;
    case kTrackingLine:
        pan_tilt.zoom.tracking_line = !pan_tilt.zoom.tracking_line;
        SendComposedCode();
        return;
    case kCorner:
        if (const std::optional<int32_t> corner =
                SelectedCorner(dynamic_cast<wxChoice*>(control(kCorner)))) {
            pan_tilt.zoom.corner = *corner;
            SendComposedCode();
        }
        return;
    default:
        return;
    }
}

void Page::OnSpin(int id, int step) {
    if (kind_ != PageKind::PanTilt || id != kSpeedSpin)
        return;
    pan_tilt.zoom.speed = SteppedAutoZoomSpeed(pan_tilt.zoom.speed, step);
    if (step != 0) {
        SetControlText(kSpeedField, std::to_wstring(pan_tilt.zoom.speed));
        SendComposedCode();
    }
    Refresh();
}

void Page::FaceEffectCommand(int id) {
    PageSharedState& state = SharedState();
    if (const CodeButton* b = FindCodeButton(FaceEffectButtons(), id)) {
        state.set_main_effect(b->code);
    } else if (id == kFaceEnable) {
        face_effect.enabled = !face_effect.enabled;
        state.set_main_effect(face_effect.enabled ? face_effect.face_code : 0);
        SetCheck(kFaceEnable, face_effect.enabled);
    }
}

} // namespace tarvpage
