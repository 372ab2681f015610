// The test framework before the X headers, whose macros would break it.
#include <gtest/gtest.h>

#include "x_test_support.h"

#include <slateo/board_manager.h>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace board_test;
using namespace BoardManagerInterface;

namespace {

constexpr UINT kMouseMessage = WM_USER + 77;
constexpr UINT kKeyMessage = WM_USER + 78;

HWND hwnd(Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}

struct Report {
    int code;
    int x, y;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{0x" << std::hex << r.code << std::dec << " at " << r.x << "," << r.y << "}";
}

// The host: pointer reports queued, keys answered with a set answer.
class Host : public IBoardTarget {
public:
    void Post(UINT message, WPARAM w, LPARAM l) override {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(message, kMouseMessage);
        EXPECT_EQ((w >> 8) & 0xFFFFFF, 100u);
        wparams.push_back(w);
        reports.push_back(Report{static_cast<int>(w & 0xFF), static_cast<int16_t>(l & 0xFFFF),
                                 static_cast<int16_t>((l >> 16) & 0xFFFF)});
        cv.notify_all();
    }
    LRESULT Send(UINT message, WPARAM w, LPARAM l) override {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(message, kKeyMessage);
        EXPECT_EQ(l, 0);
        keys.push_back(w);
        cv.notify_all();
        const auto own = answers.find(static_cast<int>((w >> 16) & 0xFF));
        return own != answers.end() ? own->second : answer;
    }
    // Under the lock: the answer is read on the library's thread that offers the keys.
    void set_answer(LRESULT a) {
        std::lock_guard<std::mutex> lock(m);
        answer = a;
    }
    bool wait_reports(size_t n) {
        return wait_until(m, cv, [&] { return reports.size() >= n; });
    }
    bool wait_keys(size_t n) {
        return wait_until(m, cv, [&] { return keys.size() >= n; });
    }
    template <typename Pred> bool wait_until_key(Pred pred) {
        return wait_until(m, cv, [&] { return std::any_of(keys.begin(), keys.end(), pred); });
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<Report> reports;
    std::vector<WPARAM> wparams;
    std::vector<WPARAM> keys;
    LRESULT answer = 0;
    std::map<int, LRESULT> answers; // by virtual key, before the answer for every key
};

// A key report's wParam: with the key's X code less 8 as the scan code, unless one is given.
WPARAM offered(int action, int vk, KeyCode key, int scan = -1) {
    return WPARAM(action) | (WPARAM(vk) << 16) | (WPARAM(scan >= 0 ? scan : key - 8) << 24);
}

struct Key {
    KeyCode key;
    bool down;
    bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << int(k.key) << (k.down ? " down" : " up");
}

// The same cases run on a bare screen and, in a build of their own, with a window manager; the
// suite's name tells the two apart.
#ifdef BOARD_TEST_WINDOW_MANAGER
#define HOOKS HooksUnderAWindowManager
#else
#define HOOKS Hooks
#endif

class HOOKS : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(x.d, nullptr);
        // A key held while the test waits for the library must not come again as a repeat; no
        // lock (Num Lock) left on by a test before.
        XAutoRepeatOff(x.d);
        XkbLockModifiers(x.d, XkbUseCoreKbd, 0xFF, 0);
        bi = BiInitialize();
        ASSERT_NE(bi, nullptr);
    }
    void TearDown() override {
        if (bi) {
            EXPECT_EQ(BiDeinitialize(bi), 1);
        }
    }
    void move(int px, int py) {
        XTestFakeMotionEvent(x.d, 0, px, py, CurrentTime);
        XSync(x.d, False);
    }
    void click(int button, bool down) {
        XTestFakeButtonEvent(x.d, static_cast<unsigned>(button), down, CurrentTime);
        XSync(x.d, False);
    }
    // A window of the test's own that has the keyboard's focus and hears its keys: a program's
    // window, which a window manager leaves the focus on.
    Window focused_window() {
        const Window w = x.top_level(0, 0, 100, 100, 0, KeyPressMask | KeyReleaseMask);
        XSetInputFocus(x.d, w, RevertToParent, CurrentTime);
        XSync(x.d, False);
        return w;
    }
    KeyCode keycode(KeySym sym) { return XKeysymToKeycode(x.d, sym); }
    void press(KeyCode k) {
        XTestFakeKeyEvent(x.d, k, True, CurrentTime);
        XTestFakeKeyEvent(x.d, k, False, CurrentTime);
        XSync(x.d, False);
    }
    // Whether the window got an event of that type (the server has sent all it will by now).
    bool got(Window w, int type) {
        XSync(x.d, False);
        XEvent e;
        return XCheckTypedWindowEvent(x.d, w, type, &e);
    }
    // Waits until `take` takes an event off the queue: the library lets events through on its
    // own thread.
    template <class Take> bool wait_to_take(Take take) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!take()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd fd{ConnectionNumber(x.d), POLLIN, 0};
            poll(&fd, 1, 50);
            XSync(x.d, False);
        }
        return true;
    }
    // Waits for an event of that type on the window.
    bool arrives(Window w, int type, XEvent* event = nullptr) {
        XEvent own;
        XEvent& e = event ? *event : own;
        return wait_to_take([&] { return XCheckTypedWindowEvent(x.d, w, type, &e); });
    }

    // The window's next key event, press or release, in the order they came.
    bool next_key(Window w, XEvent* e) {
        return wait_to_take(
            [&] { return XCheckWindowEvent(x.d, w, KeyPressMask | KeyReleaseMask, e); });
    }

    // Types the keys as one burst, then a key that is not listed: once its release has reached
    // the window, all before it has. What reached the window before it, in order.
    bool type_keys(Window focus, const std::vector<Key>& typed, std::vector<Key>* reached) {
        const KeyCode marker = keycode(XK_z);
        for (const Key& k : typed)
            XTestFakeKeyEvent(x.d, k.key, k.down, CurrentTime);
        press(marker);
        reached->clear();
        XEvent e;
        while (reached->empty() || !(reached->back() == Key{marker, false})) {
            if (!next_key(focus, &e)) {
                ADD_FAILURE() << "the window's keys stop after " << reached->size();
                return false;
            }
            reached->push_back({static_cast<KeyCode>(e.xkey.keycode), e.type == KeyPress});
        }
        reached->resize(reached->size() - 2);
        return true;
    }

    // Where the keyboard's focus is, against where it should be (for a failure's message).
    std::string Where(Window expected) {
        Window now = 0;
        int revert = 0;
        XGetInputFocus(x.d, &now, &revert);
        return "focus on " + std::to_string(now) + " (the test's window " +
               std::to_string(expected) + ")";
    }

    TestDisplay x;
    Host host;
    BiDispatcher bi = nullptr;
};

