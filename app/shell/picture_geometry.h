// Where the picture windows put their pictures: the rules without a window, so that they are
// checked as tables.
#pragma once

#include <platform/ui/win_ui.h>

// The largest 4:3 rectangle for the live picture in `client` (3:4 for a quarter turn), centred,
// one row higher than computed.
RECT FitRect43(const RECT& client, int captureWidth, int rotation);

// The turned live picture's rectangle in a client of cw × ch beside the tool bar's strip (42
// pixels with the bar at the top, else 4). `overflow` says whether a quarter-turned picture is
// taller than the client, so that it may be panned.
struct PicturePlacement {
    RECT rect;
    int overflow = 0;
};
PicturePlacement PlacePicture(int cw, int ch, int captureWidth, int rotation, bool toolbarTop,
                              bool toolbarShown);

// A picture of w × h fitted into cw × ch without enlarging, centred, then grown by zoom − 100
// pixels on both axes and panned by `pan` (clamped in place). x, y, width, height.
struct DrawRect {
    int x = 0, y = 0, width = 0, height = 0;
};
DrawRect FitPicture(int cw, int ch, int w, int h);
DrawRect ZoomPicture(int cw, int ch, int w, int h, int zoom, POINT& pan);
