#include <slateo/board_manager.h>

#include "x_desktop.h"
#include "x_window_tree.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace BoardManagerInterface {

namespace {

using slateo_x::Desktop;
using slateo_x::HasProperty;
using slateo_x::QueryParent;

// How long a key waits for the host's answer: the keyboard of the whole display is frozen
// until the key is answered.
constexpr auto kKeyAnswerTime = std::chrono::milliseconds(500);
constexpr uint32_t kHeldButtons = 0x7F;
constexpr uint32_t kMoveReported = 0x80;

enum class Mouse { Move, LeftDown, LeftUp, RightDown, RightUp, Other };

int code_of(Mouse m) {
    switch (m) {
    case Mouse::Move:
        return BiMove;
    case Mouse::LeftDown:
        return BiLeftDown;
    case Mouse::LeftUp:
        return BiLeftUp;
    case Mouse::RightDown:
        return BiRightDown;
    case Mouse::RightUp:
        return BiRightUp;
    default:
        return 0; // the middle button and the wheel are not reported
    }
}

Window xid(HWND w) {
    return static_cast<Window>(reinterpret_cast<uintptr_t>(w));
}

// The process's manager state. Ownership across processes is a lock file held with flock, so
// it ends with the process however the process ends.
struct Manager {
    std::mutex init;
    bool owner = false;
    int lockFile = -1;
    bool initialised = false;

    std::mutex lists; // watched windows and key items
    std::vector<Window> watched;
    std::vector<int> keys;

    // The rest is used on the desktop thread.
    bool mouseHooked = false;
    IBoardTarget* mouseTarget = nullptr;
    UINT mouseMessage = 0;
    Window exclusive = 0;
    bool clientOnly = false;
    uint32_t buttons = 0;
    int pointer = -1;                     // the master pointer whose presses are grabbed
    int grabbedHeld = 0;                  // buttons held under our active grab
    uint32_t letThrough = 0;              // left (bit 0) and right (bit 1) presses let through,
                                          // whose releases go to their window
    int lastX = INT_MIN, lastY = INT_MIN; // where the last move was heard
    std::atomic<bool> keyHooked{false};   // changed on the desktop thread
    std::set<KeyCode> grabbedKeys;        // the keys we hold a grab on
    std::map<KeyCode, int> held;          // taken keys held down (with their virtual keys), the
                                          // keyboard ours meanwhile
    bool ownGrab = false;                 // the keyboard grabbed by us, not by a key's press
    std::map<KeyCode, int> unseen;        // taken keys whose release goes to their window
    bool answering = false;               // a key the keyboard is frozen for is being offered
    IBoardTarget* keyTarget = nullptr;
    UINT keyMessage = 0;
    bool handlersSet = false;
};

// Never destroyed: the desktop thread may still run while the process ends.
Manager& manager() {
    static Manager* m = new Manager;
    return *m;
}

std::string lock_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (char& c : display)
        if (c == '/')
            c = '_';
    std::string dir = runtime && *runtime ? runtime : "/tmp";
    std::string name = "/slateo-board-manager" + display;
    if (!(runtime && *runtime))
        name += "-" + std::to_string(getuid());
    return dir + name + ".lock";
}

// The display's own mark of ownership: a selection, which one connection holds at a time, taken
// with the server grabbed so that two hosts starting together cannot both take it. It goes with
// the library's connection, however the process ends. True when this process holds it now.
bool own_display(Desktop* x) {
    bool owned = false;
    x->Run([&] {
        Display* d = x->display();
        const Atom selection = XInternAtom(d, "_SLATEO_BOARD_MANAGER", False);
        XGrabServer(d);
        if (XGetSelectionOwner(d, selection) == None) {
            const Window mark = XCreateSimpleWindow(d, x->root(), -1, -1, 1, 1, 0, 0, 0);
            XSetSelectionOwner(d, selection, mark, CurrentTime);
            owned = XGetSelectionOwner(d, selection) == mark;
        }
        XUngrabServer(d);
        XSync(d, False);
    });
    return owned;
}

// One owner per display: the lock file of the display in the user's runtime folder, and where
// there is a display, its selection, which hosts with other runtime folders (other users) see too.
bool take_ownership(Manager& m) {
    if (m.owner)
        return true;
    const int fd = open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    if (Desktop* x = Desktop::Get(); x && !own_display(x)) {
        close(fd);
        return false;
    }
    m.lockFile = fd;
    m.owner = true;
    return true;
}

// --- the pointer --------------------------------------------------------------------------------

void post_mouse(Manager& m, int code, int x, int y) {
    if (!m.mouseTarget)
        return;
    const WPARAM w = static_cast<WPARAM>(code & 0xFF) | (100u << 8);
    const LPARAM l = static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) |
                                         ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
    m.mouseTarget->Post(m.mouseMessage, w, l);
}

// The deepest window at a point of the screen.
Window window_at(Display* d, Window root, int x, int y) {
    Window current = root, child = 0;
    int cx = 0, cy = 0;
    for (int depth = 0; depth < 64; ++depth) {
        if (!XTranslateCoordinates(d, root, current, x, y, &cx, &cy, &child) || !child)
            break;
        current = child;
    }
    return current == root ? 0 : current;
}

bool inside_window(Display* d, Window w, Window root, int x, int y) {
    XWindowAttributes a;
    Window child = 0;
    int wx = 0, wy = 0;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, root, 0, 0, &wx, &wy, &child))
        return false;
    return x >= wx && y >= wy && x < wx + a.width && y < wy + a.height;
}