TEST_F(HOOKS, PointerOverWatchedWindowsPassesOnElsewhereIsTaken) {
    const Window parent = x.window(100, 100, 300, 200);
    const Window child = x.window(10, 10, 100, 100, parent, ButtonPressMask);
    const Window other = x.window(600, 100, 200, 200, 0, ButtonPressMask | ButtonReleaseMask);
    move(150, 150); // before the hook: nothing reported
    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    ASSERT_EQ(bi(BiAddWatched, hwnd(parent)), 1);

    // Each step waits for its report, as a hand is slower than the desktop.
    click(1, true); // over the watched window's child: passes on
    ASSERT_TRUE(host.wait_reports(1));
    click(1, false); // goes to the child, and is reported as passed on
    ASSERT_TRUE(host.wait_reports(2));
    move(160, 160); // the first move that passes on is reported
    ASSERT_TRUE(host.wait_reports(3));
    move(170, 170); // and no other
    move(650, 150); // elsewhere: taken (and reported)
    ASSERT_TRUE(host.wait_reports(4));
    click(1, true); // taken: the window below never sees it
    ASSERT_TRUE(host.wait_reports(5));
    move(660, 160); // moves with the button held come with the grab
    ASSERT_TRUE(host.wait_reports(6));
    click(1, false); // taken too, since a button was held
    ASSERT_TRUE(host.wait_reports(7));
    click(2, true); // the middle button is taken without a report
    click(2, false);
    move(150, 150); // over the watched child again: reported once more
    ASSERT_TRUE(host.wait_reports(8));
    const std::vector<Report> expected = {{0x82, 150, 150}, {0x83, 150, 150}, {0x81, 160, 160},
                                          {1, 650, 150},    {2, 650, 150},    {1, 660, 160},
                                          {3, 660, 160},    {0x81, 150, 150}};
    EXPECT_EQ(host.reports, expected);
    EXPECT_EQ(host.wparams[4], 0x6402u);
    EXPECT_EQ(host.wparams[0], 0x6482u);
    EXPECT_TRUE(got(child, ButtonPress)) << "the passed-on press reached the child";
    EXPECT_FALSE(got(other, ButtonPress)) << "taken presses never reach their window";
    EXPECT_FALSE(got(other, ButtonRelease));
}

// Moves are heard wherever the pointer is, also over windows of other programs that select moves
// themselves (a move event goes to the first window up from the pointer that selects it, so a
// selection of ours on the root alone hears nothing there).
TEST_F(HOOKS, MovesAreHeardOverWindowsThatSelectMoves) {
    const long moves = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
    const Window bar = x.window(100, 100, 300, 200, 0, moves);
    const Window button = x.window(10, 10, 100, 100, bar, moves);
    const Window page = x.window(600, 100, 300, 300, 0, moves);
    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    ASSERT_EQ(bi(BiAddWatched, hwnd(bar)), 1);

    move(650, 150); // over a window that is not watched: reported as taken
    ASSERT_TRUE(host.wait_reports(1));
    move(660, 160);
    ASSERT_TRUE(host.wait_reports(2));
    move(150, 150); // over the watched window's button: the first move is reported
    ASSERT_TRUE(host.wait_reports(3));
    move(160, 160); // and no other
    move(670, 170);
    ASSERT_TRUE(host.wait_reports(4));
    EXPECT_TRUE(got(page, MotionNotify)) << "a move without a button still reaches its window";
    EXPECT_TRUE(got(button, MotionNotify));
    while (got(page, MotionNotify)) {
    }

    click(1, true); // taken: the moves with it come to the hook alone
    ASSERT_TRUE(host.wait_reports(5));
    move(680, 180);
    ASSERT_TRUE(host.wait_reports(6));
    click(1, false);
    ASSERT_TRUE(host.wait_reports(7));
    EXPECT_FALSE(got(page, MotionNotify)) << "moves with a taken button are taken";
    EXPECT_FALSE(got(page, ButtonPress));

    const std::vector<Report> expected = {{1, 650, 150}, {1, 660, 160}, {0x81, 150, 150},
                                          {1, 670, 170}, {2, 670, 170}, {1, 680, 180},
                                          {3, 680, 180}};
    EXPECT_EQ(host.reports, expected);
}

TEST_F(HOOKS, UnhookReportsTheHeldButtonAndLetsEventsThrough) {
    const Window other = x.window(600, 100, 200, 200, 0, ButtonPressMask);
    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    move(650, 120);
    ASSERT_TRUE(host.wait_reports(1));
    click(3, true);
    ASSERT_TRUE(host.wait_reports(2));
    EXPECT_EQ(bi(BiMouseUnhook), 1);
    ASSERT_EQ(host.reports.size(), 3u);
    EXPECT_EQ(host.reports.back(), (Report{6, 650, 120})) << "the held right button goes up";
    click(3, false);
    click(1, true);
    click(1, false);
    EXPECT_TRUE(got(other, ButtonPress)) << "no hook: the window gets its clicks";
    EXPECT_EQ(host.reports.size(), 3u);
}

TEST_F(HOOKS, RemovingAWatchedWindowRemovesEveryEntry) {
    const Window watched = x.window(100, 100, 200, 200, 0, ButtonPressMask);
    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    bi(BiAddWatched, hwnd(watched));
    bi(BiAddWatched, hwnd(watched));
    bi(BiRemoveWatched, hwnd(watched));
    move(150, 150);
    ASSERT_TRUE(host.wait_reports(1));
    click(1, true);
    ASSERT_TRUE(host.wait_reports(2));
    click(1, false);
    ASSERT_TRUE(host.wait_reports(3));
    EXPECT_EQ(host.reports, (std::vector<Report>{{1, 150, 150}, {2, 150, 150}, {3, 150, 150}}));
    EXPECT_FALSE(got(watched, ButtonPress));
}

