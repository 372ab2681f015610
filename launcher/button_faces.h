// The rules of the launcher's skinned button without its window: which face shows in which
// state, the toggle mode, and the region of a face's pixels that are not the key colour.
#pragma once

#include <platform/ui/dib.h>

#include <array>
#include <vector>

namespace launcher {

enum class ButtonFace { Normal = 0, Pressed = 1, Hover = 2, Disabled = 3 };

struct ButtonDrawState {
    bool selected = false; // held down with the mouse over it
    bool hovering = false;
    bool disabled = false;
};

class ButtonFaceRules {
public:
    // Which faces the button holds, by ButtonFace.
    std::array<bool, 4> present{};
    bool toggle_mode = false;
    bool checked = false;
    bool hold_checked = false;

    // The face a button drawn from separate faces shows. A face the button lacks leaves the
    // normal face.
    ButtonFace Choose(const ButtonDrawState& state) const;
    // A press (the button becomes selected): in toggle mode the checked state flips, unless it
    // is held by SetChecked.
    void Press();
    void SetChecked(bool on) { checked = hold_checked = on; }
};

// The x offset of the face in a three-face picture (normal, pressed, hover side by side).
int ThreeFaceOffset(const ButtonDrawState& state, int face_width);

// The pixels of the first of `faces` side-by-side faces that differ from the key, as one-pixel
// high runs, from the bottom row to the top row (y counted from the top).
std::vector<RECT> RegionFromBitmap(const ui::Dib& bitmap, COLORREF key, int faces = 1);

} // namespace launcher
