#include <camera_pages/effect_codes.h>

#include <algorithm>

namespace {

constexpr EffectLayer S = EffectLayer::Special;
constexpr EffectLayer M = EffectLayer::Main;

constexpr EffectButton kTarvpage[] = {
    {S, 1, "Relief", false},
    {S, 2, "Negative", false},
    {S, 3, "Sepia", false},
    {S, 4, "Monochrome", false},
    {S, 117, "Canvas", false},
    {S, 119, "Shift", false},
    {S, 120, "Particle", false},
    {S, 124, "TV", false},
    {S, 301, "Sketch", false},
    {S, 302, "Special Color", true},
    {S, 303, "Binary", true},
    {M, 101, "Cloud", false},
    {M, 102, "Player", false},
    {M, 103, "Azalea", false},
    {M, 104, "Zandrel", false},
    {M, 105, "Angel", false},
    {M, 106, "MagicMirror", false},
    {M, 107, "OrchidPost", false},
    {M, 108, "RedTelescope", false},
    {M, 109, "UserDefine", false},
    {M, 0x10100000, "Normal", false},
    {M, 0x10101001, "Face Detect", false},
    {M, 0x10102002, "Background Smooth", false},
    {M, 0x10102003, "Background Picture", false},
    {M, 0x10103002, "Cartoon Face", false},
    {M, 0x10103003, "Animal Face", false},
    {M, 0x10104001, "Mosaic", false},
    {M, 0x10104002, "Mask", false},
    {M, 0x10105001, "Put Glasses", false},
    {M, 0x10108001, "Hat", false},
    {M, 0x10100000, "Normal", false},
    {M, 0x10107001, "Manual Zoom", false},
    {M, kAutoZoomBase, "Auto Zoom by Face Tracking", false}, // composed from the page
};

constexpr EffectButton kTarvexFeature[] = {
    {M, 0, "Normal", false},         {M, 1, "Relief", true},         {M, 2, "Negative", true},
    {M, 3, "Sepia", true},           {M, 4, "BlackWhite", true},     {M, 115, "RainDrop", false},
    {M, 116, "Block", true},         {M, 117, "Canvas", false},      {M, 118, "Dithering", false},
    {M, 119, "Shift", false},        {M, 120, "Particle", false},    {M, 121, "Paint", false},
    {M, 122, "GlassTile", false},    {M, 123, "Mosaic", false},      {M, 124, "TV", false},
    {M, 101, "Cloud", false},        {M, 102, "Player", true},       {M, 104, "Zandrel", true},
    {M, 105, "Angel", false},        {M, 106, "MagicMirror", false}, {M, 107, "OrchidPost", false},
    {M, 108, "RedTelescope", false}, {M, 109, "UserDefine", false},
};

constexpr EffectButton kTarvexFaceEffect[] = {
    {M, 0x10100000, "Normal", false},
    {M, 0x10101001, "Face Dectect", false},
    {M, 0x10102001, "BackGround Gray", true},
    {M, 0x10102002, "BackGround Smooth", false},
    {M, 0x10102003, "BackGround Picture", false},
    {M, 0x10103001, "Star Face", true},
    {M, 0x10103002, "Cartoon Face", false},
    {M, 0x10103003, "Animal Face", false},
    {M, 0x10104001, "Mosaic", false},
    {M, 0x10104002, "Mask", false},
    {M, 0x10105001, "Put Glasses", false},
    {M, 0x10108001, "Hat", false},
};

} // namespace

EffectClass ClassifyEffect(KMEffectCode code) {
    if (code == kEffectNone || code == kFaceNormal)
        return EffectClass::None;
    if (code < 0x10000000)
        return EffectClass::SpecialOrFrame;
    if (code == kManualZoom)
        return EffectClass::ManualZoom;
    if (code >= kAutoZoomBase && code <= kAutoZoomLast)
        return EffectClass::AutoZoom;
    if ((code >> 28) == 1)
        return EffectClass::FaceEffect;
    return EffectClass::Other;
}

KMEffectCode ComposeAutoZoomCode(const AutoZoomSettings& s) {
    KMEffectCode code = kAutoZoomBase + (KMEffectCode(s.speed) & 0x7);
    if (s.picture_in_picture) {
        code += 0x40;
        code &= ~KMEffectCode(0x38);
        // Lower right (4) travels as 0.
        code += (s.tracking_line ? 0x20 : 0) + (KMEffectCode(s.corner) % 4) * 8;
    }
    return code;
}

void DecomposeAutoZoomCode(KMEffectCode code, AutoZoomSettings& s) {
    s.picture_in_picture = (code & 0x40) != 0;
    s.speed = int32_t(code & 0x7);
    if (!s.picture_in_picture)
        return;
    const int32_t corner = int32_t((code >> 3) & 0x3);
    s.corner = corner == 0 ? kCornerLowerRight : corner;
    s.tracking_line = (code & 0x20) != 0;
}

int32_t SteppedAutoZoomSpeed(int32_t speed, int step) {
    if (step < 0)
        return std::min(speed + 1, 5);
    if (step > 0)
        return std::max(speed - 1, 1);
    return speed;
}

std::span<const EffectButton> TarvpageEffectButtons() {
    return kTarvpage;
}
std::span<const EffectButton> TarvexFeatureButtons() {
    return kTarvexFeature;
}
std::span<const EffectButton> TarvexFaceEffectButtons() {
    return kTarvexFaceEffect;
}

const EffectButton* FindEffectButton(std::span<const EffectButton> list, EffectLayer layer,
                                     KMEffectCode code) {
    for (const EffectButton& b : list)
        if (b.layer == layer && b.code == code)
            return &b;
    return nullptr;
}

const CodeButton* FindCodeButton(std::span<const CodeButton> list, int id) {
    for (const CodeButton& b : list)
        if (b.id == id)
            return &b;
    return nullptr;
}

int CodeButtonId(std::span<const CodeButton> list, KMEffectCode code, int otherwise) {
    for (const CodeButton& b : list)
        if (b.code == code)
            return b.id;
    return otherwise;
}

std::span<const CornerText> AutoZoomCorners() {
    static constexpr CornerText kCorners[] = {
        {L"Upper left", kCornerUpperLeft},
        {L"Upper right", kCornerUpperRight},
        {L"Lower left", kCornerLowerLeft},
        {L"Lower right", kCornerLowerRight},
    };
    return kCorners;
}