TEST_F(HOOKS, ExclusiveWindowTakesOnlyWhatLiesBelowIt) {
    const Window board = x.window(100, 100, 200, 200);
    const Window outside = x.window(600, 100, 200, 200, 0, ButtonPressMask);
    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    bi(BiExclusive, hwnd(board), FALSE);
    move(650, 150);
    ASSERT_TRUE(host.wait_reports(1));
    click(1, true);
    ASSERT_TRUE(host.wait_reports(2));
    click(1, false); // the window's own release
    ASSERT_TRUE(host.wait_reports(3));
    move(150, 150);
    ASSERT_TRUE(host.wait_reports(4));
    click(1, true);
    ASSERT_TRUE(host.wait_reports(5));
    click(1, false);
    ASSERT_TRUE(host.wait_reports(6));
    EXPECT_EQ(host.reports, (std::vector<Report>{{0x81, 650, 150},
                                                 {0x82, 650, 150},
                                                 {0x83, 650, 150},
                                                 {1, 150, 150},
                                                 {2, 150, 150},
                                                 {3, 150, 150}}));
    EXPECT_TRUE(got(outside, ButtonPress));
    bi(BiExclusive, HWND(nullptr), FALSE); // it outlives the manager's initialisation
}

// A button without a report (the middle one, a side button) taken elsewhere keeps the pointer
// with the hook while it is held; a left click on a watched window meanwhile still passes on:
// the window gets it, and the host hears it as passed on.
TEST_F(HOOKS, AClickPassesOnWhileATakenButtonWithoutACodeIsHeld) {
    const long presses = ButtonPressMask | ButtonReleaseMask;
    const Window watched = x.window(100, 100, 300, 200, 0, presses);
    const Window other = x.window(600, 100, 200, 200, 0, presses);
    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    ASSERT_EQ(bi(BiAddWatched, hwnd(watched)), 1);
    for (const int held : {2, 8}) {
        SCOPED_TRACE(::testing::Message() << "button " << held << " held");
        const size_t before = [&] {
            std::lock_guard<std::mutex> lock(host.m);
            return host.reports.size();
        }();
        move(650, 150); // elsewhere: taken
        ASSERT_TRUE(host.wait_reports(before + 1));
        click(held, true); // taken, without a report
        move(150, 150);    // over the watched window: passes on
        ASSERT_TRUE(host.wait_reports(before + 2));
        click(1, true);
        ASSERT_TRUE(host.wait_reports(before + 3));
        click(1, false);
        ASSERT_TRUE(host.wait_reports(before + 4));
        click(held, false);
        {
            std::lock_guard<std::mutex> lock(host.m);
            EXPECT_EQ(std::vector<Report>(host.reports.begin() + before, host.reports.end()),
                      (std::vector<Report>{
                          {1, 650, 150}, {0x81, 150, 150}, {0x82, 150, 150}, {0x83, 150, 150}}));
        }
        XEvent e;
        ASSERT_TRUE(arrives(watched, ButtonPress, &e)) << "the click passed on reaches its window";
        EXPECT_EQ(e.xbutton.button, 1u);
        ASSERT_TRUE(arrives(watched, ButtonRelease, &e)) << "and so does its release";
        EXPECT_EQ(e.xbutton.button, 1u);
        EXPECT_FALSE(got(other, ButtonPress)) << "the held button was taken";
        while (XCheckMaskEvent(x.d, presses, &e)) {
        }
    }
}

