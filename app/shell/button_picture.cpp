#include <shell/button_picture.h>

ButtonBitmap ChooseButtonBitmap(bool toggle, bool checked, const std::array<bool, 4>& loaded,
                                const ButtonDrawState& state) {
    const auto has = [&](ButtonBitmap b) { return loaded[size_t(b)]; };
    ButtonBitmap chosen = toggle && checked ? ButtonBitmap::Pressed : ButtonBitmap::Normal;
    if (state.selected && has(ButtonBitmap::Pressed))
        chosen = ButtonBitmap::Pressed;
    else if (state.hovering && has(ButtonBitmap::Hover))
        chosen = toggle && checked ? ButtonBitmap::Pressed : ButtonBitmap::Hover;
    else if (state.disabled && has(ButtonBitmap::Disabled))
        chosen = ButtonBitmap::Disabled;
    return has(chosen) ? chosen : ButtonBitmap::Normal;
}

int StripFrameX(const ButtonDrawState& state, int frameWidth) {
    if (state.selected)
        return frameWidth;
    if (state.hovering)
        return 2 * frameWidth;
    return 0;
}

std::vector<RECT> BitmapToRuns(const ui::Dib& bitmap, COLORREF key, int divisor) {
    std::vector<RECT> runs;
    if (bitmap.IsEmpty() || divisor <= 0)
        return runs;
    const int width = bitmap.Width() / divisor;
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < width;) {
            if (bitmap.GetPixel(x, y) == key) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && bitmap.GetPixel(x, y) != key)
                ++x;
            runs.push_back(RECT{start, y, x, y + 1});
        }
    }
    return runs;
}
