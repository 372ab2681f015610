#include "button_faces.h"

namespace launcher {

ButtonFace ButtonFaceRules::Choose(const ButtonDrawState& state) const {
    auto has = [&](ButtonFace f) { return present[size_t(f)]; };
    ButtonFace face = toggle_mode && checked ? ButtonFace::Pressed : ButtonFace::Normal;
    if (state.selected && has(ButtonFace::Pressed))
        face = ButtonFace::Pressed;
    else if (state.hovering && has(ButtonFace::Hover))
        face = toggle_mode && checked ? ButtonFace::Pressed : ButtonFace::Hover;
    else if (state.disabled && has(ButtonFace::Disabled))
        face = ButtonFace::Disabled;
    return has(face) ? face : ButtonFace::Normal;
}

void ButtonFaceRules::Press() {
    if (toggle_mode && !hold_checked && present[size_t(ButtonFace::Pressed)])
        checked = !checked;
}

int ThreeFaceOffset(const ButtonDrawState& state, int face_width) {
    if (state.selected)
        return face_width;
    if (state.hovering)
        return 2 * face_width;
    return 0;
}

std::vector<RECT> RegionFromBitmap(const ui::Dib& bitmap, COLORREF key, int faces) {
    std::vector<RECT> rects;
    if (bitmap.IsEmpty() || faces <= 0)
        return rects;
    rects.reserve(80);
    const int width = bitmap.Width() / faces;
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        int x = 0;
        while (x < width) {
            while (x < width && bitmap.GetPixel(x, y) == key)
                ++x;
            const int start = x;
            while (x < width && bitmap.GetPixel(x, y) != key)
                ++x;
            if (x > start)
                rects.push_back(RECT{start, y, x, y + 1});
        }
    }
    return rects;
}

} // namespace launcher