// True when w is ancestor or one of its descendants.
bool is_within(Display* d, Window root, Window w, Window ancestor) {
    for (int steps = 0; w && steps < 256; ++steps) {
        if (w == ancestor)
            return true;
        if (w == root)
            return false;
        Window parent = 0;
        if (!QueryParent(d, w, &parent))
            return false;
        w = parent;
    }
    return false;
}

bool has_wm_state(Display* d, Window w) {
    return HasProperty(d, w, XInternAtom(d, "WM_STATE", False));
}

// The window a program made among w and the windows below it, as a window manager marks it
// (WM_STATE); 0 when there is none near the top.
Window find_client(Display* d, Window w, int depth) {
    if (has_wm_state(d, w))
        return w;
    if (depth == 0)
        return 0;
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned int i = n; i-- > 0 && !found;) // from the top of the stack
        found = find_client(d, children[i], depth - 1);
    if (children)
        XFree(children);
    return found;
}

// The top-level program window that w belongs to: the program's own window inside a window
// manager's frame, or the top-level window itself where no manager framed it.
Window client_window(Display* d, Window root, Window w) {
    Window top = w;
    for (int steps = 0; steps < 256; ++steps) {
        Window parent = 0;
        if (!QueryParent(d, top, &parent))
            return w;
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    const Window client = find_client(d, top, 3);
    return client ? client : top;
}

// The window under a point as the hooks see it. A window manager's frame and title bar belong to
// the window they frame, outside its client area: with clientOnly they count as no window, as
// does the border of a window.
Window window_for_point(Display* d, Window root, int x, int y, bool clientOnly) {
    const Window under = window_at(d, root, x, y);
    if (!under)
        return 0;
    const Window client = client_window(d, root, under);
    if (!is_within(d, root, under, client))
        return clientOnly ? 0 : client;
    if (clientOnly && !inside_window(d, under, root, x, y))
        return 0;
    return under;
}

// True when w is ancestor or lies below it: through its parents, then the owner of its
// top-level window and that owner's parents, and so on.
bool lies_below(Display* d, Window root, Window w, Window ancestor) {
    for (int steps = 0; w && w != root && steps < 256; ++steps) {
        if (w == ancestor)
            return true;
        Window parent = 0;
        if (!QueryParent(d, w, &parent))
            return false;
        if (parent == root) {
            // The owner is a property of the program's window, which a window manager puts
            // inside a frame of its own: w is then that frame.
            const Window client = find_client(d, w, 3);
            const Window program = client ? client : w;
            if (program == ancestor)
                return true;
            Window owner = 0;
            if (!XGetTransientForHint(d, program, &owner) || owner == program || owner == w)
                return false;
            parent = owner;
        }
        w = parent;
    }
    return false;
}

void report_passed(Manager& m, Mouse event, int x, int y) {
    const int code = code_of(event);
    if (!code)
        return;
    if (code == BiMove) {
        // Only the first move that passes on after a taken event.
        if (m.buttons & kMoveReported)
            return;
        m.buttons |= kMoveReported;
    }
    post_mouse(m, code | BiPassedOn, x, y);
}

// The hook's decision for one pointer event: true when the event passes on to its window.
bool mouse_event(Desktop* x, Mouse event, int px, int py) {
    Manager& m = manager();
    if (!m.mouseTarget)
        return true;
    if ((m.buttons & kHeldButtons) == 0) {
        if (event == Mouse::LeftUp || event == Mouse::RightUp) {
            report_passed(m, event, px, py);
            return true;
        }
        Window under = 0;
        {
            std::unique_lock<std::mutex> lock(m.lists);
            if (!m.watched.empty() || m.exclusive) {
                under = window_for_point(x->display(), x->root(), px, py, m.clientOnly);
            }
            for (auto it = m.watched.rbegin(); under && it != m.watched.rend(); ++it)
                if (lies_below(x->display(), x->root(), under, *it)) {
                    lock.unlock();
                    report_passed(m, event, px, py);
                    return true;
                }
        }
        if (m.exclusive && !(under && lies_below(x->display(), x->root(), under, m.exclusive))) {
            report_passed(m, event, px, py);
            return true;
        }
    }
    const int code = code_of(event);
    if (!code)
        return false; // taken without a report
    switch (code) {
    case BiLeftDown:
        m.buttons |= 1;
        break;
    case BiLeftUp:
        m.buttons &= ~1u;
        break;
    case BiRightDown:
        m.buttons |= 2;
        break;
    case BiRightUp:
        m.buttons &= ~2u;
        break;
    default:
        break;
    }
    m.buttons &= ~kMoveReported;
    post_mouse(m, code, px, py);
    return false;
}

Mouse button_event(int button, bool down) {
    if (button == 1)
        return down ? Mouse::LeftDown : Mouse::LeftUp;
    if (button == 3)
        return down ? Mouse::RightDown : Mouse::RightUp;
    return Mouse::Other;
}

// The bit of a reported button among the presses let through (0 for the others).
uint32_t let_through_bit(int button) {
    return button == 1 ? 1u : button == 3 ? 2u : 0u;
}

// Where the pointer is now; false when it could not be asked.
bool pointer_position(Desktop* x, int pointer, int* px, int* py) {
    Window root = 0, child = 0;
    double rx = 0, ry = 0, wx = 0, wy = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    const bool found = XIQueryPointer(x->display(), pointer, x->root(), &root, &child, &rx, &ry,
                                      &wx, &wy, &buttons, &mods, &group);
    if (buttons.mask)
        XFree(buttons.mask);
    *px = static_cast<int>(rx);
    *py = static_cast<int>(ry);
    return found;
}

// Whether buttons other than `button` are down in an event's button state.
bool other_buttons_held(const XIButtonState& state, int button) {
    for (int i = 0; i < state.mask_len * 8; ++i)
        if (i != button && XIMaskIsSet(state.mask, i))
            return true;
    return false;
}

void on_raw_key_release(Desktop* x, KeyCode code);

void on_input(Desktop* x, XGenericEventCookie& cookie) {
    Manager& m = manager();
    Display* d = x->display();
    switch (cookie.evtype) {
    case XI_ButtonPress: {
        const auto* e = static_cast<const XIDeviceEvent*>(cookie.data);
        bool pass = true;
        if (m.mouseHooked)
            pass = mouse_event(x, button_event(e->detail, true), static_cast<int>(e->root_x),
                               static_cast<int>(e->root_y));
        // Every press of the grab is answered, or the display's pointer stays frozen. The grab
        // freezes the pointer at each press and release it gets, so that a press can be let
        // through also while the grab holds a taken button (one without a report, as the middle
        // button): the replay ends the grab and hands the press to its window, which then holds
        // the pointer until its buttons are up.
        const uint32_t bit = let_through_bit(e->detail);
        if (pass) {
            XIAllowEvents(d, e->deviceid, XIReplayDevice, e->time);
            m.grabbedHeld = 0;
            if (m.mouseHooked)
                m.letThrough |= bit;
        } else {
            XIAllowEvents(d, e->deviceid, XISyncDevice, e->time);
            ++m.grabbedHeld;
            m.letThrough &= ~bit;
        }
        break;
    }
    case XI_ButtonRelease: {
        const auto* e = static_cast<const XIDeviceEvent*>(cookie.data);
        if (m.grabbedHeld > 0)
            --m.grabbedHeld;
        m.letThrough &= ~let_through_bit(e->detail);
        if (m.mouseHooked)
            mouse_event(x, button_event(e->detail, false), static_cast<int>(e->root_x),
                        static_cast<int>(e->root_y));
        // A release under a grab that goes on (other buttons still held) froze the pointer and is
        // answered. The last release ends the grab by itself and is not: an answer that reached
        // the server after the next press, in the same millisecond, would thaw that press's grab,
        // and the press could then no longer be let through.
        if (other_buttons_held(e->buttons, e->detail))
            XIAllowEvents(d, e->deviceid, XISyncDevice, e->time);
        break;
    }
    case XI_RawButtonRelease: {
        // Heard only while the grab is not ours: the release of a press let through goes to the
        // press's window, and is reported as passed on where the pointer is.
        const uint32_t bit =
            let_through_bit(static_cast<int>(static_cast<const XIRawEvent*>(cookie.data)->detail));
        if (!m.mouseHooked || !(m.letThrough & bit))
            break;
        m.letThrough &= ~bit;
        int px = 0, py = 0;
        if (pointer_position(x, m.pointer, &px, &py))
            mouse_event(x, bit == 1 ? Mouse::LeftUp : Mouse::RightUp, px, py);
        break;
    }
    case XI_RawKeyRelease:
        on_raw_key_release(
            x, static_cast<KeyCode>(static_cast<const XIRawEvent*>(cookie.data)->detail));
        break;
    case XI_RawMotion: {
        // Raw moves carry no position on the screen: the pointer is asked where it is. Moves that
        // came while the last one was handled find it where that one did and tell nothing new.
        if (!m.mouseHooked)
            break;
        int px = 0, py = 0;
        if (!pointer_position(x, m.pointer, &px, &py) || (px == m.lastX && py == m.lastY))
            break;
        m.lastX = px;
        m.lastY = py;
        mouse_event(x, Mouse::Move, px, py);
        break;
    }
    default:
        break;
    }
}

// The desktop's pointer: the client pointer when one was chosen, else the first master pointer.
int master_pointer(Display* d) {
    int id = 0;
    if (XIGetClientPointer(d, None, &id) && id > 0)
        return id;
    int n = 0;
    XIDeviceInfo* devices = XIQueryDevice(d, XIAllMasterDevices, &n);
    id = 0;
    for (int i = 0; i < n && !id; ++i)
        if (devices[i].use == XIMasterPointer)
            id = devices[i].deviceid;
    if (devices)
        XIFreeDeviceInfo(devices);
    return id;
}

// Every move of the pointer, wherever it is: raw moves go to every client that selects them on
// the root, whatever window is under the pointer and whoever grabs it; a move event goes only to
// the first window up from the pointer that some client selected moves on. Raw releases, which
// the grab's own mask leaves out, come only while the grab is not ours: those of presses let
// through.
void select_motion(Desktop* x, int pointer, bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask{pointer, static_cast<int>(sizeof bits), bits};
    XISelectEvents(x->display(), x->root(), &mask, 1);
}

// --- keys ---------------------------------------------------------------------------------------

// The virtual-key code of a key as the host knows them.
int virtual_key(KeySym s) {
    if (s >= XK_a && s <= XK_z)
        return static_cast<int>(s - XK_a) + 'A';
    if ((s >= XK_A && s <= XK_Z) || (s >= XK_0 && s <= XK_9))
        return static_cast<int>(s);
    if (s >= XK_F1 && s <= XK_F24)
        return 0x70 + static_cast<int>(s - XK_F1);
    if (s >= XK_KP_0 && s <= XK_KP_9)
        return 0x60 + static_cast<int>(s - XK_KP_0);
    switch (s) {
    case XK_Cancel:
        return 0x03;
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
        return 0x09;
    case XK_Clear:
    case XK_KP_Begin: // keypad 5 without Num Lock
        return 0x0C;
    case XK_Return:
    case XK_KP_Enter:
        return 0x0D;
    case XK_Pause:
        return 0x13;
    case XK_Caps_Lock:
        return 0x14;
    case XK_Escape:
        return 0x1B;
    case XK_space:
        return 0x20;
    // The keypad's keys without Num Lock are the keys they stand for.
    case XK_Prior:
    case XK_KP_Prior:
        return 0x21;
    case XK_Next:
    case XK_KP_Next:
        return 0x22;
    case XK_End:
    case XK_KP_End:
        return 0x23;
    case XK_Home:
    case XK_KP_Home:
        return 0x24;
    case XK_Left:
    case XK_KP_Left:
        return 0x25;
    case XK_Up:
    case XK_KP_Up:
        return 0x26;
    case XK_Right:
    case XK_KP_Right:
        return 0x27;
    case XK_Down:
    case XK_KP_Down:
        return 0x28;
    case XK_Select:
        return 0x29;
    case XK_Execute:
        return 0x2B;
    case XK_Print:
        return 0x2C;
    case XK_Insert:
    case XK_KP_Insert:
        return 0x2D;
    case XK_Delete:
    case XK_KP_Delete:
        return 0x2E;
    case XK_Help:
        return 0x2F;
    case XK_Super_L:
        return 0x5B;
    case XK_Super_R:
        return 0x5C;
    case XK_Menu:
        return 0x5D;
    case XF86XK_Sleep:
        return 0x5F;
    case XK_KP_Multiply:
        return 0x6A;
    case XK_KP_Add:
        return 0x6B;
    case XK_KP_Separator:
        return 0x6C;
    case XK_KP_Subtract:
        return 0x6D;
    case XK_KP_Decimal:
        return 0x6E;
    case XK_KP_Divide:
        return 0x6F;
    case XK_Num_Lock:
        return 0x90;
    case XK_Scroll_Lock:
        return 0x91;
    case XK_Shift_L:
        return 0xA0;
    case XK_Shift_R:
        return 0xA1;
    case XK_Control_L:
        return 0xA2;
    case XK_Control_R:
        return 0xA3;
    case XK_Alt_L:
        return 0xA4;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
        return 0xA5;
    case XF86XK_Back:
        return 0xA6;
    case XF86XK_Forward:
        return 0xA7;
    case XF86XK_Reload:
        return 0xA8;
    case XF86XK_Stop:
        return 0xA9;
    case XF86XK_Search:
        return 0xAA;
    case XF86XK_Favorites:
        return 0xAB;
    case XF86XK_HomePage:
        return 0xAC;
    case XF86XK_AudioMute:
        return 0xAD;
    case XF86XK_AudioLowerVolume:
        return 0xAE;
    case XF86XK_AudioRaiseVolume:
        return 0xAF;
    case XF86XK_AudioNext:
        return 0xB0;
    case XF86XK_AudioPrev:
        return 0xB1;
    case XF86XK_AudioStop:
        return 0xB2;
    case XF86XK_AudioPlay:
    case XF86XK_AudioPause:
        return 0xB3;
    case XF86XK_Mail:
        return 0xB4;
    case XF86XK_AudioMedia:
        return 0xB5;
    case XF86XK_MyComputer:
        return 0xB6;
    case XF86XK_Calculator:
        return 0xB7;
    case XK_semicolon:
        return 0xBA;
    case XK_equal:
        return 0xBB;
    case XK_comma:
        return 0xBC;
    case XK_minus:
        return 0xBD;
    case XK_period:
        return 0xBE;
    case XK_slash:
        return 0xBF;
    case XK_grave:
        return 0xC0;
    case XK_bracketleft:
        return 0xDB;
    case XK_backslash:
        return 0xDC;
    case XK_bracketright:
        return 0xDD;
    case XK_apostrophe:
        return 0xDE;
    case XK_less: // the key beside the left Shift of ISO keyboards
        return 0xE2;
    default:
        return 0;
    }
}

// The virtual key of a key in a state of the modifiers: the keypad's keys as Num Lock and Shift
// select them (keypad 7 is the digit with Num Lock, Home without), every other key by its first
// level, as Shift changes no key's virtual key.
int key_vk(Display* d, KeyCode code, unsigned int state) {
    const unsigned int keypadModifiers = ShiftMask | XkbKeysymToModifiers(d, XK_Num_Lock);
    KeySym sym = NoSymbol;
    unsigned int consumed = 0;
    if (XkbLookupKeySym(d, code, state & keypadModifiers, &consumed, &sym) && IsKeypadKey(sym))
        return virtual_key(sym);
    return virtual_key(XkbKeycodeToKeysym(d, code, 0, 0));
}

// The platform's scan code of a key (its low byte: the report has no room for the prefix that
// marks the extended keys, so Home gives 0x47 as keypad 7 does). X key codes are the kernel's
// input codes plus 8, which are the scan codes for the main block of keys; the keys after it
// have codes of their own.
int scan_code(KeyCode code) {
    const int input = static_cast<int>(code) - 8;
    switch (input) {
    case 89: // Ro
        return 0x73;
    case 90: // Katakana
        return 0x78;
    case 91: // Hiragana
        return 0x77;
    case 92: // Henkan
        return 0x79;
    case 93: // Katakana/Hiragana
        return 0x70;
    case 94: // Muhenkan
        return 0x7B;
    case 95: // keypad comma of Japanese keyboards
        return 0x5C;
    case 96: // keypad Enter
        return 0x1C;
    case 97: // right Ctrl
        return 0x1D;
    case 98: // keypad /
        return 0x35;
    case 99: // Print Screen
        return 0x37;
    case 100: // right Alt
        return 0x38;
    case 102: // Home
        return 0x47;
    case 103: // Up
        return 0x48;
    case 104: // Page Up
        return 0x49;
    case 105: // Left
        return 0x4B;
    case 106: // Right
        return 0x4D;
    case 107: // End
        return 0x4F;
    case 108: // Down
        return 0x50;
    case 109: // Page Down
        return 0x51;
    case 110: // Insert
        return 0x52;
    case 111: // Delete
        return 0x53;
    case 113: // Mute
        return 0x20;
    case 114: // Volume Down
        return 0x2E;
    case 115: // Volume Up
        return 0x30;
    case 116: // Power
        return 0x5E;
    case 117: // keypad =
        return 0x59;
    case 119: // Pause
        return 0x45;
    case 121: // keypad comma
        return 0x7E;
    case 124: // Yen
        return 0x7D;
    case 125: // left Windows key
        return 0x5B;
    case 126: // right Windows key
        return 0x5C;
    case 127: // Menu
        return 0x5D;
    case 128: // browser Stop
        return 0x68;
    case 140: // Calculator
        return 0x21;
    case 142: // Sleep
        return 0x5F;
    case 143: // Wake
        return 0x63;
    case 155: // Mail
        return 0x6C;
    case 156: // browser Favorites
        return 0x66;
    case 157: // My Computer
        return 0x6B;
    case 158: // browser Back
        return 0x6A;
    case 159: // browser Forward
        return 0x69;
    case 163: // Next Track
        return 0x19;
    case 164: // Play/Pause
        return 0x22;
    case 165: // Previous Track
        return 0x10;
    case 166: // Stop
        return 0x24;
    case 172: // browser Home
        return 0x32;
    case 173: // browser Refresh
        return 0x67;
    case 217: // browser Search
        return 0x65;
    case 226: // Media Select
        return 0x6D;
    default:
        break;
    }
    // F13 to F23 follow one another; F24 stands apart.
    if (input >= 183 && input <= 193)
        return 0x64 + (input - 183);
    if (input == 194)
        return 0x76;
    return input;
}

// Keys are offered to the host one at a time, in the order they came, on a thread of the
// library's own: a key that comes while the host has not answered the last one waits its turn and
// is offered all the same. The display's keyboard stays frozen until a key is answered, so the
// answer is awaited a bounded time; an answer that comes later lets the key through. While the
// desktop's thread awaits an answer it still does what the host asks of it meanwhile: a host
// that calls the dispatcher from its key handler is answered at once.
class KeyOffers {
public:
    struct Offer {
        Desktop* desktop = nullptr;
        IBoardTarget* target = nullptr;
        UINT message = 0;
        WPARAM w = 0;
        std::atomic<bool> done{false};
        LRESULT result = 0;
    };

    std::shared_ptr<Offer> Queue(Desktop* x, IBoardTarget* target, UINT message, WPARAM w) {
        auto offer = std::make_shared<Offer>();
        offer->desktop = x;
        offer->target = target;
        offer->message = message;
        offer->w = w;
        std::lock_guard<std::mutex> lock(m_);
        if (!started_) {
            // Never joined: it lives with the process, as the manager does.
            std::thread offering([this] { Run(); });
            thread_ = offering.get_id();
            offering.detach();
            started_ = true;
        }
        queue_.push_back(offer);
        cv_.notify_all();
        return offer;
    }

    // On the desktop's thread: the answer, or nothing when it had not come by the deadline.
    std::optional<LRESULT> Wait(const std::shared_ptr<Offer>& offer,
                                std::chrono::steady_clock::time_point deadline) {
        std::thread::id answering;
        {
            std::lock_guard<std::mutex> lock(m_);
            answering = thread_;
        }
        if (!offer->desktop->Await([&] { return offer->done.load(); }, deadline, answering))
            return std::nullopt;
        std::lock_guard<std::mutex> lock(m_);
        return offer->result;
    }

    // Offers not made yet are dropped: the host's target may go with the hook.
    void DropWaiting() {
        std::lock_guard<std::mutex> lock(m_);
        queue_.clear();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return !queue_.empty(); });
            const std::shared_ptr<Offer> offer = queue_.front();
            queue_.pop_front();
            lock.unlock();
            const LRESULT result = offer->target->Send(offer->message, offer->w, 0);
            lock.lock();
            offer->result = result;
            offer->done = true;
            offer->desktop->Recheck();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Offer>> queue_;
    bool started_ = false;
    std::thread::id thread_; // the thread that offers the keys
};

