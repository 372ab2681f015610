#include <shell/button_picture.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// For each of `to` cells along an axis, the `from` cells it covers with their shares.
std::vector<std::vector<std::pair<int, double>>> AreaShares(int from, int to) {
    std::vector<std::vector<std::pair<int, double>>> shares(static_cast<size_t>(to));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step, end = (i + 1) * step;
        for (int j = int(begin); j < from && j < end; ++j) {
            const double covered = std::min(end, j + 1.0) - std::max(begin, double(j));
            if (covered > 0)
                shares[size_t(i)].emplace_back(j, covered / step);
        }
    }
    return shares;
}

// The block (sx, sy, sw, sh) of `source` scaled to dw × dh, each pixel the average of what it
// covers: a line of the frame stays one line.
ui::Dib ScaleByArea(const ui::Dib& source, int sx, int sy, int sw, int sh, int dw, int dh) {
    ui::Dib scaled(dw, dh);
    const auto columns = AreaShares(sw, dw), rows = AreaShares(sh, dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            double r = 0, g = 0, b = 0;
            for (const auto& [row, rowShare] : rows[size_t(y)])
                for (const auto& [column, columnShare] : columns[size_t(x)]) {
                    const COLORREF c = source.GetPixel(sx + column, sy + row);
                    const double share = rowShare * columnShare;
                    r += GetRValue(c) * share;
                    g += GetGValue(c) * share;
                    b += GetBValue(c) * share;
                }
            const auto channel = [](double v) {
                return BYTE(std::clamp(std::lround(v), 0L, 255L));
            };
            scaled.SetPixel(x, y, RGB(channel(r), channel(g), channel(b)));
        }
    return scaled;
}

} // namespace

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

ui::Dib FitIconPicture(const ui::Dib& picture, int height) {
    // Rows at the top and the bottom that hold the frame (two wide when hovered) and its corners.
    constexpr int kEdge = 3;
    const int width = picture.Width(), tall = picture.Height();
    if (picture.IsEmpty() || height >= tall || height <= 2 * kEdge || width <= 2 * kEdge)
        return picture;
    const int band = tall - 2 * kEdge, fittedBand = height - 2 * kEdge;
    ui::Dib fitted(width, height);
    ui::CopyRect(fitted, 0, 0, picture, 0, 0, width, kEdge);
    ui::CopyRect(fitted, 0, height - kEdge, picture, 0, tall - kEdge, width, kEdge);
    ui::CopyRect(fitted, 0, kEdge, ScaleByArea(picture, 0, kEdge, width, band, width, fittedBand),
                 0, 0, width, fittedBand);
    // The icon stands in the picture's first `tall` columns: pressed together, it gives way to
    // the ground beside it (the ground is the same along a row), and comes back scaled alike
    // both ways.
    const int square = std::min(tall, width - kEdge) - kEdge;
    const int ground = width - kEdge - 1;
    if (ground >= kEdge + square)
        for (int x = kEdge; x < kEdge + square; ++x)
            ui::CopyRect(fitted, x, kEdge, fitted, ground, kEdge, 1, fittedBand);
    const double scale = double(fittedBand) / band;
    const int scaled = std::max(1, int(std::lround(square * scale)));
    ui::CopyRect(fitted, kEdge, kEdge,
                 ScaleByArea(picture, kEdge, kEdge, square, band, scaled, fittedBand), 0, 0, scaled,
                 fittedBand);
    return fitted;
}
