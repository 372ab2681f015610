#include "picture_geometry.h"

#include <algorithm>

RECT FitRect43(const RECT& client, int captureWidth, int rotation) {
    const bool turned = rotation == 90 || rotation == 270;
    const int cw = client.right - client.left;
    const int ch = client.bottom - client.top;
    // A quarter-turned picture fits the client as an upright one fits the exchanged client.
    const int fw = turned ? ch : cw;
    const int fh = turned ? cw : ch;
    int w, h;
    if (captureWidth < fw) {
        h = fh;
        w = h * 4 / 3;
        if (w > fw) {
            w = fw;
            h = w * 3 / 4;
        }
    } else {
        w = fw;
        h = w * 3 / 4;
        if (h >= fh) {
            h = fh;
            w = h * 4 / 3;
        }
    }
    if (turned)
        std::swap(w, h);
    const int x = client.left + (cw - w) / 2;
    const int y = client.top + (ch - h) / 2;
    return RECT{x, y, x + w, y + h + 1};
}

PicturePlacement PlacePicture(int cw, int ch, int captureWidth, int rotation, bool toolbarTop,
                              bool toolbarShown) {
    const int a = toolbarTop ? 42 : 4;
    int x = 0, y = 0, w, h;
    if (captureWidth < cw) {
        h = ch - a;
        w = h * 4 / 3;
        x = (cw - w) / 2;
        if (w >= cw) {
            w = cw;
            h = w * 3 / 4;
            x = 0;
            y = (ch - a - h) / 2;
        }
    } else {
        w = cw;
        h = w * 3 / 4;
        if (h < ch - a) {
            y = (ch - a - h) / 2;
        } else {
            h = ch - a;
            w = h * 4 / 3;
            x = (cw - w) / 2;
        }
    }
    if (toolbarShown)
        y += a;
    PicturePlacement p;
    if (rotation != 90 && rotation != 270) {
        p.rect = RECT{x, y, x + w, y + h + 1};
        return p;
    }
    // Turned about the client's centre.
    p.rect.left = (cw + 2 * y - ch) / 2;
    p.rect.top = (2 * x + ch - cw) / 2;
    p.rect.right = (cw + 2 * (y + h) - ch + 2) / 2;
    p.rect.bottom = (2 * (x + w) + ch - cw) / 2;
    if (p.rect.top < 0) {
        p.overflow = 1;
        p.rect.top -= a;
    }
    return p;
}

DrawRect FitPicture(int cw, int ch, int w, int h) {
    DrawRect d;
    if (w <= 0 || h <= 0)
        return d;
    double r, s;
    if (h < w) {
        r = std::min(cw, w);
        s = h * (r / w);
        if (int(s) > ch) {
            s = ch;
            r = w * (s / h);
        }
    } else {
        s = std::min(ch, h);
        r = w * (s / h);
        if (int(r) > cw) {
            r = cw;
            s = h * (r / w);
        }
    }
    d.width = int(r);
    d.height = int(s);
    d.x = std::max(0, (cw - d.width) / 2);
    d.y = std::max(0, (ch - d.height) / 2);
    return d;
}

DrawRect ZoomPicture(int cw, int ch, int w, int h, int zoom, POINT& pan) {
    const DrawRect fit = FitPicture(cw, ch, w, h);
    const int d = zoom - 100;
    if (d <= 0) {
        pan = POINT{0, 0};
        return fit;
    }
    pan.x = std::clamp<LONG>(pan.x, -d / 2, d / 2);
    pan.y = std::clamp<LONG>(pan.y, -d / 2, d / 2);
    DrawRect z{fit.x - d / 2, fit.y - d / 2, fit.width + d, fit.height + d};
    if (fit.width + d > cw)
        z.x = std::max(std::min(int(fit.x - d / 2 - pan.x), 0), cw - fit.width - d);
    if (fit.height + d > ch)
        z.y = std::max(std::min(int(fit.y - d / 2 - pan.y), 0), ch - fit.height - d);
    return z;
}
