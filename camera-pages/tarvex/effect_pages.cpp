// The older module's effect pages: Feature (effects and frames in one group, a demonstration,
// the user's own frame, a hidden zoom), Face Effect and Face Tracking. They share the module-wide
// current effect code.
#include "tarvex_pages.h"

#include <platform/profile.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/registered_messages.h>
#include <platform/ui/shell.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <cstdio>
#include <filesystem>

namespace tarvex {

namespace {

// Feature page
constexpr int kFeatureFirst = 1010, kFeatureLast = 1036, kNormalEffect = 1010;
constexpr int kUserDefine = 1032;
constexpr int kDemo = 1077, kLoadFrame = 1086;
constexpr int kZoom = 1060, kZoomPlus = 1061, kZoomMinus = 1063, kZoomField = 1009;

// Face Effect page
constexpr int kFaceFirst = 1040, kFaceLast = 1051, kFaceNormalButton = 1040;

// Face Tracking page
constexpr int kNormal = 1059, kManual = 1091, kAuto = 1090;
constexpr int kLeft = 1109, kRight = 1110, kUp = 1111, kDown = 1112, kCenter = 1114;
constexpr int kZoomIn = 1107, kZoomOut = 1108;
constexpr int kSpeedLabel = 1101, kSpeedField = 1098, kSpeedSpin = 1099;
constexpr int kPictureInPicture = 1093, kCorner = 1102, kTrackingLine = 1104;
constexpr int kSaveImage = 1124, kWideScreen = 1115, kVideoMute = 1118;
constexpr int kManualGroup = 1113, kAutoGroup = 1100;
constexpr int kManualControls[] = {kManualGroup, kLeft,   kRight,   kUp,
                                   kDown,        kZoomIn, kZoomOut, kCenter};
constexpr int kAutoControls[] = {kAutoGroup,        kSpeedLabel, kSpeedField,  kSpeedSpin,
                                 kPictureInPicture, kCorner,     kTrackingLine};

int32_t mode_of(KMEffectCode code) {
    const EffectClass cls = ClassifyEffect(code);
    return cls == EffectClass::AutoZoom ? 2 : cls == EffectClass::ManualZoom ? 1 : 0;
}

bool exists(const std::string& windows_path) {
    std::error_code error;
    return std::filesystem::is_regular_file(profile::ResolveWindowsPath(windows_path), error);
}

bool feature_width(int32_t width) {
    return width != 1600 && KnownFrameWidth(width);
}

} // namespace

std::string EffectResourcesFolder() {
    char windows[4096];
    const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    return (n < sizeof windows ? std::string(windows, n) : std::string()) + "\\EffectResources";
}

// Feature page

void Page::ActivateFeature() {
    wxWindow* window = dialog();
    ui::BindMessage(window, WM_TIMER, [this](WPARAM id, LPARAM) {
        if (id == kDemoTimer)
            DemoTick();
        return LRESULT(0);
    });
    frame_editor_.Bind(window, [this] { FrameChosen(); });

    const std::string folder = EffectResourcesFolder();
    if (exists(folder + "\\UserImage.ini")) {
        feature.user_frame_file = true;
    } else if (exists(folder + "\\KMImage.ini")) {
        feature.user_frame_file = false;
    } else {
        ui::MessageBox(std::string("no *image.ini"), MB_OK);
        set(KMPROP_EFFECT, 0);
    }
    State().current_code = uint32_t(get(KMPROP_EFFECT));
    int32_t level = get(KMPROP_ZOOM_LEVEL);
    if (level > 10)
        level = 0;
    feature.zoom_level = level;
    ShowZoomLevel();
    EnableControl(kZoomField, false);
    EnableControl(kZoomPlus, false);
    EnableControl(kZoomMinus, false);
    CheckRadioButton(kFeatureFirst, kFeatureLast,
                     CodeButtonId(FeatureCodeButtons(), State().current_code, kNormalEffect));
    SetControlText(kDemo,
                   profile::FromUtf8(feature.demo_idle ? State().demo_text : State().stop_text));
    if (feature_width(get(KMPROP_FRAME_WIDTH)))
        Translate();
    else
        EnableAllControls(false);
}

void Page::ShowZoomLevel() {
    SetControlText(kZoomField, std::to_wstring(feature.zoom_level));
}

void Page::FeatureCommand(int id) {
    if (const CodeButton* b = FindCodeButton(FeatureCodeButtons(), id)) {
        set(KMPROP_EFFECT, int32_t(b->code));
        return;
    }
    switch (id) {
    case kZoom:
        feature.zoom_on = !feature.zoom_on;
        feature.zoom_level = 0;
        set(KMPROP_ZOOM_LEVEL, 0);
        ShowZoomLevel();
        for (int control : {kZoomField, kZoomPlus, kZoomMinus})
            EnableControl(control, feature.zoom_on);
        return;
    case kZoomPlus:
        if (feature.zoom_on && feature.zoom_level <= 9) {
            set(KMPROP_ZOOM_LEVEL, ++feature.zoom_level);
            ShowZoomLevel();
        }
        return;
    case kZoomMinus:
        if (feature.zoom_on && feature.zoom_level > 0) {
            set(KMPROP_ZOOM_LEVEL, --feature.zoom_level);
            ShowZoomLevel();
        }
        return;
    case kDemo:
        ToggleDemo();
        return;
    case kLoadFrame:
        LoadFrame();
        return;
    default:
        return;
    }
}

void Page::ToggleDemo() {
    State().current_code = uint32_t(get(KMPROP_EFFECT));
    if (feature.demo_idle) {
        feature.code_at_demo = State().current_code;
        feature.demo_idle = false;
        SetControlText(kDemo, profile::FromUtf8(State().stop_text));
        ui::SetTimer(page_window(), kDemoTimer, kDemoPeriodMs);
    } else {
        // The effect last shown stays; the next run goes on from here.
        feature.demo_idle = true;
        ui::KillTimer(page_window(), kDemoTimer);
        SetControlText(kDemo, profile::FromUtf8(State().demo_text));
    }
}

void Page::DemoTick() {
    int& step = State().demo_step;
    if (step < int(std::size(kDemoSequence))) {
        const KMEffectCode code = kDemoSequence[step++];
        set(KMPROP_EFFECT, int32_t(code));
        CheckRadioButton(kFeatureFirst, kFeatureLast,
                         CodeButtonId(FeatureCodeButtons(), code, kNormalEffect));
        return;
    }
    step = 0;
    feature.demo_idle = true;
    ui::KillTimer(page_window(), kDemoTimer);
    SetControlText(kDemo, profile::FromUtf8(State().demo_text));
    set(KMPROP_EFFECT, int32_t(feature.code_at_demo));
    CheckRadioButton(kFeatureFirst, kFeatureLast,
                     CodeButtonId(FeatureCodeButtons(), feature.code_at_demo, kNormalEffect));
}

void Page::LoadFrame() {
    const std::string folder = EffectResourcesFolder();
    const std::string editor = folder + "\\Brellow.exe";
    if (!exists(editor))
        return;
    // The editor answers to this window's own X window.
    char number[32];
    std::snprintf(number, sizeof number, "%lx", ui::NativeWindowId(dialog()));
    WritePrivateProfileStringA("Driver Page", "WindowHandle", number,
                               (folder + "\\DriverPage.ini").c_str());
    ui::ShellOpen(profile::ResolveWindowsPath(editor));
}

void Page::FrameChosen() {
    const std::string file =
        EffectResourcesFolder() + (feature.user_frame_file ? "\\UserImage.ini" : "\\KMImage.ini");
    char text[256] = {};
    GetPrivateProfileStringA("Image_Para", "ImagePara_8", "", text, sizeof text, file.c_str());
    FillKMPayload(text, record_.Payload);
    set(KMPROP_EFFECT, int32_t(kUserFrame), 1);
    CheckRadioButton(kFeatureFirst, kFeatureLast, kUserDefine);
}

void Page::OnDeactivate() {
    // The timer goes with the dialog; the next activation starts idle.
    if (kind_ == PageKind::Feature && !feature.demo_idle) {
        ui::KillTimer(page_window(), kDemoTimer);
        feature.demo_idle = true;
    }
}

// Face Effect page

void Page::ActivateFaceEffect() {
    Translate();
    State().current_code = uint32_t(get(KMPROP_EFFECT));
    Refresh();
}

void Page::RefreshFaceEffect() {
    CheckRadioButton(
        kFaceFirst, kFaceLast,
        CodeButtonId(FaceEffectCodeButtons(), State().current_code, kFaceNormalButton));
}

void Page::FaceEffectCommand(int id) {
    const CodeButton* b = FindCodeButton(FaceEffectCodeButtons(), id);
    if (!b)
        return;
    face_code = b->code;
    if (set(KMPROP_EFFECT, int32_t(b->code)) == 0) {
        ui::MessageBox(std::string("Failed to get resource for this special effect!"), MB_OK);
        // The camera kept its effect: what it reports is what is current.
        State().current_code = uint32_t(get(KMPROP_EFFECT));
    } else {
        State().current_code = b->code;
    }
    Refresh();
    RefreshSheet(false);
}

// Face Tracking page

void Page::ActivateFaceTracking() {
    FillCornerChoice(dynamic_cast<wxChoice*>(control(kCorner)));
    Translate();
    const KMEffectCode code = uint32_t(get(KMPROP_EFFECT));
    State().current_code = code;
    tracking.code = code;
    tracking.mode = mode_of(code);
    if (tracking.mode == 2) {
        DecomposeAutoZoomCode(code, tracking.zoom);
    } else if (tracking.mode == 1) {
        tracking.zoom_level = get(KMPROP_ZOOM_LEVEL);
        tracking.zoom_out_accepted = tracking.zoom_level != 0;
    }
    tracking.wide_screen = get(KMPROP_WIDE_SCREEN) != 0;
    tracking.video_mute = get(KMPROP_VIDEO_MUTE) != 0;
    Refresh();
}

void Page::RefreshFaceTracking() {
    Translate();
    tracking.mode = mode_of(State().current_code);
    SetCheck(tracking.mode == 2 ? kAuto : tracking.mode == 1 ? kManual : kNormal, true);
    SetControlText(kSpeedField, std::to_wstring(tracking.zoom.speed));
    SetCheck(kPictureInPicture, tracking.zoom.picture_in_picture);
    SelectCorner(dynamic_cast<wxChoice*>(control(kCorner)), tracking.zoom.corner);
    SetCheck(kTrackingLine, tracking.zoom.tracking_line);
    SetCheck(kWideScreen, tracking.wide_screen);
    SetCheck(kVideoMute, tracking.video_mute);
    for (int id : kManualControls)
        EnableControl(id, tracking.mode == 1);
    for (int id : kAutoControls)
        EnableControl(id, tracking.mode == 2);
    if (tracking.mode == 1) {
        EnableControl(kZoomIn, tracking.zoom_in_accepted);
        EnableControl(kZoomOut, tracking.zoom_out_accepted);
    } else if (tracking.mode == 2) {
        EnableControl(kCorner, tracking.zoom.picture_in_picture);
        EnableControl(kTrackingLine, tracking.zoom.picture_in_picture);
    }
}

void Page::SendTrackingCode(KMEffectCode code) {
    tracking.code = code;
    set(KMPROP_EFFECT, int32_t(code));
    State().current_code = code;
    RefreshSheet(false);
}

void Page::FaceTrackingCommand(int id) {
    switch (id) {
    case kNormal:
        SendTrackingCode(kFaceNormal);
        break;
    case kManual:
        SendTrackingCode(kManualZoom);
        break;
    case kAuto:
        SendTrackingCode(ComposeAutoZoomCode(tracking.zoom));
        break;
    case kPictureInPicture:
        tracking.zoom.picture_in_picture = !tracking.zoom.picture_in_picture;
        SendTrackingCode(ComposeAutoZoomCode(tracking.zoom));
        break;
    case kTrackingLine:
        tracking.zoom.tracking_line = !tracking.zoom.tracking_line;
        SendTrackingCode(ComposeAutoZoomCode(tracking.zoom));
        return;
    case kLeft:
    case kRight:
    case kUp:
    case kDown:
    case kCenter: {
        tracking.zoom_in_accepted = tracking.zoom_out_accepted = true;
        const int32_t direction = id == kLeft    ? 1
                                  : id == kRight ? 2
                                  : id == kUp    ? 3
                                  : id == kDown  ? 4
                                                 : 0;
        set(KMPROP_PAN_TILT_STEP, 10, direction);
        break;
    }
    case kZoomIn:
    case kZoomOut: {
        tracking.zoom_in_accepted = tracking.zoom_out_accepted = true;
        const int32_t level = tracking.zoom_level + (id == kZoomIn ? 1 : -1);
        const bool done = set(KMPROP_ZOOM_LEVEL, level) == 1;
        State().current_code = kManualZoom;
        RefreshSheet(false);
        (id == kZoomIn ? tracking.zoom_in_accepted : tracking.zoom_out_accepted) = done;
        if (done)
            tracking.zoom_level = level;
        break;
    }
    case kWideScreen:
        tracking.wide_screen = !tracking.wide_screen;
        set(KMPROP_WIDE_SCREEN, tracking.wide_screen);
        break;
    case kVideoMute:
        tracking.video_mute = !tracking.video_mute;
        set(KMPROP_VIDEO_MUTE, tracking.video_mute);
        break;
    case kSaveImage:
        set(KMPROP_SAVE_IMAGE, 0);
        break;
    case kCorner: {
        const std::optional<int32_t> corner =
            SelectedCorner(dynamic_cast<wxChoice*>(control(kCorner)));
        if (!corner)
            return;
        tracking.zoom.corner = *corner;
        SendTrackingCode(ComposeAutoZoomCode(tracking.zoom));
        break;
    }
    default:
        return;
    }
    Refresh();
}

void Page::OnSpin(int id, int step) {
    if (kind_ != PageKind::FaceTracking || id != kSpeedSpin)
        return;
    tracking.zoom.speed = SteppedAutoZoomSpeed(tracking.zoom.speed, step);
    if (step != 0) {
        // Shown without a change notification: the field's own handler would send again.
        SetControlText(kSpeedField, std::to_wstring(tracking.zoom.speed));
        SendTrackingCode(ComposeAutoZoomCode(tracking.zoom));
    }
    Refresh();
}

void Page::OnFieldChanged(int id) {
    if (kind_ != PageKind::FaceTracking || id != kSpeedField)
        return;
    const std::wstring text = ControlText(kSpeedField);
    wchar_t* end = nullptr;
    const long speed = std::wcstol(text.c_str(), &end, 10);
    if (end == text.c_str() || speed < 1 || speed > 5 || speed == tracking.zoom.speed)
        return;
    tracking.zoom.speed = int32_t(speed);
    SendTrackingCode(ComposeAutoZoomCode(tracking.zoom));
}

} // namespace tarvex
