// The three dialogs of the module, in dialog pixels of a 96-dpi screen.
#include "tarvpage_pages.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

namespace tarvpage {

namespace {

using K = PageControlKind;

constexpr PageControl kFeatureControls[] = {
    {1024, K::CheckBox, 10, 6, 200, 22, L"Enable Special Effect"},
    {1003, K::RadioButton, 20, 30, 110, 22, L"Monochrome", true},
    {1004, K::RadioButton, 135, 30, 110, 22, L"Negative"},
    {1005, K::RadioButton, 250, 30, 110, 22, L"Special Color"},
    {1006, K::RadioButton, 20, 54, 110, 22, L"Sketch"},
    {1007, K::RadioButton, 135, 54, 110, 22, L"TV"},
    {1008, K::RadioButton, 250, 54, 110, 22, L"Relief"},
    {1009, K::RadioButton, 20, 78, 110, 22, L"Canvas"},
    {1010, K::RadioButton, 135, 78, 110, 22, L"Binary"},
    {1011, K::RadioButton, 250, 78, 110, 22, L"Shift"},
    {1012, K::RadioButton, 20, 102, 110, 22, L"Particle"},
    {1013, K::RadioButton, 135, 102, 110, 22, L"Sepia"},
    {1014, K::CheckBox, 10, 134, 200, 22, L"Enable Photo Frame"},
    {1015, K::RadioButton, 20, 158, 110, 22, L"Cloud", true},
    {1016, K::RadioButton, 135, 158, 110, 22, L"Angel"},
    {1017, K::RadioButton, 250, 158, 110, 22, L"MagicMirror"},
    {1018, K::RadioButton, 20, 182, 110, 22, L"OrchidPost"},
    {1019, K::RadioButton, 135, 182, 110, 22, L"RedTelescope"},
    {1020, K::RadioButton, 250, 182, 110, 22, L"Player"},
    {1021, K::RadioButton, 20, 206, 110, 22, L"Azalea"},
    {1022, K::RadioButton, 135, 206, 110, 22, L"Zandrel"},
    {1023, K::RadioButton, 250, 206, 110, 22, L"UserDefine"},
    {1064, K::PushButton, 20, 240, 110, 28, L"Load Frame"},
    {1065, K::PushButton, 250, 240, 110, 28, L"Demo"},
};

constexpr PageControl kPanTiltControls[] = {
    {1025, K::RadioButton, 10, 6, 220, 22, L"Normal", true},
    {1026, K::RadioButton, 10, 30, 220, 22, L"Manual Zoom"},
    {1027, K::RadioButton, 10, 54, 250, 22, L"Auto Zoom by Face Tracking"},
    {1062, K::GroupBox, 10, 82, 170, 170, L""},
    {1029, K::PushButton, 70, 100, 50, 30, L"Up"},
    {1030, K::PushButton, 70, 170, 50, 30, L"Down"},
    {1031, K::PushButton, 16, 135, 50, 30, L"Left"},
    {1032, K::PushButton, 124, 135, 50, 30, L"Right"},
    {1033, K::PushButton, 70, 135, 50, 30, L"Center"},
    {1034, K::PushButton, 16, 210, 50, 30, L"+"},
    {1035, K::PushButton, 124, 210, 50, 30, L"-"},
    {1063, K::GroupBox, 190, 82, 180, 170, L""},
    {1060, K::Label, 198, 102, 100, 20, L"Tracking Speed"},
    {1036, K::NumberField, 300, 100, 36, 24, L"1"},
    {1037, K::Spin, 338, 92, 24, 40, L""},
    {1038, K::CheckBox, 198, 132, 170, 22, L"Picture In Picture"},
    {1039, K::DropList, 198, 160, 150, 28, L""},
    {1040, K::CheckBox, 198, 196, 170, 22, L"Tracking Line"},
};

constexpr PageControl kFaceEffectControls[] = {
    {1050, K::RadioButton, 20, 10, 160, 22, L"Normal", true},
    {1051, K::RadioButton, 20, 34, 160, 22, L"Face Detect"},
    {1052, K::RadioButton, 20, 58, 160, 22, L"Background Smooth"},
    {1053, K::RadioButton, 20, 82, 160, 22, L"Background Picture"},
    {1054, K::RadioButton, 20, 106, 160, 22, L"Cartoon Face"},
    {1055, K::RadioButton, 190, 10, 160, 22, L"Animal Face"},
    {1056, K::RadioButton, 190, 34, 160, 22, L"Mosaic"},
    {1057, K::RadioButton, 190, 58, 160, 22, L"Mask"},
    {1058, K::RadioButton, 190, 82, 160, 22, L"Put Glasses"},
    {1059, K::RadioButton, 190, 106, 160, 22, L"Hat"},
    {1061, K::CheckBox, 20, 140, 160, 22, L"Enable"},
};

const PageLayout kLayouts[] = {
    {380, 280, kFeatureControls},
    {380, 260, kPanTiltControls},
    {380, 180, kFaceEffectControls},
};

constexpr CodeButton kSpecial[] = {
    {1003, 4},   {1004, 2},   {1005, 302}, {1006, 301}, {1007, 124}, {1008, 1},
    {1009, 117}, {1010, 303}, {1011, 119}, {1012, 120}, {1013, 3},
};
constexpr CodeButton kFrames[] = {
    {1015, 101}, {1016, 105}, {1017, 106}, {1018, 107}, {1019, 108},
    {1020, 102}, {1021, 103}, {1022, 104}, {1023, 109},
};
constexpr CodeButton kFaceEffects[] = {
    {1050, 0x10100000}, {1051, 0x10101001}, {1052, 0x10102002}, {1053, 0x10102003},
    {1054, 0x10103002}, {1055, 0x10103003}, {1056, 0x10104001}, {1057, 0x10104002},
    {1058, 0x10105001}, {1059, 0x10108001},
};

} // namespace

const PageLayout& LayoutOf(PageKind kind) {
    return kLayouts[int(kind)];
}

std::span<const CodeButton> SpecialEffectButtons() {
    return kSpecial;
}
std::span<const CodeButton> FrameButtons() {
    return kFrames;
}
std::span<const CodeButton> FaceEffectButtons() {
    return kFaceEffects;
}

wxBitmap ModuleIcon(int id) {
    constexpr int kSize = 16;
    wxBitmap icon(kSize, kSize, 24);
    wxMemoryDC dc(icon);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    const wxPoint up[] = {{8, 3}, {13, 11}, {3, 11}};
    const wxPoint down[] = {{3, 5}, {13, 5}, {8, 13}};
    const wxPoint left[] = {{3, 8}, {11, 3}, {11, 13}};
    const wxPoint right[] = {{5, 3}, {13, 8}, {5, 13}};
    switch (id) {
    case 104:
        dc.DrawPolygon(3, left);
        break;
    case 105:
        dc.DrawPolygon(3, right);
        break;
    case 106:
        dc.DrawPolygon(3, up);
        break;
    case 107:
        dc.DrawPolygon(3, down);
        break;
    case 108:
        dc.DrawCircle(8, 8, 4);
        break;
    case 109:
        dc.DrawRectangle(7, 3, 3, 11);
        [[fallthrough]];
    case 110:
        dc.DrawRectangle(3, 7, 11, 3);
        break;
    default:
        dc.SelectObject(wxNullBitmap);
        return wxNullBitmap;
    }
    dc.SelectObject(wxNullBitmap);
    return icon;
}

} // namespace tarvpage