TEST_F(HOOKS, KeysOfferedToTheHostAndTakenOnANonZeroAnswer) {
    const Window focus = focused_window();
    const KeyCode a = keycode(XK_a);
    const KeyCode f1 = keycode(XK_F1);
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    bi(BiAddKey, 0);

    host.set_answer(0);
    press(a);
    ASSERT_TRUE(host.wait_keys(1));
    EXPECT_EQ(host.keys[0], 1u | ('A' << 16) | (WPARAM(a - 8) << 24));
    EXPECT_TRUE(arrives(focus, KeyPress)) << "an answer of 0 lets the key through; " << Where(focus)
                                          << ", keys offered " << host.keys.size();
    EXPECT_TRUE(arrives(focus, KeyRelease)) << "and its release follows it";

    host.set_answer(1);
    press(f1);
    ASSERT_TRUE(host.wait_keys(3));
    EXPECT_EQ(host.keys[1], 1u | (0x70 << 16) | (WPARAM(f1 - 8) << 24));
    EXPECT_EQ(host.keys[2], 2u | (0x70 << 16) | (WPARAM(f1 - 8) << 24)) << "its release";
    EXPECT_FALSE(got(focus, KeyPress)) << "a non-zero answer takes the key";
    EXPECT_FALSE(got(focus, KeyRelease)) << "and its release";

    // Only the listed keys are offered.
    bi(BiRemoveKey, 0);
    bi(BiAddKey, 'B');
    press(a);
    EXPECT_TRUE(arrives(focus, KeyPress))
        << "a key not listed passes; " << Where(focus) << ", keys offered " << host.keys.size();
    EXPECT_TRUE(arrives(focus, KeyRelease));
    EXPECT_EQ(host.keys.size(), 3u);
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// While a taken key is held the keyboard is the library's; every other key typed meanwhile still
// reaches its window, and the host hears of each taken key going up.
TEST_F(HOOKS, KeysTypedWhileATakenKeyIsHeldReachTheirWindow) {
    const Window focus = focused_window();
    const KeyCode f1 = keycode(XK_F1), f2 = keycode(XK_F2), c = keycode(XK_c);
    const KeyCode shift = keycode(XK_Shift_L);
    struct Case {
        const char* what;
        std::vector<Key> typed;
        std::vector<WPARAM> offered;
        std::vector<Key> reached; // what reaches the window, in order
    } cases[] = {
        {"a letter typed while the taken key is held",
         {{f1, true}, {c, true}, {c, false}, {f1, false}},
         {offered(1, 0x70, f1), offered(2, 0x70, f1)},
         {{c, true}, {c, false}}},
        {"Shift pressed before the taken key and let go while it is held",
         {{shift, true}, {f1, true}, {shift, false}, {f1, false}},
         {offered(1, 0x70, f1), offered(2, 0x70, f1)},
         {{shift, true}, {shift, false}}},
        {"a second taken key inside the first",
         {{f1, true}, {f2, true}, {f2, false}, {f1, false}},
         {offered(1, 0x70, f1), offered(1, 0x71, f2), offered(2, 0x71, f2), offered(2, 0x70, f1)},
         {}},
        {"the first taken key let go before the second",
         {{f1, true}, {f2, true}, {f1, false}, {f2, false}},
         {offered(1, 0x70, f1), offered(1, 0x71, f2), offered(2, 0x70, f1), offered(2, 0x71, f2)},
         {}},
    };
    host.set_answer(1);
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    bi(BiAddKey, 0x70);
    bi(BiAddKey, 0x71);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<Key> reached;
        ASSERT_TRUE(type_keys(focus, t.typed, &reached));
        ASSERT_TRUE(host.wait_keys(t.offered.size()));
        {
            std::lock_guard<std::mutex> lock(host.m);
            EXPECT_EQ(host.keys, t.offered);
            host.keys.clear();
        }
        // A taken key's release that was handed on with the others is left aside.
        std::erase_if(reached,
                      [&](const Key& k) { return !k.down && (k.key == f1 || k.key == f2); });
        EXPECT_EQ(reached, t.reached);
    }
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// Every key is offered in the order it was typed, also when it is typed faster than the host
// answers, whichever keys are taken and let through meanwhile.
TEST_F(HOOKS, KeysTypedInABurstAreOfferedInTurn) {
    const Window focus = focused_window();
    const KeyCode f1 = keycode(XK_F1), f2 = keycode(XK_F2), c = keycode(XK_c);
    host.answers = {{0x70, 1}, {0x71, 1}, {'C', 0}};
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    for (const int vk : {0x70, 0x71, int('C')})
        bi(BiAddKey, vk);
    struct Case {
        const char* what;
        std::vector<Key> typed;
        std::vector<WPARAM> offered; // a key let through is offered going down only
        std::vector<Key> reached;
    } cases[] = {
        {"a key let through between two taken ones",
         {{f1, true}, {c, true}, {f2, true}, {c, false}, {f1, false}, {f2, false}},
         {offered(1, 0x70, f1), offered(1, 'C', c), offered(1, 0x71, f2), offered(2, 0x70, f1),
          offered(2, 0x71, f2)},
         {{c, true}, {c, false}}},
        {"the same, let go the other way round",
         {{f1, true}, {c, true}, {f2, true}, {c, false}, {f2, false}, {f1, false}},
         {offered(1, 0x70, f1), offered(1, 'C', c), offered(1, 0x71, f2), offered(2, 0x71, f2),
          offered(2, 0x70, f1)},
         {{c, true}, {c, false}}},
        {"a key let through let go after the taken one",
         {{f1, true}, {c, true}, {f1, false}, {c, false}, {f2, true}, {f2, false}},
         {offered(1, 0x70, f1), offered(1, 'C', c), offered(2, 0x70, f1), offered(1, 0x71, f2),
          offered(2, 0x71, f2)},
         {{c, true}, {c, false}}},
    };
    host.set_answer(1);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // A race shows itself only now and then: each burst is typed a few times.
        for (int round = 0; round < 5; ++round) {
            std::vector<Key> reached;
            ASSERT_TRUE(type_keys(focus, t.typed, &reached));
            ASSERT_TRUE(host.wait_keys(t.offered.size()));
            {
                std::lock_guard<std::mutex> lock(host.m);
                EXPECT_EQ(host.keys, t.offered) << "round " << round;
                host.keys.clear();
            }
            std::erase_if(reached,
                          [&](const Key& k) { return !k.down && (k.key == f1 || k.key == f2); });
            EXPECT_EQ(reached, t.reached) << "round " << round;
        }
    }
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// A key held down with the keyboard's auto-repeat on, as on every real keyboard: the host is
// offered the repeated downs and one up; a taken key's window sees nothing of it, and a key let
// through reaches its window as the keyboard repeats it.
TEST_F(HOOKS, AHeldKeyIsOfferedAsRepeatedDownsAndOneUp) {
    XAutoRepeatOn(x.d);
    ASSERT_TRUE(XkbSetAutoRepeatRate(x.d, XkbUseCoreKbd, 150, 30));
    const Window focus = focused_window();
    const KeyCode f1 = keycode(XK_F1);
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    bi(BiAddKey, 0x70);
    constexpr size_t kRepeats = 8;
    for (const LRESULT answer : {1, 0}) {
        SCOPED_TRACE(::testing::Message() << "answer " << answer);
        host.set_answer(answer);
        XTestFakeKeyEvent(x.d, f1, True, CurrentTime);
        XSync(x.d, False);
        ASSERT_TRUE(host.wait_keys(kRepeats)) << "the keyboard repeats the key";
        XTestFakeKeyEvent(x.d, f1, False, CurrentTime);
        XSync(x.d, False);
        std::vector<Key> reached;
        ASSERT_TRUE(type_keys(focus, {}, &reached));
        if (answer) {
            ASSERT_TRUE(host.wait_until_key([](WPARAM w) { return (w & 0xFFFF) == 2; }));
        }
        std::lock_guard<std::mutex> lock(host.m);
        const auto ups = std::count_if(host.keys.begin(), host.keys.end(),
                                       [](WPARAM w) { return (w & 0xFFFF) == 2; });
        EXPECT_EQ(ups, answer ? 1 : 0) << "a key let through is offered going down only";
        if (answer) {
            EXPECT_EQ(host.keys.back(), offered(2, 0x70, f1)) << "the up comes last";
        }
        for (size_t i = 0; i + (answer ? 1 : 0) < host.keys.size(); ++i)
            EXPECT_EQ(host.keys[i], offered(1, 0x70, f1)) << i;
        if (answer) {
            EXPECT_EQ(reached, std::vector<Key>{}) << "the window sees nothing of a taken key";
        } else {
            const auto presses = std::count(reached.begin(), reached.end(), Key{f1, true});
            EXPECT_GE(presses, static_cast<long>(kRepeats)) << "the window gets the repeats";
            ASSERT_FALSE(reached.empty());
            EXPECT_EQ(reached.back(), (Key{f1, false}));
        }
        host.keys.clear();
    }
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// A host that calls the dispatcher from inside its key handler, as one that unhooks on a key
// does, is answered at once, and the key it took stays taken.
TEST_F(HOOKS, TheDispatcherAnswersAtOnceFromTheKeyHandler) {
    class CallingHost : public Host {
    public:
        LRESULT Send(UINT message, WPARAM w, LPARAM l) override {
            Host::Send(message, w, l);
            if ((w & 0xFFFF) == 1 && call) {
                const intptr_t result = call();
                std::lock_guard<std::mutex> lock(m);
                results.push_back(result);
                cv.notify_all();
            }
            return 1;
        }
        std::function<intptr_t()> call;
        std::vector<intptr_t> results;
    };
    static CallingHost& calling = *new CallingHost; // its handler may outlive a failed test
    const Window focus = focused_window();
    const KeyCode escape = keycode(XK_Escape);
    struct Case {
        const char* what;
        std::function<intptr_t()> call;
        bool offeredAgain; // the next Escape
    } cases[] = {
        {"unhooking the keyboard", [&] { return bi(BiKeyboardUnhook); }, false},
        {"removing the key", [&] { return bi(BiRemoveKey, 0x1B); }, false},
        {"setting the exclusive window", [&] { return bi(BiExclusive, HWND(nullptr), FALSE); },
         true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        {
            std::lock_guard<std::mutex> lock(calling.m);
            calling.keys.clear();
            calling.results.clear();
            calling.call = t.call;
        }
        ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&calling), kKeyMessage), 1);
        bi(BiAddKey, 0x1B);
        std::vector<Key> reached;
        ASSERT_TRUE(type_keys(focus, {{escape, true}}, &reached));
        ASSERT_TRUE(wait_until(calling.m, calling.cv, [&] { return !calling.results.empty(); }));
        {
            std::lock_guard<std::mutex> lock(calling.m);
            EXPECT_EQ(calling.results, std::vector<intptr_t>{1});
            calling.call = nullptr;
        }
        EXPECT_EQ(std::count(reached.begin(), reached.end(), Key{escape, true}), 0)
            << "the key stays taken";
        XTestFakeKeyEvent(x.d, escape, False, CurrentTime);
        ASSERT_TRUE(type_keys(focus, {{escape, true}, {escape, false}}, &reached));
        const bool passed = std::count(reached.begin(), reached.end(), Key{escape, true}) > 0;
        EXPECT_EQ(passed, !t.offeredAgain);
        std::lock_guard<std::mutex> lock(calling.m);
        const bool offeredAgain =
            std::count(calling.keys.begin(), calling.keys.end(), offered(1, 0x1B, escape)) > 1;
        EXPECT_EQ(offeredAgain, t.offeredAgain);
        bi(BiKeyboardUnhook);
        bi(BiRemoveKey, 0x1B);
    }
}