KeyOffers& key_offers() {
    static KeyOffers* offers = new KeyOffers; // never destroyed, as the manager
    return *offers;
}

// Offers a key to the host for each listed item it matches, from the last item, until an answer
// takes it; true when taken. Answers are awaited until the deadline.
bool offer_key(Desktop* x, KeyCode code, int vk, int action,
               std::chrono::steady_clock::time_point deadline) {
    Manager& m = manager();
    if (!m.keyHooked || !m.keyTarget)
        return false;
    const int scan = scan_code(code);
    const WPARAM w = static_cast<WPARAM>(action & 0xFFFF) | (static_cast<WPARAM>(vk & 0xFF) << 16) |
                     (static_cast<WPARAM>(scan & 0xFF) << 24);
    std::vector<int> items;
    {
        std::lock_guard<std::mutex> lock(m.lists);
        items = m.keys;
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (*it != 0 && *it != vk)
            continue;
        const auto answer =
            key_offers().Wait(key_offers().Queue(x, m.keyTarget, m.keyMessage, w), deadline);
        if (!answer)
            return false; // late: the key goes on, and its offer stays in the queue
        if (*answer != 0)
            return true;
        if (!m.keyHooked)
            return false; // unhooked by the host meanwhile
    }
    return false;
}

// Offers a key the keyboard is frozen for; true when taken. The host may remove the hook from its
// handler meanwhile: the frozen keyboard is then left to the caller.
bool offer_frozen_key(Desktop* x, KeyCode code, int vk, int action) {
    Manager& m = manager();
    m.answering = true;
    const bool taken =
        offer_key(x, code, vk, action, std::chrono::steady_clock::now() + kKeyAnswerTime);
    m.answering = false;
    return taken;
}

