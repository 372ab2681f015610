// What a skinned button shows, apart from any window: which of its state bitmaps, which frame
// of a three-frame strip, and the shape its bitmap cuts.
#pragma once

#include <platform/ui/dib.h>
#include <platform/ui/win_ui.h>

#include <array>
#include <vector>

enum class ButtonBitmap { Normal = 0, Pressed, Hover, Disabled };

// The item's state as a draw call sees it.
struct ButtonDrawState {
    bool selected = false; // held down with the mouse over it
    bool hovering = false;
    bool disabled = false;
};

// The bitmap of the separate-bitmap mode. `loaded` is indexed by ButtonBitmap; a chosen bitmap
// that is not loaded gives way to the normal one.
ButtonBitmap ChooseButtonBitmap(bool toggle, bool checked, const std::array<bool, 4>& loaded,
                                const ButtonDrawState& state);

// X of the frame to draw in a strip of normal, pressed and hover frames.
int StripFrameX(const ButtonDrawState& state, int frameWidth);

// The pixels of the first width / divisor columns that are not the key, as one-row rectangles
// of maximal runs, bottom row first.
std::vector<RECT> BitmapToRuns(const ui::Dib& bitmap, COLORREF key, int divisor);

// A captioned button's picture (a frame round a ground shaded from top to bottom, the icon in the
// square at its left) fitted whole to a button lower than it: the frame's rows kept as drawn, the
// ground pressed together between them and the icon scaled alike both ways. A picture no taller
// than the button comes back as it is.
ui::Dib FitIconPicture(const ui::Dib& picture, int height);