// Each key is offered with the virtual-key code the desktop's platform gives it: the keypad by
// its Num Lock state, the key beside the left Shift and the sound and media keys.
TEST_F(HOOKS, KeysAreOfferedWithTheirVirtualKeys) {
    const Window focus = focused_window();
    const unsigned int numLock = XkbKeysymToModifiers(x.d, XK_Num_Lock);
    ASSERT_NE(numLock, 0u);
    struct Case {
        KeySym key; // the key by what it gives without Num Lock ("." as KP_Delete)
        bool numLock;
        int vk;
        int scan = -1; // the platform's scan code where X numbers the key apart from it
    } cases[] = {
        {XK_KP_7, true, 0x67},
        {XK_KP_1, true, 0x61},
        {XK_KP_0, true, 0x60},
        {XK_KP_5, true, 0x65},
        {XK_KP_Delete, true, 0x6E},
        {XK_KP_Multiply, true, 0x6A},
        {XK_KP_Add, true, 0x6B},
        {XK_KP_Subtract, true, 0x6D},
        {XK_KP_Divide, true, 0x6F, 0x35},
        {XK_KP_Enter, true, 0x0D, 0x1C},
        {XK_KP_7, false, 0x24},
        {XK_KP_1, false, 0x23},
        {XK_KP_0, false, 0x2D},
        {XK_KP_Delete, false, 0x2E},
        {XK_KP_5, false, 0x0C},
        {XK_KP_8, false, 0x26},
        {XK_KP_4, false, 0x25},
        {XK_KP_6, false, 0x27},
        {XK_KP_2, false, 0x28},
        {XK_KP_9, false, 0x21},
        {XK_KP_3, false, 0x22},
        {XK_KP_Multiply, false, 0x6A},
        {XK_less, false, 0xE2},
        {XF86XK_AudioMute, false, 0xAD, 0x20},
        {XF86XK_AudioLowerVolume, false, 0xAE, 0x2E},
        {XF86XK_AudioRaiseVolume, false, 0xAF, 0x30},
        {XF86XK_AudioNext, false, 0xB0, 0x19},
        {XF86XK_AudioPrev, false, 0xB1, 0x10},
        {XF86XK_AudioStop, false, 0xB2, 0x24},
        {XF86XK_AudioPlay, false, 0xB3, 0x22},
    };
    host.set_answer(1);
    host.answers = {{'Z', 0}}; // the key that follows what was typed passes
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    size_t offers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << XKeysymToString(c.key) << " with Num Lock " << (c.numLock ? "on" : "off"));
        const KeyCode key = keycode(c.key);
        ASSERT_NE(key, 0);
        XkbLockModifiers(x.d, XkbUseCoreKbd, numLock, c.numLock ? numLock : 0);
        // Listed by its own code, so that it is grabbed for that code, then as any key.
        for (const int item : {c.vk, 0}) {
            bi(BiAddKey, item);
            std::vector<Key> reached;
            ASSERT_TRUE(type_keys(focus, {{key, true}, {key, false}}, &reached));
            ASSERT_TRUE(host.wait_keys(offers + 2)) << "item " << item;
            std::lock_guard<std::mutex> lock(host.m);
            EXPECT_EQ(host.keys[offers], offered(1, c.vk, key, c.scan)) << "item " << item;
            EXPECT_EQ(host.keys[offers + 1], offered(2, c.vk, key, c.scan)) << "item " << item;
            EXPECT_EQ(reached, std::vector<Key>{}) << "item " << item;
            std::erase_if(host.keys, [](WPARAM w) { return ((w >> 16) & 0xFF) == 'Z'; });
            offers = host.keys.size();
            bi(BiRemoveKey, item);
        }
    }
    XkbLockModifiers(x.d, XkbUseCoreKbd, numLock, 0);
    XSync(x.d, False);
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// Keys are offered with the platform's scan codes, also those that X numbers apart from them:
// the extended keys (whose prefix the report has no room for) and the keys after the main block.
TEST_F(HOOKS, KeysAreOfferedWithThePlatformsScanCodes) {
    const Window focus = focused_window();
    struct Case {
        KeySym key;
        int vk;
        int scan;
    } cases[] = {
        {XK_Home, 0x24, 0x47},
        {XK_Up, 0x26, 0x48},
        {XK_Prior, 0x21, 0x49},
        {XK_Left, 0x25, 0x4B},
        {XK_Right, 0x27, 0x4D},
        {XK_End, 0x23, 0x4F},
        {XK_Down, 0x28, 0x50},
        {XK_Next, 0x22, 0x51},
        {XK_Insert, 0x2D, 0x52},
        {XK_Delete, 0x2E, 0x53},
        {XK_Control_R, 0xA3, 0x1D},
        {XK_KP_Enter, 0x0D, 0x1C},
        {XK_KP_Divide, 0x6F, 0x35},
#ifndef BOARD_TEST_WINDOW_MANAGER // which keeps Print for itself
        {XK_Print, 0x2C, 0x37},
#endif
        {XK_Pause, 0x13, 0x45},
        {XK_Super_L, 0x5B, 0x5B},
        {XK_Super_R, 0x5C, 0x5C},
        {XK_Menu, 0x5D, 0x5D},
        // Keys of the main block keep theirs (the sound keys' codes are checked with their
        // virtual keys).
        {XK_Escape, 0x1B, 0x01},
        {XK_Control_L, 0xA2, 0x1D},
        {XK_KP_Home, 0x24, 0x47},
        {XK_F12, 0x7B, 0x58},
        {XK_Num_Lock, 0x90, 0x45}, // last: it turns Num Lock on
    };
    // The right Alt key gives Alt or the third level, as the layout has it.
    KeyCode rightAlt = keycode(XK_Alt_R);
    if (!rightAlt)
        rightAlt = keycode(XK_ISO_Level3_Shift);
    ASSERT_NE(rightAlt, 0);
    host.set_answer(1);
    host.answers = {{'Z', 0}}; // the key that follows what was typed passes
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    bi(BiAddKey, 0);
    // False when the keys stopped reaching the window.
    auto offered_as = [&](KeyCode key, int vk, int scan) {
        std::vector<Key> reached;
        if (!type_keys(focus, {{key, true}, {key, false}}, &reached))
            return false;
        // Offered by the time the key after it reached the window.
        std::lock_guard<std::mutex> lock(host.m);
        std::erase_if(host.keys, [](WPARAM w) { return ((w >> 16) & 0xFF) == 'Z'; });
        const WPARAM code = WPARAM(vk) << 16 | WPARAM(scan) << 24;
        EXPECT_EQ(host.keys, (std::vector<WPARAM>{1 | code, 2 | code}));
        EXPECT_EQ(reached, std::vector<Key>{}) << "taken";
        host.keys.clear();
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.key));
        const KeyCode key = keycode(c.key);
        ASSERT_NE(key, 0);
        ASSERT_TRUE(offered_as(key, c.vk, c.scan));
    }
    SCOPED_TRACE("right Alt");
    EXPECT_TRUE(offered_as(rightAlt, 0xA5, 0x38));
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

