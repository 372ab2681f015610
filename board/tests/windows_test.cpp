// The test framework before the X headers, whose macros would break it.
#include <gtest/gtest.h>

#include "board_fixtures.h"
#include "x_test_support.h"

#include <slateo/sl_windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <vector>

using namespace board_test;

namespace {

Window xid(HWND w) {
    return static_cast<Window>(reinterpret_cast<uintptr_t>(w));
}

bool is_child_of_root(TestDisplay& x, Window w) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(x.d, x.root(), &r, &parent, &children, &n);
    bool found = false;
    for (unsigned int i = 0; i < n; ++i)
        found = found || children[i] == w;
    if (children)
        XFree(children);
    return found;
}

// Opaque pixels that differ everywhere, seeded so that two pictures differ too.
void fill_pattern(CSlBitmap& bitmap, uint32_t seed) {
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            set_pixel(bitmap, x, y,
                      0xFF000000u | ((x * 2654435761u + y * 40503u + seed) & 0xFFFFFF));
}

// The tile's pixels read back from the server, compared with the picture's block at (sx, sy).
::testing::AssertionResult tile_shows(TestDisplay& x, HWND tile, const CSlBitmap& picture, int sx,
                                      int sy, int w, int h) {
    XImage* image = XGetImage(x.d, xid(tile), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image)
        return ::testing::AssertionFailure() << "no image";
    int wrong = 0;
    uint32_t first_got = 0, first_want = 0;
    for (int y = 0; y < h; ++y)
        for (int xx = 0; xx < w; ++xx) {
            const uint32_t got = static_cast<uint32_t>(XGetPixel(image, xx, y)) | 0xFF000000u;
            const uint32_t want = pixel(picture, sx + xx, sy + y);
            if (got != want && wrong++ == 0) {
                first_got = got;
                first_want = want;
            }
        }
    XDestroyImage(image);
    if (wrong)
        return ::testing::AssertionFailure() << wrong << " pixels differ, first " << std::hex
                                             << first_got << " for " << first_want;
    return ::testing::AssertionSuccess();
}

TEST(TransparentWnd, TilesShowTheirBlockOfThePicture) {
    TestDisplay x;
    ASSERT_NE(x.d, nullptr);
    CSlBitmap a, b;
    ASSERT_TRUE(a.Create(1024, 600, 32));
    ASSERT_TRUE(b.Create(1024, 600, 32));
    fill_pattern(a, 1);
    fill_pattern(b, 99);

    CSlTransparentWnd overlay;
    const RECT at{100, 50, 1124, 650};
    ASSERT_TRUE(overlay.Create(nullptr, at));
    ASSERT_EQ(overlay.GetColumns(), 2);
    ASSERT_EQ(overlay.GetRows(), 2);
    overlay.UpdateWindowRect(a.GetDC(), at);

    struct Block {
        int col, row, w, h;
    };
    const Block blocks[] = {{0, 0, 512, 512}, {1, 0, 512, 512}, {0, 1, 512, 88}, {1, 1, 512, 88}};
    for (const Block& t : blocks) {
        HWND tile = overlay.GetTile(t.col, t.row);
        ASSERT_NE(tile, nullptr);
        Window root = 0;
        int tx = 0, ty = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        ASSERT_TRUE(XGetGeometry(x.d, xid(tile), &root, &tx, &ty, &w, &h, &border, &depth));
        EXPECT_EQ(tx, at.left + t.col * 512);
        EXPECT_EQ(ty, at.top + t.row * 512);
        EXPECT_EQ(static_cast<int>(w), t.w);
        EXPECT_EQ(static_cast<int>(h), t.h) << "the lower tiles are 88 pixels high";
        EXPECT_EQ(depth, 32u);
        EXPECT_TRUE(tile_shows(x, tile, a, t.col * 512, t.row * 512, t.w, t.h));
    }

    // Rectangles partly outside the overlay update only the tiles they reach, each whole.
    overlay.UpdateWindowRect(b.GetDC(), RECT{-500, -500, 150, 200});
    overlay.UpdateWindowRect(b.GetDC(), RECT{1000, 600, 3000, 3000});
    EXPECT_TRUE(tile_shows(x, overlay.GetTile(0, 0), b, 0, 0, 512, 512));
    EXPECT_TRUE(tile_shows(x, overlay.GetTile(1, 0), a, 512, 0, 512, 512));
    EXPECT_TRUE(tile_shows(x, overlay.GetTile(0, 1), a, 0, 512, 512, 88));
    EXPECT_TRUE(tile_shows(x, overlay.GetTile(1, 1), b, 512, 512, 512, 88));
}

TEST(TransparentWnd, OldTilesGoOnCreateAndDestruction) {
    TestDisplay x;
    std::vector<Window> first, second;
    {
        CSlTransparentWnd overlay;
        ASSERT_TRUE(overlay.Create(nullptr, RECT{0, 0, 600, 100}));
        ASSERT_EQ(overlay.GetColumns(), 2);
        ASSERT_EQ(overlay.GetRows(), 1);
        first = {xid(overlay.GetTile(0, 0)), xid(overlay.GetTile(1, 0))};
        for (Window w : first)
            EXPECT_TRUE(is_child_of_root(x, w));
        ASSERT_TRUE(overlay.Create(nullptr, RECT{0, 0, 100, 100}));
        ASSERT_EQ(overlay.GetColumns(), 1);
        for (Window w : first)
            EXPECT_FALSE(is_child_of_root(x, w)) << "a second Create destroys the old tiles";
        second = {xid(overlay.GetTile(0, 0))};
        EXPECT_TRUE(is_child_of_root(x, second[0]));
    }
    EXPECT_FALSE(is_child_of_root(x, second[0])) << "the destructor destroys the tiles";

    CSlTransparentWnd empty;
    EXPECT_TRUE(empty.Create(nullptr, RECT{10, 10, 10, 50}));
    EXPECT_EQ(empty.GetColumns(), 0);
    EXPECT_EQ(empty.GetTile(0, 0), nullptr);
    EXPECT_TRUE(empty.Destroy());
}

