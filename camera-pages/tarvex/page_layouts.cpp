// The module's dialogs, in pixels of a 96-dpi screen.
#include "tarvex_pages.h"

namespace tarvex {

namespace {

using K = PageControlKind;

constexpr PageControl kColorControls[] = {
    {-1, K::GroupBox, 6, 4, 368, 226, L""},
    {-1, K::Label, 14, 22, 90, 20, L"Brightness"},
    {1008, K::Slider, 104, 18, 200, 28, L""},
    {1009, K::NumberField, 310, 20, 50, 24, L""},
    {-1, K::Label, 14, 56, 90, 20, L"Contrast"},
    {1010, K::Slider, 104, 52, 200, 28, L""},
    {1011, K::NumberField, 310, 54, 50, 24, L""},
    {-1, K::Label, 14, 90, 90, 20, L"Gamma"},
    {1026, K::Slider, 104, 86, 200, 28, L""},
    {1027, K::NumberField, 310, 88, 50, 24, L""},
    {-1, K::Label, 14, 124, 90, 20, L"Saturation"},
    {1014, K::Slider, 104, 120, 200, 28, L""},
    {1015, K::NumberField, 310, 122, 50, 24, L""},
    {1070, K::Label, 14, 158, 90, 20, L"Hue", false, true},
    {1012, K::Slider, 104, 154, 200, 28, L"", false, true},
    {1013, K::NumberField, 310, 156, 50, 24, L"", false, true},
    {-1, K::Label, 14, 192, 90, 20, L"Sharpness"},
    {1024, K::Slider, 104, 188, 200, 28, L""},
    {1025, K::NumberField, 310, 190, 50, 24, L""},
    {-1, K::GroupBox, 6, 236, 368, 50, L"USB camera"},
    {1034, K::Icon, 14, 254, 24, 24, L""},
    {1039, K::Label, 46, 258, 300, 20, L"Camera is working properly."},
    {1018, K::PushButton, 6, 294, 90, 30, L"Default"},
    {1040, K::PushButton, 102, 294, 90, 30, L"Load"},
    {1041, K::PushButton, 198, 294, 90, 30, L"Save As"},
    {1042, K::PushButton, 294, 294, 80, 30, L"System Info", false, true},
};

constexpr PageControl kCameraControls[] = {
    {-1, K::GroupBox, 6, 4, 368, 112, L"Color"},
    {1042, K::CheckBox, 14, 20, 80, 22, L"Auto"},
    {-1, K::Label, 14, 46, 60, 20, L"Cyan"},
    {1039, K::Slider, 80, 42, 220, 24, L""},
    {-1, K::Label, 306, 46, 60, 20, L"Red"},
    {-1, K::Label, 14, 68, 60, 20, L"Magenta"},
    {1011, K::Slider, 80, 64, 220, 24, L""},
    {-1, K::Label, 306, 68, 60, 20, L"Green"},
    {-1, K::Label, 14, 90, 60, 20, L"Yellow"},
    {1012, K::Slider, 80, 86, 220, 24, L""},
    {-1, K::Label, 306, 90, 60, 20, L"Blue"},
    {-1, K::GroupBox, 6, 120, 180, 64, L"Exposure"},
    {1043, K::CheckBox, 14, 136, 80, 22, L"Auto"},
    {1013, K::Slider, 14, 158, 166, 24, L""},
    {1060, K::Label, 14, 186, 40, 16, L"Fast", false, true},
    {1061, K::Label, 140, 186, 40, 16, L"Slow", false, true},
    {1062, K::Label, 60, 186, 60, 16, L"Shutter", false, true},
    {1051, K::CheckBox, 100, 136, 80, 22, L"Auto", false, true},
    {-1, K::GroupBox, 194, 120, 180, 64, L"Focus"},
    {1056, K::PushButton, 202, 134, 60, 24, L"Auto"},
    {1052, K::CheckBox, 270, 136, 80, 22, L"Auto", false, true},
    {1014, K::Slider, 202, 158, 166, 24, L""},
    {-1, K::GroupBox, 6, 204, 180, 52, L"Mirror"},
    {1044, K::CheckBox, 14, 222, 80, 22, L"horizontal"},
    {1045, K::CheckBox, 96, 222, 80, 22, L"Vertical"},
    {-1, K::GroupBox, 194, 204, 180, 52, L"Flickness"},
    {1048, K::RadioButton, 200, 222, 64, 22, L"Outdoor", true},
    {1049, K::RadioButton, 264, 222, 54, 22, L"50Hz"},
    {1050, K::RadioButton, 318, 222, 54, 22, L"60Hz"},
    {-1, K::GroupBox, 6, 260, 180, 52, L"Camera status LED"},
    {1053, K::RadioButton, 14, 278, 50, 22, L"On", true},
    {1054, K::RadioButton, 66, 278, 60, 22, L"Flash"},
    {1055, K::RadioButton, 128, 278, 50, 22, L"Off"},
    {-1, K::GroupBox, 194, 260, 180, 52, L"USB bandwidth"},
    {1022, K::DropList, 202, 276, 160, 28, L""},
    {1063, K::GroupBox, 6, 312, 180, 30, L"Quality", false, true},
    {1046, K::RadioButton, 14, 316, 70, 22, L"Normal", true, true},
    {1047, K::RadioButton, 90, 316, 70, 22, L"Fine", false, true},
    {1018, K::PushButton, 6, 318, 90, 30, L"Default"},
    {1040, K::PushButton, 102, 318, 90, 30, L"Load"},
    {1041, K::PushButton, 198, 318, 90, 30, L"Save As"},
};

constexpr PageControl kFeatureControls[] = {
    {1010, K::RadioButton, 10, 6, 110, 22, L"Normal", true},
    {1011, K::RadioButton, 10, 6, 110, 22, L"Relief", false, true},
    {1012, K::RadioButton, 10, 6, 110, 22, L"Negative", false, true},
    {1013, K::RadioButton, 10, 6, 110, 22, L"Sepia", false, true},
    {1014, K::RadioButton, 10, 6, 110, 22, L"BlackWhite", false, true},
    {1015, K::RadioButton, 125, 6, 110, 22, L"RainDrop"},
    {1016, K::RadioButton, 10, 6, 110, 22, L"Block", false, true},
    {1017, K::RadioButton, 240, 6, 110, 22, L"Canvas"},
    {1018, K::RadioButton, 10, 30, 110, 22, L"Dithering"},
    {1019, K::RadioButton, 125, 30, 110, 22, L"Shift"},
    {1020, K::RadioButton, 240, 30, 110, 22, L"Particle"},
    {1021, K::RadioButton, 10, 54, 110, 22, L"Paint"},
    {1022, K::RadioButton, 125, 54, 110, 22, L"GlassTile"},
    {1023, K::RadioButton, 240, 54, 110, 22, L"Mosaic"},
    {1024, K::RadioButton, 10, 78, 110, 22, L"TV"},
    {1025, K::RadioButton, 125, 78, 110, 22, L"Cloud"},
    {1026, K::RadioButton, 10, 6, 110, 22, L"Player", false, true},
    {1027, K::RadioButton, 10, 6, 110, 22, L"Zandrel", false, true},
    {1028, K::RadioButton, 240, 78, 110, 22, L"Angel"},
    {1029, K::RadioButton, 10, 102, 110, 22, L"MagicMirror"},
    {1030, K::RadioButton, 125, 102, 110, 22, L"OrchidPost"},
    {1031, K::RadioButton, 240, 102, 110, 22, L"RedTelescope"},
    {1032, K::RadioButton, 10, 126, 110, 22, L"UserDefine"},
    {1033, K::RadioButton, 10, 6, 110, 22, L"Calendar", false, true},
    {1034, K::RadioButton, 10, 6, 110, 22, L"Azalea", false, true},
    {1035, K::RadioButton, 10, 6, 110, 22, L"CartoonBoy", false, true},
    {1036, K::RadioButton, 10, 6, 110, 22, L"RedPost", false, true},
    {1086, K::PushButton, 10, 160, 110, 28, L"Load Frame"},
    {1077, K::PushButton, 240, 160, 110, 28, L"Demo"},
    {1060, K::CheckBox, 10, 200, 80, 22, L"Zoom", false, true},
    {1061, K::PushButton, 100, 198, 30, 26, L"+", false, true},
    {1009, K::NumberField, 134, 200, 40, 24, L"0", false, true},
    {1063, K::PushButton, 178, 198, 30, 26, L"-", false, true},
};

constexpr PageControl kFaceTrackingControls[] = {
    {1059, K::RadioButton, 10, 6, 220, 22, L"Normal", true},
    {1091, K::RadioButton, 10, 30, 220, 22, L"Manual Zoom"},
    {1090, K::RadioButton, 10, 54, 250, 22, L"Auto Zoom by Face Tracking"},
    {1113, K::GroupBox, 10, 82, 170, 170, L""},
    {1111, K::PushButton, 70, 100, 50, 30, L"U"},
    {1112, K::PushButton, 70, 170, 50, 30, L"D"},
    {1109, K::PushButton, 16, 135, 50, 30, L"L"},
    {1110, K::PushButton, 124, 135, 50, 30, L"R"},
    {1114, K::PushButton, 70, 135, 50, 30, L"C"},
    {1107, K::PushButton, 16, 210, 50, 30, L"+"},
    {1108, K::PushButton, 124, 210, 50, 30, L"-"},
    {1100, K::GroupBox, 190, 82, 180, 80, L""},
    {1101, K::Label, 198, 102, 100, 20, L"Tracking Speed"},
    {1098, K::NumberField, 300, 100, 36, 24, L"1"},
    {1099, K::Spin, 338, 92, 24, 40, L""},
    {1103, K::GroupBox, 190, 166, 180, 90, L""},
    {1093, K::CheckBox, 198, 172, 170, 22, L"Picture In Picture"},
    {1102, K::DropList, 198, 196, 150, 28, L""},
    {1104, K::CheckBox, 198, 228, 170, 22, L"Tracking Line"},
    {1124, K::PushButton, 10, 262, 100, 28, L"SaveImage"},
    {1115, K::CheckBox, 120, 264, 110, 22, L"Wide Screen", false, true},
    {1118, K::CheckBox, 240, 264, 110, 22, L"Video Mute", false, true},
};

constexpr PageControl kFaceEffectControls[] = {
    {1040, K::RadioButton, 20, 10, 160, 22, L"Normal", true},
    {1041, K::RadioButton, 20, 34, 160, 22, L"Face Dectect"},
    {1042, K::RadioButton, 20, 10, 160, 22, L"BackGround Gray", false, true},
    {1043, K::RadioButton, 20, 58, 160, 22, L"BackGround Smooth"},
    {1044, K::RadioButton, 20, 82, 160, 22, L"BackGround Picture"},
    {1045, K::RadioButton, 20, 10, 160, 22, L"Star Face", false, true},
    {1046, K::RadioButton, 20, 106, 160, 22, L"Cartoon Face"},
    {1047, K::RadioButton, 190, 10, 160, 22, L"Animal Face"},
    {1048, K::RadioButton, 190, 34, 160, 22, L"Mosaic"},
    {1049, K::RadioButton, 190, 58, 160, 22, L"Mask"},
    {1050, K::RadioButton, 190, 82, 160, 22, L"Put Glasses"},
    {1051, K::RadioButton, 190, 106, 160, 22, L"Hat"},
};

constexpr PageControl kSystemInfoControls[] = {
    {1051, K::NumberField, 10, 10, 400, 24, L""},  {1052, K::NumberField, 10, 38, 400, 24, L""},
    {1054, K::NumberField, 10, 66, 400, 24, L""},  {1055, K::NumberField, 10, 94, 400, 24, L""},
    {1056, K::NumberField, 10, 122, 400, 24, L""}, {1057, K::NumberField, 10, 150, 400, 24, L""},
    {1, K::PushButton, 330, 182, 80, 28, L"OK"},
};

const PageLayout kLayouts[] = {
    {380, 330, kColorControls},      {380, 352, kCameraControls},
    {360, 230, kFeatureControls},    {380, 296, kFaceTrackingControls},
    {380, 140, kFaceEffectControls},
};
const PageLayout kSystemInfo = {420, 220, kSystemInfoControls};

constexpr CodeButton kFeatureCodes[] = {
    {1010, 0},   {1011, 1},   {1012, 2},   {1013, 3},   {1014, 4},   {1015, 115},
    {1016, 116}, {1017, 117}, {1018, 118}, {1019, 119}, {1020, 120}, {1021, 121},
    {1022, 122}, {1023, 123}, {1024, 124}, {1025, 101}, {1026, 102}, {1027, 104},
    {1028, 105}, {1029, 106}, {1030, 107}, {1031, 108}, {1032, 109},
};

constexpr CodeButton kFaceCodes[] = {
    {1040, 0x10100000}, {1041, 0x10101001}, {1042, 0x10102001}, {1043, 0x10102002},
    {1044, 0x10102003}, {1045, 0x10103001}, {1046, 0x10103002}, {1047, 0x10103003},
    {1048, 0x10104001}, {1049, 0x10104002}, {1050, 0x10105001}, {1051, 0x10108001},
};

} // namespace

const PageLayout& LayoutOf(PageKind kind) {
    return kLayouts[int(kind)];
}

const PageLayout& SystemInfoLayout() {
    return kSystemInfo;
}

bool BuildDialogTemplate(int dialog_id, wxWindow* dialog) {
    if (dialog_id == kSystemInfoDialog) {
        CreatePageControls(dialog, kSystemInfo);
        return true;
    }
    for (int kind = 0; kind < int(std::size(kLayouts)); ++kind)
        if (DescriptionOf(PageKind(kind)).dialog_id == dialog_id) {
            CreatePageControls(dialog, kLayouts[kind]);
            return true;
        }
    return false;
}

std::span<const CodeButton> FeatureCodeButtons() {
    return kFeatureCodes;
}

std::span<const CodeButton> FaceEffectCodeButtons() {
    return kFaceCodes;
}

bool KnownFrameWidth(int32_t width) {
    for (int32_t known : {80, 160, 176, 320, 352, 640, 800, 1024, 1280, 1600})
        if (width == known)
            return true;
    return false;
}

} // namespace tarvex