TEST_F(HOOKS, AKeyboardHookWithNoListedKeyToGrabAnswersZero) {
    // Another program holds every key; beside a window manager, which holds keys of its own on
    // the root, no program can (the server refuses it), so there it holds the one key listed.
#ifdef BOARD_TEST_WINDOW_MANAGER
    const int held = keycode(XK_a);
    const std::vector<int> items = {'A'};
#else
    const int held = AnyKey;
    const std::vector<int> items = {'A', 0};
#endif
    XGrabKey(x.d, held, AnyModifier, x.root(), False, GrabModeAsync, GrabModeAsync);
    XSync(x.d, False);
    for (const int item : items) {
        bi(BiAddKey, item);
        EXPECT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 0)
            << "item " << item;
        bi(BiRemoveKey, item);
    }
    EXPECT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1)
        << "nothing listed: nothing to miss";
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
    XUngrabKey(x.d, held, AnyModifier, x.root());
    XSync(x.d, False);
    bi(BiAddKey, 'A');
    EXPECT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// A window manager's frame and title bar belong to the window they frame, outside its client area.
// Bare, the test frames the window as a window manager does; under one, the manager frames it.
TEST_F(HOOKS, TheClientAreaFlagLeavesTheFrameOutside) {
#ifdef BOARD_TEST_WINDOW_MANAGER
    const Window client = x.top_level(100, 100, 300, 200, 0, ButtonPressMask);
#else
    const Window client = x.framed_window(100, 100, 300, 200, 20, ButtonPressMask).second;
#endif
    // The title bar lies between the top of the frame (the window's top-level ancestor) and the
    // top of the window.
    Window frame = client, parent = client;
    while (parent != x.root()) {
        frame = parent;
        Window root = 0, *children = nullptr;
        unsigned int n = 0;
        ASSERT_TRUE(XQueryTree(x.d, frame, &root, &parent, &children, &n));
        if (children)
            XFree(children);
    }
    ASSERT_NE(frame, client) << "the window is framed";
    XWindowAttributes framed;
    ASSERT_TRUE(XGetWindowAttributes(x.d, frame, &framed));
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(x.d, client, x.root(), 0, 0, &left, &top, &child);
    const auto [px, inside] = x.centre(client);
    const int title = (framed.y + top) / 2;
    ASSERT_LT(framed.y, title);
    ASSERT_LT(title, top);

    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    struct Case {
        BOOL clientOnly;
        int y;
        int code;
    } cases[] = {
        {FALSE, title, BiLeftDown},             // the title bar counts as the window
        {FALSE, inside, BiLeftDown},            // as its inside does
        {TRUE, title, BiLeftDown | BiPassedOn}, // outside its client area
        {TRUE, inside, BiLeftDown},
    };
    size_t reports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "client only " << c.clientOnly << " at " << px << "," << c.y);
        bi(BiExclusive, hwnd(client), c.clientOnly);
        move(px, c.y);
        ASSERT_TRUE(host.wait_reports(reports + 1));
        click(1, true);
        ASSERT_TRUE(host.wait_reports(reports + 2));
        click(1, false); // passed on or taken as its press was
        ASSERT_TRUE(host.wait_reports(reports + 3));
        std::lock_guard<std::mutex> lock(host.m);
        EXPECT_EQ(host.reports[reports + 1], (Report{c.code, px, c.y}));
        EXPECT_EQ(host.reports[reports + 2], (Report{(c.code & BiPassedOn) | BiLeftUp, px, c.y}));
        reports = host.reports.size();
    }
    bi(BiExclusive, HWND(nullptr), FALSE);
}