// The hook went while the host answered a key: the keyboard is given back, with the key taken or
// handed on to its window as the host answered.
void give_back_keyboard(Desktop* x, bool taken, Time time) {
    Display* d = x->display();
    if (!taken)
        XAllowEvents(d, ReplayKeyboard, time);
    XUngrabKeyboard(d, CurrentTime);
}

// While a taken key is held the keyboard is ours: our own grab of it, with the keyboard frozen
// after each key until we answer it, so that every other key can still be handed on to its
// window (the server replays the key it holds). The grab a listed key's press started would end
// with that key's release, and leave the releases of keys taken after it to their windows.
// The grab takes the time of the press that started the hold: a later time would make the keys
// already typed after it too old to be handed on.
void hold_keyboard(Desktop* x, Time pressed) {
    Manager& m = manager();
    if (!m.ownGrab)
        m.ownGrab = XGrabKeyboard(x->display(), x->root(), False, GrabModeAsync, GrabModeSync,
                                  pressed) == GrabSuccess;
    XAllowEvents(x->display(), SyncKeyboard, CurrentTime);
}

// A replayed key ended our hold of the keyboard: the taken keys still held are released to their
// windows. Every key event after the replay is handled by the server after it, and its raw
// release reaches us in that order: each held key's release is offered when that is heard, in
// turn with the keys that come after it.
void keyboard_given_up(Manager& m) {
    m.ownGrab = false;
    for (const auto& [code, vk] : m.held)
        m.unseen[code] = vk;
    m.held.clear();
}

