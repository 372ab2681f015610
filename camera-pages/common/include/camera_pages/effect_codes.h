// The code space of the camera's effect property: special image effects, photo frames, face
// functions and the zoom and face-tracking modes, with the lists each page module offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

using KMEffectCode = uint32_t;

inline constexpr KMEffectCode kEffectNone = 0;
inline constexpr KMEffectCode kFaceNormal = 0x10100000;
inline constexpr KMEffectCode kManualZoom = 0x10107001;
inline constexpr KMEffectCode kAutoZoomBase = 0x10106000;
inline constexpr KMEffectCode kAutoZoomLast = 0x10106FFF;
inline constexpr KMEffectCode kUserFrame = 109;

enum class EffectClass : int32_t {
    None = 0,
    SpecialOrFrame = 1,
    ManualZoom = 2,
    AutoZoom = 3,
    FaceEffect = 4,
    Other = 5,
};

EffectClass ClassifyEffect(KMEffectCode code);

// Corners of the inset picture as the pages number them.
enum AutoZoomCorner : int32_t {
    kCornerUpperLeft = 1,
    kCornerUpperRight = 2,
    kCornerLowerLeft = 3,
    kCornerLowerRight = 4,
};

// What a page remembers of automatic zoom.
struct AutoZoomSettings {
    int32_t speed = 1; // 1 to 5
    bool picture_in_picture = true;
    int32_t corner = kCornerLowerRight; // 1 to 4
    bool tracking_line = true;
};

KMEffectCode ComposeAutoZoomCode(const AutoZoomSettings& settings);
// Takes speed and picture-in-picture from the code; corner and tracking line only when the
// code has picture-in-picture, else the settings keep what they remembered.
void DecomposeAutoZoomCode(KMEffectCode code, AutoZoomSettings& settings);
// The speed after a press of the speed spin: its upper arrow (a step below 0) speeds up to 5, its
// lower one slows down to 1.
int32_t SteppedAutoZoomSpeed(int32_t speed, int step);

enum class EffectLayer : int32_t { Main = 0, Special = 3 };

// One radio button of a page and the code it stands for.
struct EffectButton {
    EffectLayer layer;
    KMEffectCode code;
    const char* text;
    bool hidden;
};

// The newer module: special effects, frames, face effects, then the pan/tilt modes (the
// automatic-zoom entry stands at the base of its range: its code is composed).
std::span<const EffectButton> TarvpageEffectButtons();
// The older module's Feature page (effects and frames on one layer) and Face Effect page.
std::span<const EffectButton> TarvexFeatureButtons();
std::span<const EffectButton> TarvexFaceEffectButtons();

// The button of a code in a list, or null.
const EffectButton* FindEffectButton(std::span<const EffectButton> list, EffectLayer layer,
                                     KMEffectCode code);

// A radio button of a page by its control id, and the code it stands for.
struct CodeButton {
    int id;
    KMEffectCode code;
};
// The button with that id, or null.
const CodeButton* FindCodeButton(std::span<const CodeButton> list, int id);
// The id of the first button of that code, or `otherwise`.
int CodeButtonId(std::span<const CodeButton> list, KMEffectCode code, int otherwise = 0);

// The inset picture's corners as the pan/tilt pages list them, in this order.
struct CornerText {
    const wchar_t* text;
    int32_t value;
};
std::span<const CornerText> AutoZoomCorners();