// A window that a watched window owns (its dialog) lies below it, as its children do, also where
// a window manager frames both; in exclusive mode the windows the exclusive window owns are its.
TEST_F(HOOKS, WindowsOwnedByAWatchedWindowLieBelowIt) {
    const long presses = ButtonPressMask | ButtonReleaseMask;
    const Window owner = x.top_level(100, 100, 300, 200, 0, presses);
    const Window dialog = x.top_level(600, 100, 300, 200, owner, presses);
    const Window inside = x.window(10, 10, 100, 100, dialog, presses);
    const Window stranger = x.top_level(100, 500, 300, 200, 0, presses);
    ASSERT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
    struct Case {
        const char* what;
        bool exclusive; // the owner exclusive, else watched
        Window target;
        bool passes;
    } cases[] = {
        {"the dialog of a watched window", false, dialog, true},
        {"a child of that dialog", false, inside, true},
        {"a window it does not own", false, stranger, false},
        {"the dialog of the exclusive window", true, dialog, false},
        {"a window the exclusive window does not own", true, stranger, true},
    };
    size_t reports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exclusive)
            bi(BiExclusive, hwnd(owner), FALSE);
        else
            bi(BiAddWatched, hwnd(owner));
        const auto [px, py] = x.centre(c.target);
        move(px, py); // reported or not, as the move before it passed on or not
        click(1, true);
        auto press = [&] {
            return std::find_if(host.reports.begin() + reports, host.reports.end(),
                                [](const Report& r) { return (r.code & 0x7F) == BiLeftDown; });
        };
        ASSERT_TRUE(wait_until(host.m, host.cv, [&] { return press() != host.reports.end(); }));
        click(1, false); // passed on or taken as its press was
        ASSERT_TRUE(wait_until(host.m, host.cv, [&] {
            return host.reports.back().code == (c.passes ? BiLeftUp | BiPassedOn : BiLeftUp);
        }));
        {
            std::lock_guard<std::mutex> lock(host.m);
            EXPECT_EQ(*press(), (Report{c.passes ? BiLeftDown | BiPassedOn : BiLeftDown, px, py}));
            reports = host.reports.size();
        }
        XEvent e;
        if (c.passes) {
            EXPECT_TRUE(arrives(c.target, ButtonPress, &e)) << "the window gets its click";
        } else {
            EXPECT_FALSE(got(c.target, ButtonPress)) << "a taken click never reaches its window";
        }
        while (XCheckMaskEvent(x.d, presses, &e)) {
        }
        bi(BiExclusive, HWND(nullptr), FALSE);
        bi(BiRemoveWatched, hwnd(owner));
    }
}

TEST_F(HOOKS, NoPointerHookWhileAnotherProgramHoldsTheButtons) {
    // The pointer's presses as another program grabs them through the input extension.
    constexpr int kCorePointer = 2;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_ButtonPress);
    XIEventMask mask{kCorePointer, static_cast<int>(sizeof bits), bits};
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    XIGrabButton(x.d, kCorePointer, XIAnyButton, x.root(), None, XIGrabModeAsync, XIGrabModeAsync,
                 False, &mask, 1, &any);
    XSync(x.d, False);
    EXPECT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 0);

    XIUngrabButton(x.d, kCorePointer, XIAnyButton, x.root(), 1, &any);
    XSync(x.d, False);
    EXPECT_EQ(bi(BiMouseHook, static_cast<IBoardTarget*>(&host), kMouseMessage), 1);
}

// Another program (a window manager) holds some keys on the root: the listed keys it does not
// hold are still taken, and those it holds with some modifiers are taken with the others.
TEST_F(HOOKS, KeysHeldByAnotherProgramLeaveTheOthersTaken) {
    const Window focus = focused_window();
    const KeyCode a = keycode(XK_a);
    const KeyCode b = keycode(XK_b);
    const KeyCode f1 = keycode(XK_F1);
    const KeyCode alt = keycode(XK_Alt_L);
    struct Case {
        const char* what;
        int heldKey; // held by the other program (AnyKey: all of them)
        unsigned int heldModifiers;
        std::vector<int> items;
        std::vector<std::vector<KeyCode>> strokes; // keys pressed together, in this order
        std::vector<WPARAM> offered;
        std::vector<KeyCode> toOther;
    } cases[] = {
        {"one key held whole",
         b,
         AnyModifier,
         {'A', 'B', 0x70},
         {{b}, {a}, {f1}},
         {offered(1, 'A', a), offered(2, 'A', a), offered(1, 0x70, f1), offered(2, 0x70, f1)},
         {b}},
        {"a key held with Alt only",
         f1,
         Mod1Mask,
         {0x70},
         {{alt, f1}, {f1}},
         {offered(1, 0x70, f1), offered(2, 0x70, f1)},
         {f1}},
        {"every key listed",
         b,
         AnyModifier,
         {0},
         {{b}, {a}},
         {offered(1, 'A', a), offered(2, 'A', a)},
         {b}},
#ifndef BOARD_TEST_WINDOW_MANAGER // which holds keys of its own: no other program can hold all
        {"every key held", AnyKey, AnyModifier, {'A'}, {{a}}, {}, {a}},
#endif
    };
    host.set_answer(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XGrabKey(x.d, c.heldKey, c.heldModifiers, x.root(), False, GrabModeAsync, GrabModeAsync);
        XSync(x.d, False);
        ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
        for (const int item : c.items)
            bi(BiAddKey, item); // added while hooked, as a host may

        for (const auto& stroke : c.strokes) {
            for (const KeyCode key : stroke)
                XTestFakeKeyEvent(x.d, key, True, CurrentTime);
            for (auto key = stroke.rbegin(); key != stroke.rend(); ++key)
                XTestFakeKeyEvent(x.d, *key, False, CurrentTime);
            XSync(x.d, False);
        }
        XEvent e;
        for (const KeyCode key : c.toOther) {
            ASSERT_TRUE(arrives(x.root(), KeyPress, &e)) << "key " << int(key) << " to its holder";
            EXPECT_EQ(e.xkey.keycode, key);
        }
        ASSERT_TRUE(host.wait_keys(c.offered.size()));
        {
            std::lock_guard<std::mutex> lock(host.m);
            EXPECT_EQ(host.keys, c.offered);
            host.keys.clear();
        }
        // What reached the focused window: Alt, pressed on its own, and nothing taken.
        while (XCheckTypedWindowEvent(x.d, focus, KeyPress, &e))
            EXPECT_EQ(e.xkey.keycode, alt);

        EXPECT_EQ(bi(BiKeyboardUnhook), 1);
        for (const int item : c.items)
            bi(BiRemoveKey, item);
        XUngrabKey(x.d, c.heldKey, c.heldModifiers, x.root());
        XSync(x.d, False);
    }
}