// The host hears of the release of a taken key that went to its window unseen.
void on_raw_key_release(Desktop* x, KeyCode code) {
    Manager& m = manager();
    const auto it = m.unseen.find(code);
    if (it == m.unseen.end())
        return;
    const int vk = it->second;
    m.unseen.erase(it);
    offer_key(x, code, vk, 2, std::chrono::steady_clock::now());
}

// Every key event that reaches us was frozen for our answer, and is answered on every path: a
// frozen keyboard freezes the display's input. The server sends us no release between the
// repeats of a held key, so a held key's press is the keyboard repeating it.
void on_key(Desktop* x, const XKeyEvent& e) {
    Manager& m = manager();
    Display* d = x->display();
    const KeyCode code = static_cast<KeyCode>(e.keycode);
    const bool holding = !m.held.empty();
    const auto held = m.held.find(code);
    if (e.type == KeyPress && held != m.held.end()) {
        // A repeat of a taken key is offered as a further down, and taken with its first press
        // whatever the answer, as its release is.
        offer_frozen_key(x, code, held->second, 1);
        if (!m.keyHooked)
            give_back_keyboard(x, true, e.time);
        else
            XAllowEvents(d, SyncKeyboard, CurrentTime);
        return;
    }
    if (e.type == KeyPress) {
        const int vk = key_vk(d, code, e.state);
        const bool taken = offer_frozen_key(x, code, vk, 1);
        if (!m.keyHooked) {
            give_back_keyboard(x, taken, e.time);
            return;
        }
        if (taken) {
            m.held[code] = vk;
            m.unseen.erase(code);
            hold_keyboard(x, e.time);
            return;
        }
        // To its window, as if nothing had held it; its release follows it there.
        XAllowEvents(d, ReplayKeyboard, e.time);
        if (holding)
            keyboard_given_up(m);
        return;
    }
    if (held != m.held.end()) {
        const int vk = held->second;
        m.held.erase(held);
        offer_frozen_key(x, code, vk, 2); // taken with its press, whatever the answer
        if (!m.keyHooked) {
            give_back_keyboard(x, true, e.time);
        } else if (m.held.empty()) {
            if (m.ownGrab)
                XUngrabKeyboard(d, CurrentTime);
            else
                XAllowEvents(d, AsyncKeyboard, CurrentTime);
            m.ownGrab = false;
        } else if (m.ownGrab) {
            XAllowEvents(d, SyncKeyboard, CurrentTime);
        } else {
            // Without a grab of our own the hold ended with the key that started it.
            XAllowEvents(d, AsyncKeyboard, CurrentTime);
            keyboard_given_up(m);
        }
        return;
    }
    // The release of a key pressed before the taken one, or let through meanwhile.
    XAllowEvents(d, ReplayKeyboard, e.time);
    if (holding)
        keyboard_given_up(m);
}

