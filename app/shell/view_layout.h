// Where the main view puts its children for one state of the view, without a window: the view
// lays itself out from it again on every change of its size, of full screen, of the bar's edge,
// of the compare view and of the picture's turn.
#pragma once

#include <platform/ui/win_ui.h>

struct ViewState {
    int width = 0, height = 0; // the view's client
    int mode = 0;              // 0 Camera, 1 Make, 2 Teach
    bool fullScreen = false;
    bool toolbarTop = true;
    bool toolbarPinned = false;
    bool toolbarShown = true; // in its place, not slid away
    int rotation = 0;
    int captureWidth = 0; // of the live picture
};

// The turned live picture: its window in the view and the picture in the window's own
// coordinates, which reaches past the window when the picture is taller or wider than the room it
// has; a drag may move it by `pan` (left..right, top..bottom) until one of its edges meets the
// edge of that room.
struct TurnedPlacement {
    RECT window{};
    RECT picture{};
    RECT pan{};
    int overflow = 0;
};

class ViewLayout {
public:
    static constexpr int kBarHeight = 42;
    // What a slid-away bar keeps in view.
    static constexpr int kBarRim = 4;

    explicit ViewLayout(const ViewState& state) : m_state(state) {}

    // The bar at its place, full width.
    RECT Toolbar() const;
    // The client less the bar's 42 pixels.
    RECT WorkArea() const;
    // The Make or Teach frame: the work area; Teach mode in full screen has the whole client.
    RECT ModeFrame() const;
    // The room the turned picture has: the work area, pinned bar or not.
    RECT PictureRoom() const;
    // The compare view's halves: each fitted at 4:3 in half the client, from x 0 and from half
    // the client's width, centred vertically and shifted by the bar (42 pixels pinned, else 4)
    // away from its edge.
    RECT LeftCompare() const;
    RECT RightCompare() const;
    TurnedPlacement Turned() const;

private:
    RECT CompareHalf(int left) const;

    ViewState m_state;
};