// A listed key that the keyboard's mapping moves to another key is taken there.
TEST_F(HOOKS, ListedKeysFollowTheKeyboardMapping) {
    const Window focus = focused_window();
    const KeyCode b = keycode(XK_b);
    int per = 0;
    KeySym* mapped = XGetKeyboardMapping(x.d, b, 1, &per);
    ASSERT_NE(mapped, nullptr);
    std::vector<KeySym> before(mapped, mapped + per), asC(per, NoSymbol);
    XFree(mapped);
    asC[0] = XK_c;
    host.set_answer(1);
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&host), kKeyMessage), 1);
    bi(BiAddKey, 'C');
    XChangeKeyboardMapping(x.d, b, per, asC.data(), 1);
    XSync(x.d, False);

    // The key reaches the window until the library has heard of the new mapping, which a loaded
    // machine may make it do late; each press is followed to where it went.
    bool offered = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!offered && std::chrono::steady_clock::now() < give_up) {
        press(b);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        XEvent e;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(host.m);
                offered = !host.keys.empty();
            }
            if (offered || XCheckTypedWindowEvent(x.d, focus, KeyPress, &e))
                break;
            pollfd fd{ConnectionNumber(x.d), POLLIN, 0};
            poll(&fd, 1, 20);
            XSync(x.d, False);
        }
    }
    EXPECT_TRUE(offered);
    ASSERT_TRUE(host.wait_keys(2));
    EXPECT_EQ(host.keys[0], 1u | ('C' << 16) | (WPARAM(b - 8) << 24));

    XChangeKeyboardMapping(x.d, b, per, before.data(), 1);
    XSync(x.d, False);
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// A host that does not answer in time.
class StuckHost : public Host {
public:
    LRESULT Send(UINT message, WPARAM w, LPARAM l) override {
        Host::Send(message, w, l);
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return released; });
        return 1;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
    bool released = false;
};

TEST_F(HOOKS, UnansweredKeyPassesOnAfterABoundedWait) {
    const Window focus = focused_window();
    // Never destroyed: the thread that waits in its Send may still be on its way out of it when
    // the process ends.
    static StuckHost& stuck = *new StuckHost;
    ASSERT_EQ(bi(BiKeyboardHook, static_cast<IBoardTarget*>(&stuck), kKeyMessage), 1);
    bi(BiAddKey, 0);
    const KeyCode a = keycode(XK_a), b = keycode(XK_b);
    press(a);
    EXPECT_TRUE(stuck.wait_keys(1));
    XEvent e;
    ASSERT_TRUE(arrives(focus, KeyPress, &e)) << "the keyboard is not left frozen";
    EXPECT_EQ(e.xkey.keycode, a);
    // A key while the host still has not answered waits its turn, and passes on meanwhile.
    press(b);
    ASSERT_TRUE(arrives(focus, KeyPress, &e));
    EXPECT_EQ(e.xkey.keycode, b);
    stuck.release();
    ASSERT_TRUE(stuck.wait_keys(2)) << "offered once the host answered the first";
    EXPECT_EQ(stuck.keys[1], 1u | ('B' << 16) | (WPARAM(b - 8) << 24));
    EXPECT_EQ(bi(BiKeyboardUnhook), 1);
}

// Runs in a process of its own (which owns nothing yet); exits with the number of the first check
// that failed.
void ownership_steps() {
    int ready[2];
    if (pipe(ready) != 0)
        std::_Exit(1);
    const pid_t owner = fork();
    if (owner == 0) {
        const char ok = BiInitialize() ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    if (read(ready[0], &answer, 1) != 1 || answer != 'y')
        std::_Exit(2);
    if (BiInitialize() != nullptr) // another process owns the manager
        std::_Exit(3);
    // A host with a runtime folder of its own (another user) on the same display.
    char other[] = "/tmp/board-runtime-XXXXXX";
    if (!mkdtemp(other))
        std::_Exit(9);
    setenv("XDG_RUNTIME_DIR", other, 1);
    if (BiInitialize() != nullptr) // the display has its owner
        std::_Exit(10);
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    // The killed owner's ownership ends with it: its lock at once, its selection once the X
    // server has taken in that its connection closed, which it does in its own time.
    BiDispatcher bi = nullptr;
    for (int tries = 0; tries < 3000 && !bi; ++tries)
        if (!(bi = BiInitialize()))
            usleep(10000);
    if (!bi)
        std::_Exit(4);
    if (BiInitialize() != nullptr) // initialised already
        std::_Exit(5);
    if (bi(static_cast<BiAction>(99)) != 0 || BiDeinitialize(nullptr) != 0)
        std::_Exit(6);
    if (BiDeinitialize(bi) != 1 || bi(BiAddKey, 1) != 0) // no longer initialised
        std::_Exit(7);
    bi = BiInitialize(); // the owner may initialise again
    if (!bi || BiDeinitialize(bi) != 1)
        std::_Exit(8);
    std::filesystem::remove_all(other);
    std::_Exit(0);
}

TEST(BoardManager, OneOwnerAtATimeAcrossProcesses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ownership_steps(), ::testing::ExitedWithCode(0), "");
}

} // namespace
