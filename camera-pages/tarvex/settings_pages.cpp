// The Color and Camera pages: picture adjustments, colour balance, exposure, focus, mirroring,
// light frequency, status lamp and bandwidth, with their settings files and the Color page's
// choice of which effect tabs stay on the sheet.
#include "tarvex_pages.h"

#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/wx_window.h>

#include <wx/choice.h>
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace tarvex {

namespace {

constexpr int kDefault = 1018, kLoad = 1040, kSaveAs = 1041, kSystemInfo = 1042;

// The Color page's sliders in the order they are read and shown.
struct ColorSlider {
    int slider;
    int field;
    uint32_t property;
    int32_t min, max;
    int32_t ColorValues::*value;
    RgfSettingsRecord::Word word;
};
constexpr ColorSlider kColorSliders[] = {
    {1008, 1009, KMPROP_BRIGHTNESS, 1, 40, &ColorValues::brightness, RgfSettingsRecord::Brightness},
    {1010, 1011, KMPROP_CONTRAST, 1, 40, &ColorValues::contrast, RgfSettingsRecord::Contrast},
    {1026, 1027, KMPROP_GAMMA, 1, 16, &ColorValues::gamma, RgfSettingsRecord::Gamma},
    {1014, 1015, KMPROP_SATURATION, 0, 100, &ColorValues::saturation,
     RgfSettingsRecord::Saturation},
    {1012, 1013, KMPROP_HUE, 0, 36, &ColorValues::hue, RgfSettingsRecord::Hue},
    {1024, 1025, KMPROP_SHARPNESS, 1, 4, &ColorValues::sharpness, RgfSettingsRecord::Sharpness},
};

// A loaded Color file is sent in this order.
constexpr uint32_t kColorLoadOrder[] = {KMPROP_BRIGHTNESS, KMPROP_CONTRAST,   KMPROP_GAMMA,
                                        KMPROP_HUE,        KMPROP_SATURATION, KMPROP_SHARPNESS};

const ColorSlider* color_slider(int id) {
    for (const ColorSlider& s : kColorSliders)
        if (s.slider == id)
            return &s;
    return nullptr;
}
const ColorSlider* color_property(uint32_t property) {
    for (const ColorSlider& s : kColorSliders)
        if (s.property == property)
            return &s;
    return nullptr;
}

// The Camera page's controls.
constexpr int kAutoBalance = 1042, kAutoExposure = 1043, kExposure = 1013, kFocus = 1014;
constexpr int kFocusOnce = 1056, kFocusAuto = 1052, kMirrorH = 1044, kMirrorV = 1045;
constexpr int kBandwidth = 1022;
constexpr int kBalanceSliders[] = {1039, 1011, 1012};
constexpr uint32_t kBalanceProperties[] = {KMPROP_BALANCE_CYAN_RED, KMPROP_BALANCE_MAGENTA_GREEN,
                                           KMPROP_BALANCE_YELLOW_BLUE};
constexpr struct {
    int id;
    int32_t value;
} kFrequencies[] = {{1048, 0}, {1049, 1}, {1050, 2}}, kLamps[] = {{1053, 2}, {1054, 1}, {1055, 0}};
constexpr const wchar_t* kBandwidthTexts[] = {L"Auto",       L"1 (Slowest)", L"2 (Slower)",
                                              L"3 (Slow)",   L"4 (Middle)",  L"5 (Fast)",
                                              L"6 (Faster)", L"7 (Fastest)"};

// Video formats the effect pages can work on.
constexpr int32_t kFormatI420 = 0x30323449;
constexpr int32_t kFormatYUY2 = 0x32595559;
constexpr int32_t kFormatRGB24 = int32_t(0xE436EB7D);

const char* kFilter = "RGF Files (*.rgf)|*.rgf||";
// A settings file whose words do not fit this page's controls: most likely the other page's file.
const char* kWrongFile = "The file does not hold settings for this page.";

// Whether the settings read from a file fit the page that loads them.
bool fits_color_page(const RgfSettingsRecord& r) {
    for (const ColorSlider& s : kColorSliders) {
        const int32_t v = r.words[s.word];
        if (v < s.min || v > s.max)
            return false;
    }
    return true;
}

bool fits_camera_page(const RgfSettingsRecord& r) {
    using W = RgfSettingsRecord;
    auto in = [&](W::Word w, int32_t lo, int32_t hi) {
        return r.words[w] >= lo && r.words[w] <= hi;
    };
    return in(W::AutoExposure, 0, 1) && in(W::AutoBalance, 0, 1) && in(W::CyanRed, 0, 255) &&
           in(W::MagentaGreen, 0, 255) && in(W::YellowBlue, 0, 255) && in(W::Exposure, 100, 2000) &&
           in(W::MirrorHorizontal, 0, 1) && in(W::MirrorVertical, 0, 1) &&
           in(W::LightFrequency, 0, 2) && in(W::UsbBandwidth, 0, 7) && in(W::StatusLamp, 0, 2);
}

std::wstring number(int32_t value) {
    return std::to_wstring(value);
}

void show_box(const std::string& text) {
    ui::MessageBox(text, MB_OK);
}

} // namespace

void Page::ShowColorNumber(int slider, int32_t value) {
    if (const ColorSlider* s = color_slider(slider))
        SetControlText(s->field, number(value));
}

// Color page

void Page::ActivateColor() {
    FilterTabs();
    Refresh();
}

void Page::FilterTabs() {
    wxWindow* page = dialog();
    wxWindow* parent = page->GetParent();
    wxWindow* sheet_window = parent ? parent->GetParent() : nullptr;
    // Where the page does not sit on a property sheet, nothing answers and nothing is removed.
    const HWND sheet = sheet_window ? ui::HandleOf(sheet_window) : nullptr;
    const HWND tabs = reinterpret_cast<HWND>(ui::SendMessage(sheet, ui::PSM_GETTABCONTROL));
    auto remove_tabs = [&](const std::function<bool(const std::string&)>& matches) {
        if (!tabs)
            return;
        for (int i = int(ui::SendMessage(tabs, ui::TCM_GETITEMCOUNT)) - 1; i >= 0; --i) {
            wchar_t text[40] = {};
            ui::TCITEMW item{};
            item.mask = ui::TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 40;
            if (!ui::SendMessage(tabs, ui::TCM_GETITEMW, WPARAM(i),
                                 LPARAM(reinterpret_cast<intptr_t>(&item))))
                continue;
            if (matches(wxString(text).utf8_string()))
                ui::SendMessage(sheet, ui::PSM_REMOVEPAGE, WPARAM(i));
        }
    };
    auto title = [](PageKind kind) {
        const std::string& t = State().title[int(kind)];
        return t.empty() ? std::string(DescriptionOf(kind).title) : t;
    };
    const std::string feature = title(PageKind::Feature);
    const std::string face_effect = title(PageKind::FaceEffect);
    const std::string face_tracking = title(PageKind::FaceTracking);
    auto effect_tab = [&](const std::string& text) {
        return text == feature || text == face_effect || text == face_tracking;
    };

    remove_tabs([&](const std::string& text) {
        return text.find("Proc Amp") != std::string::npos || text == feature;
    });
    // The effect pages work only over the older driver's filter, and only on these formats.
    if (DeviceFilterCheck("usbkm520", false) != 1)
        remove_tabs(effect_tab);
    const int32_t format = get(KMPROP_VIDEO_FORMAT);
    if (format != kFormatI420 && format != kFormatYUY2 && format != kFormatRGB24)
        remove_tabs(effect_tab);
    const int32_t width = get(KMPROP_FRAME_WIDTH);
    if (!KnownFrameWidth(width))
        EnableAllControls(false);
    if (width > 352)
        remove_tabs(
            [&](const std::string& text) { return text == face_effect || text == face_tracking; });
    if (sheet)
        ui::PostMessage(sheet, ui::PSM_RECALCPAGESIZES);
}

void Page::RefreshColor() {
    for (const ColorSlider& s : kColorSliders) {
        const int32_t value = get(s.property);
        color.*s.value = value;
        SetControlText(s.field, number(value));
        SetSlider(s.slider, s.min, s.max, value);
    }
    Translate();
}

// Camera page

void Page::ActivateCamera() {
    if (KnownFrameWidth(get(KMPROP_FRAME_WIDTH))) {
        Refresh();
        return;
    }
    EnableAllControls(false);
}

void Page::RefreshCamera() {
    camera.auto_exposure = get(KMPROP_AUTO_EXPOSURE) != 0;
    SetCheck(kAutoExposure, camera.auto_exposure);
    camera.auto_balance = get(KMPROP_AUTO_BALANCE) != 0;
    SetCheck(kAutoBalance, camera.auto_balance);
    for (int i = 0; i < 3; ++i) {
        camera.balance[i] = get(kBalanceProperties[i]);
        SetSlider(kBalanceSliders[i], 0, 255, camera.auto_balance ? 0 : camera.balance[i]);
        EnableControl(kBalanceSliders[i], !camera.auto_balance);
    }
    camera.exposure = get(KMPROP_EXPOSURE);
    SetSlider(kExposure, 100, 2000, camera.auto_exposure ? 100 : camera.exposure);
    EnableControl(kExposure, !camera.auto_exposure);
    const int32_t focus = get(KMPROP_FOCUS);
    camera.focus_auto = record().Param;
    SetSlider(kFocus, 1, 255, focus);
    EnableControl(kFocus, true);
    camera.mirror_horizontal = get(KMPROP_MIRROR_HORIZONTAL) != 0;
    SetCheck(kMirrorH, camera.mirror_horizontal);
    camera.mirror_vertical = get(KMPROP_MIRROR_VERTICAL) != 0;
    SetCheck(kMirrorV, camera.mirror_vertical);
    camera.status_lamp = get(KMPROP_STATUS_LAMP);
    for (const auto& lamp : kLamps)
        if (lamp.value == camera.status_lamp)
            CheckRadioButton(1053, 1055, lamp.id);
    camera.light_frequency = get(KMPROP_LIGHT_FREQUENCY);
    for (const auto& f : kFrequencies) {
        EnableControl(f.id, true);
        if (f.value == camera.light_frequency)
            CheckRadioButton(1048, 1050, f.id);
    }
    camera.usb_bandwidth = get(KMPROP_USB_BANDWIDTH);
    if (auto* list = dynamic_cast<wxChoice*>(control(kBandwidth))) {
        list->Clear();
        for (size_t i = 0; i < std::size(kBandwidthTexts); ++i)
            list->Append(kBandwidthTexts[i], reinterpret_cast<void*>(intptr_t(i)));
        for (unsigned i = 0; i < list->GetCount(); ++i)
            if (intptr_t(list->GetClientData(i)) == camera.usb_bandwidth)
                list->SetSelection(int(i));
    }
    Translate();
}

void Page::CameraCommand(int id) {
    using namespace std::chrono_literals;
    switch (id) {
    case kAutoBalance:
        camera.auto_balance = !camera.auto_balance;
        if (camera.auto_balance) {
            for (int slider : kBalanceSliders) {
                EnableControl(slider, false);
                SetSliderPosition(slider, 0);
            }
            set(KMPROP_AUTO_BALANCE, 1);
        } else {
            set(KMPROP_AUTO_BALANCE, 0);
            for (int slider : kBalanceSliders)
                EnableControl(slider, true);
            // The camera needs a moment before its balance reads back settled.
            std::this_thread::sleep_for(100ms);
            for (int i = 0; i < 3; ++i)
                camera.balance[i] = get(kBalanceProperties[i]);
            for (int i = 0; i < 3; ++i) {
                SetSliderPosition(kBalanceSliders[i], camera.balance[i]);
                set(kBalanceProperties[i], camera.balance[i]);
            }
        }
        SetCheck(kAutoBalance, camera.auto_balance);
        return;
    case kAutoExposure:
        camera.auto_exposure = !camera.auto_exposure;
        if (camera.auto_exposure) {
            EnableControl(kExposure, false);
            SetSliderPosition(kExposure, 100);
            set(KMPROP_AUTO_EXPOSURE, 1);
        } else {
            set(KMPROP_AUTO_EXPOSURE, 0);
            EnableControl(kExposure, true);
            std::this_thread::sleep_for(100ms);
            camera.exposure = get(KMPROP_EXPOSURE);
            SetSliderPosition(kExposure, camera.exposure);
            set(KMPROP_EXPOSURE, camera.exposure);
        }
        SetCheck(kAutoExposure, camera.auto_exposure);
        return;
    case kMirrorH:
        camera.mirror_horizontal = !camera.mirror_horizontal;
        SetCheck(kMirrorH, camera.mirror_horizontal);
        set(KMPROP_MIRROR_HORIZONTAL, camera.mirror_horizontal);
        return;
    case kMirrorV:
        camera.mirror_vertical = !camera.mirror_vertical;
        SetCheck(kMirrorV, camera.mirror_vertical);
        set(KMPROP_MIRROR_VERTICAL, camera.mirror_vertical);
        return;
    case kBandwidth:
        if (auto* list = dynamic_cast<wxChoice*>(control(kBandwidth))) {
            const int at = list->GetSelection();
            if (at == wxNOT_FOUND)
                return;
            camera.usb_bandwidth = int32_t(intptr_t(list->GetClientData(unsigned(at))));
            set(KMPROP_USB_BANDWIDTH, camera.usb_bandwidth);
        }
        return;
    case kFocusOnce:
        set(KMPROP_FOCUS, SliderPosition(kFocus), 1);
        return;
    case kFocusAuto:
        camera.focus_auto = camera.focus_auto ? 0 : 1;
        SetCheck(kFocusAuto, camera.focus_auto != 0);
        EnableControl(kFocus, camera.focus_auto == 0);
        if (camera.focus_auto)
            SetSliderPosition(kFocus, 1);
        set(KMPROP_FOCUS, SliderPosition(kFocus), camera.focus_auto);
        return;
    default:
        break;
    }
    for (const auto& f : kFrequencies)
        if (f.id == id) {
            camera.light_frequency = f.value;
            set(KMPROP_LIGHT_FREQUENCY, f.value);
        }
    for (const auto& lamp : kLamps)
        if (lamp.id == id) {
            camera.status_lamp = lamp.value;
            set(KMPROP_STATUS_LAMP, lamp.value);
        }
}

void Page::OnSlider(int id, SliderMove move, int) {
    // A drag is sent once, where it ends; a key or a click beside the thumb once, where it
    // moved the thumb to.
    if (move == SliderMove::Track || move == SliderMove::Changed)
        return;
    const int32_t position = SliderPosition(id);
    if (kind_ == PageKind::Color) {
        if (const ColorSlider* s = color_slider(id)) {
            color.*s->value = position;
            set(s->property, position);
            ShowColorNumber(id, position);
        }
        return;
    }
    if (kind_ != PageKind::Camera)
        return;
    for (int i = 0; i < 3; ++i)
        if (id == kBalanceSliders[i]) {
            camera.balance[i] = position;
            set(kBalanceProperties[i], position);
        }
    if (id == kExposure) {
        camera.exposure = position;
        set(KMPROP_EXPOSURE, position);
    } else if (id == kFocus) {
        set(KMPROP_FOCUS, position, 0);
    }
}

// Both pages

void Page::SettingsCommand(int id) {
    switch (id) {
    case kDefault:
        RestoreDefaults();
        return;
    case kLoad:
        LoadSettings();
        return;
    case kSaveAs:
        SaveSettings();
        return;
    case kSystemInfo:
        if (kind_ == PageKind::Color) {
            ShowSystemInfo(dialog());
            return;
        }
        break;
    default:
        break;
    }
    if (kind_ == PageKind::Camera)
        CameraCommand(id);
}

void Page::RestoreDefaults() {
    record_.Operation = kKMControlRestoreDefaults;
    record_.Status = 0;
    send();
    RefreshSheet();
    Refresh();
}

void Page::LoadSettings() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.filter = kFilter;
    const ui::FileDialogResult chosen = ui::ShowFileDialog(request);
    if (!chosen.ok || chosen.paths.empty())
        return;
    RgfSettingsRecord loaded = file_record;
    if (const RgfResult result = LoadRgfSettings(chosen.paths.front(), loaded);
        result != RgfResult::Ok) {
        show_box(RgfMessage(result));
        return;
    }
    using W = RgfSettingsRecord;
    const int32_t* w = loaded.words;
    if (kind_ == PageKind::Color) {
        if (!fits_color_page(loaded)) {
            show_box(kWrongFile);
            return;
        }
        file_record = loaded;
        for (uint32_t property : kColorLoadOrder) {
            const ColorSlider* s = color_property(property);
            color.*s->value = w[s->word];
            set(property, w[s->word]);
            ShowColorNumber(s->slider, w[s->word]);
        }
    } else {
        if (!fits_camera_page(loaded)) {
            show_box(kWrongFile);
            return;
        }
        file_record = loaded;
        camera.light_frequency = w[W::LightFrequency];
        camera.auto_exposure = w[W::AutoExposure] != 0;
        camera.auto_balance = w[W::AutoBalance] != 0;
        camera.exposure = w[W::Exposure];
        camera.mirror_horizontal = w[W::MirrorHorizontal] != 0;
        camera.mirror_vertical = w[W::MirrorVertical] != 0;
        camera.status_lamp = w[W::StatusLamp];
        camera.usb_bandwidth = w[W::UsbBandwidth];
        set(KMPROP_LIGHT_FREQUENCY, w[W::LightFrequency]);
        set(KMPROP_AUTO_EXPOSURE, w[W::AutoExposure]);
        set(KMPROP_AUTO_BALANCE, w[W::AutoBalance]);
        if (w[W::AutoBalance] == 0) {
            const W::Word words[] = {W::CyanRed, W::MagentaGreen, W::YellowBlue};
            for (int i = 0; i < 3; ++i) {
                camera.balance[i] = w[words[i]];
                set(kBalanceProperties[i], w[words[i]]);
            }
        }
        set(KMPROP_EXPOSURE, w[W::Exposure]);
        set(KMPROP_MIRROR_HORIZONTAL, w[W::MirrorHorizontal]);
        set(KMPROP_MIRROR_VERTICAL, w[W::MirrorVertical]);
        set(KMPROP_STATUS_LAMP, w[W::StatusLamp]);
    }
    RefreshSheet();
}