void on_root_event(Desktop* x, XEvent& event) {
    if (event.type == KeyPress || event.type == KeyRelease)
        on_key(x, event.xkey);
}

std::pair<size_t, size_t> grab_listed_keys(Desktop* x);

void ensure_handlers(Desktop* x) {
    Manager& m = manager();
    if (m.handlersSet)
        return;
    x->SetGenericHandler([x](XGenericEventCookie& c) { on_input(x, c); });
    // No release between the repeats of a held key: a taken key is offered as repeated downs and
    // one up, as the keyboard sends them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(x->display(), True, &detectable);
    x->Watch(x->root(), [x](XEvent& e) { on_root_event(x, e); });
    // The listed keys may sit on other keys of the new mapping.
    x->SetMappingHandler([x] { grab_listed_keys(x); });
    m.handlersSet = true;
}

// --- actions ------------------------------------------------------------------------------------

// Runs a hook's set-up on the desktop's thread and gives its answer; 0 without a desktop.
template <typename SetUp> intptr_t hook_on_desktop(SetUp setUp) {
    Manager& m = manager();
    Desktop* x = Desktop::Get();
    if (!x)
        return 0;
    intptr_t result = 0;
    x->Run([&] { result = setUp(m, x); });
    return result;
}

intptr_t hook_mouse(IBoardTarget* target, UINT message) {
    return hook_on_desktop([&](Manager& m, Desktop* x) -> intptr_t {
        m.mouseTarget = target;
        m.mouseMessage = message;
        if (!m.mouseHooked && x->xi_opcode() >= 0) {
            ensure_handlers(x);
            Display* d = x->display();
            if (m.pointer <= 0)
                m.pointer = master_pointer(d);
            if (m.pointer <= 0)
                return 0;
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            // Moves under the grab are heard as raw moves, like all others; the server gives a
            // grabbing client its raw events through the grab alone.
            XISetMask(bits, XI_ButtonPress);
            XISetMask(bits, XI_ButtonRelease);
            XISetMask(bits, XI_RawMotion);
            XIEventMask mask{m.pointer, static_cast<int>(sizeof bits), bits};
            XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
            const int failed = XIGrabButton(d, m.pointer, XIAnyButton, x->root(), None,
                                            XIGrabModeSync, XIGrabModeAsync, False, &mask, 1, &any);
            if (failed != 0)
                return 0;
            select_motion(x, m.pointer, true);
            XSync(d, False);
            m.mouseHooked = true;
            m.grabbedHeld = 0;
            m.letThrough = 0;
            m.lastX = m.lastY = INT_MIN;
        }
        return m.mouseHooked ? 1 : 0;
    });
}