class CursorOverlay : public CSlTransparentWnd {
public:
    // The desktop thread calls the hook until the tiles are gone: they go before this part does.
    ~CursorOverlay() override { Destroy(); }
    void OnSetCursor() override {
        std::lock_guard<std::mutex> lock(m);
        ++calls;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
};

TEST(TransparentWnd, PointerOverATileCallsTheCursorHook) {
    TestDisplay x;
    CSlBitmap picture;
    ASSERT_TRUE(picture.Create(300, 200, 32));
    fill_pattern(picture, 5);
    CursorOverlay overlay;
    ASSERT_TRUE(overlay.Create(nullptr, RECT{400, 300, 700, 500}));
    overlay.UpdateWindowRect(picture.GetDC(), RECT{400, 300, 700, 500});
    XTestFakeMotionEvent(x.d, 0, 10, 10, CurrentTime);
    XSync(x.d, False);
    EXPECT_EQ(overlay.calls, 0);
    XTestFakeMotionEvent(x.d, 0, 450, 350, CurrentTime);
    XSync(x.d, False);
    EXPECT_TRUE(wait_until(overlay.m, overlay.cv, [&] { return overlay.calls > 0; }));
}

Window focused(TestDisplay& x) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.d, &focus, &revert);
    return focus;
}

RECT geometry(TestDisplay& x, HWND w) {
    XWindowAttributes a;
    Window child = 0;
    int rx = 0, ry = 0;
    XGetWindowAttributes(x.d, xid(w), &a);
    XTranslateCoordinates(x.d, xid(w), x.root(), 0, 0, &rx, &ry, &child);
    return RECT{rx, ry, rx + a.width, ry + a.height};
}

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A program's ordinary window (one a window manager would frame), mapped on top.
Window program_window(TestDisplay& x, int left, int top, int w, int h) {
    XSetWindowAttributes a{};
    const Window win = XCreateWindow(x.d, x.root(), left, top, w, h, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, 0, &a);
    XMapRaised(x.d, win);
    XSync(x.d, False);
    return win;
}

void focus(TestDisplay& x, Window w) {
    XSetInputFocus(x.d, w, RevertToParent, CurrentTime);
    XSync(x.d, False);
}

TEST(FullscreenWnd, SearchPassesPopupsAndStopsAtAnotherProgramsWindow) {
    TestDisplay x;
    const Window app = program_window(x, 200, 100, 640, 480);
    const Window popup = x.window(10, 10, 50, 50); // without a frame, above the program
    focus(x, popup);
    CSlFullscreenWnd cover;
    ASSERT_TRUE(cover.Create(CSlFullscreenWnd::CoverWindow, RECT{200, 100, 840, 580}, nullptr));
    EXPECT_EQ(xid(cover.GetCovered()), app);
    cover.DestroyWindow();

    const Window other = program_window(x, 0, 0, 100, 100);
    focus(x, other);
    CSlFullscreenWnd none;
    ASSERT_TRUE(none.Create(CSlFullscreenWnd::CoverWindow, RECT{200, 100, 840, 580}, nullptr));
    EXPECT_EQ(none.GetCovered(), nullptr) << "the search ends at a window that does not match";
}

TEST(FullscreenWnd, CoversTheMatchingWindowAndGivesItTheFocusBack) {
    TestDisplay x;
    const Window app = program_window(x, 200, 100, 640, 480);
    XSetInputFocus(x.d, app, RevertToParent, CurrentTime);
    XSync(x.d, False);

    CSlFullscreenWnd cover;
    ASSERT_TRUE(cover.Create(CSlFullscreenWnd::CoverWindow, RECT{200, 100, 840, 580}, nullptr));
    EXPECT_EQ(xid(cover.GetCovered()), app);
    EXPECT_TRUE(geometry(x, cover.GetSafeHwnd()) == (RECT{200, 100, 840, 580}));
    EXPECT_EQ(focused(x), xid(cover.GetSafeHwnd()));
    EXPECT_TRUE(cover.DestroyWindow());
    EXPECT_EQ(focused(x), app) << "the covered window has the focus again";

    // No window has that client rectangle: the whole screen, and no focus given back.
    CSlFullscreenWnd screen;
    ASSERT_TRUE(screen.Create(CSlFullscreenWnd::CoverWindow, RECT{1, 2, 300, 400}, nullptr));
    EXPECT_EQ(screen.GetCovered(), nullptr);
    EXPECT_TRUE(geometry(x, screen.GetSafeHwnd()) == (RECT{0, 0, 1600, 900}));
    EXPECT_TRUE(screen.DestroyWindow());
    EXPECT_NE(focused(x), app);

    CSlFullscreenWnd framed;
    ASSERT_TRUE(framed.Create(CSlFullscreenWnd::Framed, RECT{10, 20, 110, 220}, nullptr));
    EXPECT_EQ(framed.GetCovered(), reinterpret_cast<HWND>(1));
    EXPECT_TRUE(geometry(x, framed.GetSafeHwnd()) == (RECT{10, 20, 110, 220}));
}

} // namespace