void Page::SaveSettings() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.filter = kFilter;
    request.default_ext = "rgf";
    request.file_name = kind_ == PageKind::Color ? "CustomCol.rgf" : "CustomCam.rgf";
    const ui::FileDialogResult chosen = ui::ShowFileDialog(request);
    if (!chosen.ok || chosen.paths.empty())
        return;
    using W = RgfSettingsRecord;
    RgfSettingsRecord out = file_record;
    if (kind_ == PageKind::Color) {
        for (const ColorSlider& s : kColorSliders)
            out.words[s.word] = color.*s.value;
    } else {
        out.words[W::AutoExposure] = camera.auto_exposure;
        out.words[W::AutoBalance] = camera.auto_balance;
        out.words[W::CyanRed] = camera.balance[0];
        out.words[W::MagentaGreen] = camera.balance[1];
        out.words[W::YellowBlue] = camera.balance[2];
        out.words[W::CameraReserved] = 0;
        out.words[W::Exposure] = camera.exposure;
        out.words[W::MirrorHorizontal] = camera.mirror_horizontal;
        out.words[W::MirrorVertical] = camera.mirror_vertical;
        out.words[W::LightFrequency] = camera.light_frequency;
        out.words[W::UsbBandwidth] = camera.usb_bandwidth;
        out.words[W::StatusLamp] = camera.status_lamp;
    }
    const std::string path = ui::WithDefaultExtension(chosen.paths.front(), request.default_ext);
    if (const RgfResult result = SaveRgfSettings(path, out); result != RgfResult::Ok)
        show_box(RgfMessage(result));
}

} // namespace tarvex