void unhook_mouse() {
    Manager& m = manager();
    Desktop* x = Desktop::Get();
    if (!x)
        return;
    x->Run([&] {
        Display* d = x->display();
        if (m.mouseTarget) {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(d, x->root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
            if (m.buttons & 1)
                post_mouse(m, BiLeftUp, rx, ry);
            if (m.buttons & 2)
                post_mouse(m, BiRightUp, rx, ry);
        }
        m.buttons = 0;
        if (m.mouseHooked) {
            XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
            XIUngrabButton(d, m.pointer, XIAnyButton, x->root(), 1, &any);
            if (m.grabbedHeld > 0)
                XIUngrabDevice(d, m.pointer, CurrentTime);
            select_motion(x, m.pointer, false);
            XSync(d, False);
            m.mouseHooked = false;
            m.grabbedHeld = 0;
            m.letThrough = 0;
        }
    });
}

// The keys of the key list: every key for an item 0, else those whose virtual key is listed.
std::set<KeyCode> listed_keys(Display* d, Manager& m) {
    std::vector<int> items;
    {
        std::lock_guard<std::mutex> lock(m.lists);
        items = m.keys;
    }
    std::set<KeyCode> keys;
    if (items.empty())
        return keys;
    const bool every = std::find(items.begin(), items.end(), 0) != items.end();
    int low = 0, high = 0;
    XDisplayKeycodes(d, &low, &high);
    const unsigned int numLock = XkbKeysymToModifiers(d, XK_Num_Lock);
    const unsigned int states[] = {0, numLock, ShiftMask, numLock | ShiftMask};
    auto listed = [&](int vk) {
        return vk && std::find(items.begin(), items.end(), vk) != items.end();
    };
    for (int code = low; code <= high; ++code) {
        const auto key = static_cast<KeyCode>(code);
        // A keypad key is grabbed for the virtual key of each Num Lock state; its press is
        // offered for the one of the state it comes in.
        if (every || std::any_of(std::begin(states), std::end(states),
                                 [&](unsigned int state) { return listed(key_vk(d, key, state)); }))
            keys.insert(key);
    }
    return keys;
}

// Holds a grab on the listed keys and on no other. A key is grabbed with every modifier at once;
// where another program holds that key with some modifiers (a window manager's Alt+Tab), with
// each combination it leaves free; a key it holds whole is not ours to take. Gives the number of
// listed keys and of those grabbed.
std::pair<size_t, size_t> grab_listed_keys(Desktop* x) {
    Manager& m = manager();
    Display* d = x->display();
    if (!m.keyHooked)
        return {0, 0};
    const std::set<KeyCode> wanted = listed_keys(d, m);
    for (auto it = m.grabbedKeys.begin(); it != m.grabbedKeys.end();) {
        if (wanted.count(*it)) {
            ++it;
            continue;
        }
        XUngrabKey(d, *it, AnyModifier, x->root());
        it = m.grabbedKeys.erase(it);
    }
    std::vector<std::pair<unsigned long, KeyCode>> requests;
    XSync(d, False);
    x->TakeFailedRequests();
    for (const KeyCode key : wanted)
        if (m.grabbedKeys.insert(key).second) {
            requests.emplace_back(NextRequest(d), key);
            XGrabKey(d, key, AnyModifier, x->root(), False, GrabModeAsync, GrabModeSync);
        }
    XSync(d, False);
    const std::vector<unsigned long> failed = x->TakeFailedRequests();
    // Each key another program holds is tried with every modifier combination; a key it holds
    // with all of them is not ours.
    for (const auto& [serial, key] : requests) {
        if (std::find(failed.begin(), failed.end(), serial) == failed.end())
            continue;
        constexpr unsigned int kCombinations = 0x100;
        for (unsigned int mods = 0; mods < kCombinations; ++mods)
            XGrabKey(d, key, mods, x->root(), False, GrabModeAsync, GrabModeSync);
        XSync(d, False);
        if (x->TakeFailedRequests().size() >= kCombinations)
            m.grabbedKeys.erase(key);
    }
    x->TakeError();
    return {wanted.size(), m.grabbedKeys.size()};
}

// Releases of keys on the root: heard wherever they go, grabs or not.
void select_key_releases(Desktop* x, bool on) {
    if (x->xi_opcode() < 0)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on)
        XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(x->display(), x->root(), &mask, 1);
}

void release_keys(Desktop* x) {
    Manager& m = manager();
    Display* d = x->display();
    XUngrabKey(d, AnyKey, AnyModifier, x->root());
    // A key the host is answering holds the keyboard frozen: it is let go once answered.
    if (!m.answering)
        XUngrabKeyboard(d, CurrentTime);
    select_key_releases(x, false);
    XSync(d, False);
    m.grabbedKeys.clear();
    m.held.clear();
    m.unseen.clear();
    m.ownGrab = false;
    m.keyHooked = false;
    key_offers().DropWaiting();
}

// 1 when the hook is in place: 0 when keys are listed and not one of them could be grabbed.
intptr_t hook_keyboard(IBoardTarget* target, UINT message) {
    return hook_on_desktop([&](Manager& m, Desktop* x) -> intptr_t {
        m.keyTarget = target;
        m.keyMessage = message;
        if (!m.keyHooked) {
            ensure_handlers(x);
            m.keyHooked = true;
            select_key_releases(x, true);
            const auto [listed, grabbed] = grab_listed_keys(x);
            if (listed > 0 && grabbed == 0) {
                release_keys(x);
                return 0;
            }
        }
        return 1;
    });
}

// After a change of the key list.
void regrab_keys() {
    if (!manager().keyHooked)
        return;
    if (Desktop* x = Desktop::Get())
        x->Run([x] { grab_listed_keys(x); });
}

void unhook_keyboard() {
    Manager& m = manager();
    Desktop* x = Desktop::Get();
    if (!x || !m.keyHooked)
        return;
    x->Run([x] { release_keys(x); });
}

template <typename T> void remove_all(std::mutex& lock, std::vector<T>& list, T value) {
    std::lock_guard<std::mutex> guard(lock);
    std::erase(list, value);
}

template <typename T> void append(std::mutex& lock, std::vector<T>& list, T value) {
    std::lock_guard<std::mutex> guard(lock);
    list.push_back(value);
}

intptr_t dispatch(BiAction action, ...) {
    Manager& m = manager();
    {
        std::lock_guard<std::mutex> lock(m.init);
        if (!m.initialised)
            return 0;
    }
    va_list args;
    va_start(args, action);
    intptr_t result = 1;
    switch (action) {
    case BiMouseHook: {
        auto* target = va_arg(args, IBoardTarget*);
        const UINT message = va_arg(args, UINT);
        result = hook_mouse(target, message);
        break;
    }
    case BiMouseUnhook:
        unhook_mouse();
        break;
    case BiExclusive: {
        const HWND window = va_arg(args, HWND);
        const BOOL client = va_arg(args, BOOL);
        if (Desktop* x = Desktop::Get())
            x->Run([&] {
                m.exclusive = xid(window);
                m.clientOnly = client != 0;
            });
        break;
    }
    case BiAddWatched:
        append(m.lists, m.watched, xid(va_arg(args, HWND)));
        break;
    case BiRemoveWatched:
        remove_all(m.lists, m.watched, xid(va_arg(args, HWND)));
        break;
    case BiKeyboardHook: {
        auto* target = va_arg(args, IBoardTarget*);
        const UINT message = va_arg(args, UINT);
        result = hook_keyboard(target, message);
        break;
    }
    case BiKeyboardUnhook:
        unhook_keyboard();
        break;
    case BiAddKey:
        append(m.lists, m.keys, va_arg(args, int));
        regrab_keys();
        break;
    case BiRemoveKey:
        remove_all(m.lists, m.keys, va_arg(args, int));
        regrab_keys();
        break;
    default:
        result = 0;
        break;
    }
    va_end(args);
    return result;
}

} // namespace

BiDispatcher BiInitialize() {
    Manager& m = manager();
    std::lock_guard<std::mutex> lock(m.init);
    if (!take_ownership(m) || m.initialised)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(m.lists);
        m.watched.clear();
        m.keys.clear();
    }
    m.initialised = true;
    return &dispatch;
}

int BiDeinitialize(BiDispatcher dispatcher) {
    Manager& m = manager();
    {
        std::lock_guard<std::mutex> lock(m.init);
        if (!m.owner || dispatcher != &dispatch || !m.initialised)
            return 0;
    }
    unhook_mouse();
    unhook_keyboard();
    std::lock_guard<std::mutex> lock(m.init);
    m.initialised = false;
    std::lock_guard<std::mutex> guard(m.lists);
    m.watched.clear();
    m.keys.clear();
    return 1;
}

} // namespace BoardManagerInterface
