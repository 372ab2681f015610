// The real program under a virtual X server of each test's own: the program is copied into a
// program folder of the test's temporary folder and started there, with the picture camera
// showing a page the test lays (and may replace while the program runs). Every test checks at
// its end that no file call of the program (or of what it started) was given a path holding a
// backslash, and that the program left nothing in the shared temporary folder (a folder of the
// test's own stands in for it).
#pragma once

#include "run_output.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "xvfb_display.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <source_location>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// After the test headers: Xlib's macros name some of their types.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace program_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using test_support::RunOutput;

// A command's answer without its line end.
inline std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Waits for what the program shows; each check may run a program, so it asks every 50 ms.
template <class F> inline bool WaitFor(F done, double seconds = 60) {
    return test_support::wait_until(done, seconds, std::chrono::milliseconds(50));
}

// The picture camera's page: a quadrant of each colour (top left, top right, bottom left, bottom
// right), in OpenCV's B G R.
inline const cv::Vec3b kBlue{255, 0, 0}, kGreen{0, 255, 0}, kRed{0, 0, 255}, kWhite{255, 255, 255};
inline const cv::Vec3b kQuadrants[4] = {kBlue, kGreen, kRed, kWhite};

// Whether a shown colour is `want` within `within` a channel: the screen's colours pass through
// scaling and the X server's colour depth.
inline bool Near(const cv::Vec3b& got, const cv::Scalar& want, int within = 40) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > within)
            return false;
    return true;
}

// Whether `screen` shows colours[i] (within 40 a channel) at centres[i], leaving out the points in
// `covered` (a window over the picture).
inline bool ShowsAt(const cv::Mat& screen, const cv::Point (&centres)[4],
                    const cv::Vec3b (&colours)[4], const cv::Rect& covered = {}) {
    if (screen.empty())
        return false;
    for (int i = 0; i < 4; ++i)
        if (!covered.contains(centres[i]) && !Near(screen.at<cv::Vec3b>(centres[i]), colours[i]))
            return false;
    return true;
}

// Where the tool bar's Make and Teach tabs show their colour, from the main window's top left.
inline const cv::Point kMakeTabAt{95, 57}, kTeachTabAt{172, 57};
// Whether the mode tab at `tab` of `screen` stands greyed, as it does while its mode is in (the
// camera's picture under a bar slid away is coloured).
inline bool ModeTabGreyed(const cv::Mat& screen, cv::Point tab) {
    if (screen.empty() || !cv::Rect(0, 0, screen.cols, screen.rows).contains(tab))
        return false;
    const cv::Vec3b p = screen.at<cv::Vec3b>(tab);
    return p[0] > 150 && std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8;
}

// What ffprobe finds in a film's video stream (frames counted by decoding it), and what ffmpeg
// reports decoding the whole film (empty for a clean one).
struct FilmProbe {
    std::string width, height, rate;
    double duration = 0;
    double frames = 0;
    std::string errors;
    std::string said; // ffprobe's own words, for a failure's message
};

inline FilmProbe ProbeFilm(const std::string& path) {
    FilmProbe film;
    film.said = RunOutput("ffprobe -v error -count_frames -select_streams v -show_entries "
                          "format=duration:stream=width,height,avg_frame_rate,nb_read_frames "
                          "-of default=nw=1 '" +
                          path + "'");
    auto value = [&](const std::string& key) {
        const size_t at = film.said.find(key + "=");
        return at == std::string::npos
                   ? std::string()
                   : film.said.substr(at + key.size() + 1,
                                      film.said.find('\n', at) - at - key.size() - 1);
    };
    film.width = value("width");
    film.height = value("height");
    film.rate = value("avg_frame_rate");
    film.duration = std::atof(value("duration").c_str());
    film.frames = std::atof(value("nb_read_frames").c_str());
    film.errors = RunOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
    return film;
}

// When a click was sent and when it had been taken: on a busy machine even a click takes its
// time, so what follows a click is judged between the two.
struct ClickTime {
    std::chrono::steady_clock::time_point sent, done;
};

template <class SendClick> ClickTime TimedClick(SendClick send) {
    ClickTime t;
    t.sent = std::chrono::steady_clock::now();
    send();
    t.done = std::chrono::steady_clock::now();
    return t;
}

// A film recorded from one click to the other lasts at least from the end of the first click to
// the start of the second, and at most from the start of the one to the end of the other, each
// within `slack` seconds. A failure names the caller's line.
inline void ExpectFilmBetween(const FilmProbe& film, const ClickTime& record, const ClickTime& stop,
                              double slack,
                              std::source_location at = std::source_location::current()) {
    ::testing::ScopedTrace trace(at.file_name(), int(at.line()), "the film checked here");
    auto seconds = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double>(d).count();
    };
    EXPECT_GE(film.duration, seconds(stop.sent - record.done) - slack) << film.said;
    EXPECT_LE(film.duration, seconds(stop.done - record.sent) + slack) << film.said;
}

// A window manager on a test's display, as on a teacher's desktop: openbox with its own settings
// (none of the user's), stopped when the object goes. Ok once it manages the screen.
class WindowManager {
public:
    WindowManager(const test_support::XvfbDisplay& display, const std::string& home) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.Display().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/wm-config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/wm-cache").c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        ok_ = pid_ > 0 && test_support::wait_until(
                              [&] {
                                  return RunOutput("DISPLAY=" + display.Display() +
                                                   " xprop -root _NET_SUPPORTING_WM_CHECK "
                                                   "2>/dev/null")
                                             .find("window id") != std::string::npos;
                              },
                              30, std::chrono::milliseconds(50));
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// A window may go while a test looks at it: Xlib's errors are not the test's end.
inline Display* OpenX(const test_support::XvfbDisplay& display) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(display.Display().c_str());
}

// The shown top-level windows from the bottom up, by their ids: as the window manager stacks
// them (_NET_CLIENT_LIST_STACKING) when one runs, else the X server's order of the root's
// children. Menus and tool tips (override-redirect windows) are left out.
inline std::vector<unsigned long> StackedWindows(const test_support::XvfbDisplay& display) {
    std::vector<unsigned long> ids;
    Display* x = OpenX(display);
    if (x == nullptr)
        return ids;
    const Window root = DefaultRootWindow(x);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<Window> order;
    if (XGetWindowProperty(x, root, XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
        data != nullptr && type == XA_WINDOW) {
        const Window* windows = reinterpret_cast<const Window*>(data);
        order.assign(windows, windows + count);
    } else {
        Window parent = 0, top = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x, root, &top, &parent, &children, &n) && children != nullptr) {
            order.assign(children, children + n);
            XFree(children);
        }
    }
    if (data != nullptr)
        XFree(data);
    for (Window window : order) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect)
            ids.push_back(window);
    }
    XCloseDisplay(x);
    return ids;
}

// A menu shown now, where it stands, and whether a window stacked above it overlaps it (the
// menu is hidden there).
struct ShownMenu {
    cv::Rect rect;
    bool covered = false;
};

// The menus shown now: the toolkit marks them as menus (the main window's tool bar, which slides
// in over the picture, is an override-redirect window too).
inline std::vector<ShownMenu> MenusOnScreen(const test_support::XvfbDisplay& display) {
    std::vector<ShownMenu> found;
    Display* x = OpenX(display);
    if (x == nullptr)
        return found;
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom dropDown = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False);
    const Atom popUp = XInternAtom(x, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n) && children) {
        // The root's children come from the bottom up.
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable)
                continue;
            const cv::Rect rect(a.x, a.y, a.width, a.height);
            for (ShownMenu& below : found)
                below.covered = below.covered || (below.rect & rect).area() > 0;
            if (!a.override_redirect)
                continue;
            Atom actual = None;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            bool menu = false;
            if (XGetWindowProperty(x, children[i], type, 0, 8, False, XA_ATOM, &actual, &format,
                                   &count, &left, &data) == Success &&
                data != nullptr) {
                const Atom* types = reinterpret_cast<const Atom*>(data);
                menu = std::any_of(types, types + count,
                                   [&](Atom t) { return t == dropDown || t == popUp; });
                XFree(data);
            }
            if (menu)
                found.push_back({rect});
        }
        XFree(children);
    }
    XCloseDisplay(x);
    return found;
}

inline std::vector<cv::Rect> ShownMenus(const test_support::XvfbDisplay& display) {
    std::vector<cv::Rect> rects;
    for (const ShownMenu& menu : MenusOnScreen(display))
        rects.push_back(menu.rect);
    return rects;
}

// Whether the keyboard goes to window `id` or a window inside it: the X server's input focus,
// which the program (with no window manager) or the manager sets.
inline bool HasKeyboard(const test_support::XvfbDisplay& display, unsigned long id) {
    Display* x = OpenX(display);
    if (x == nullptr)
        return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    bool inside = false;
    while (focus != None && focus != PointerRoot && !inside) {
        inside = focus == id;
        Window root = 0, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x, focus, &root, &parent, &children, &n))
            break;
        if (children != nullptr)
            XFree(children);
        focus = parent == root ? None : parent;
    }
    XCloseDisplay(x);
    return inside;
}

// The shown windows called `name` (by _NET_WM_NAME, else WM_NAME), in the X server's order of
// the window tree, asked of the X server itself. Not through xdotool's search: a window that goes
// while it looks (a menu, a tool tip, a completion list) ends its search with an X error and no
// answer at all, so that a window standing there all along seemed gone.
inline std::vector<unsigned long> WindowsNamed(const test_support::XvfbDisplay& display,
                                               const std::string& name) {
    std::vector<unsigned long> ids;
    Display* x = OpenX(display);
    if (x == nullptr)
        return ids;
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    const auto nameOf = [&](Window window) {
        std::string text;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                               &left, &data) == Success &&
            data != nullptr && type == utf8)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr)
            XFree(data);
        char* plain = nullptr;
        if (type != utf8 && XFetchName(x, window, &plain) && plain != nullptr) {
            text = plain;
            XFree(plain);
        }
        return text;
    };
    std::vector<Window> pending{DefaultRootWindow(x)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable &&
            nameOf(window) == name)
            ids.push_back(window);
        Window parent = 0, top = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x, window, &top, &parent, &children, &n) && children != nullptr) {
            pending.insert(pending.end(), children, children + n);
            XFree(children);
        }
    }
    XCloseDisplay(x);
    return ids;
}

// A shown window's place on the screen (its client area); empty when it is not there.
inline cv::Rect WindowRect(const test_support::XvfbDisplay& display, unsigned long id) {
    cv::Rect rect;
    Display* x = OpenX(display);
    if (x == nullptr)
        return rect;
    XWindowAttributes attributes;
    Window child = 0;
    int left = 0, top = 0;
    if (XGetWindowAttributes(x, id, &attributes) &&
        XTranslateCoordinates(x, id, DefaultRootWindow(x), 0, 0, &left, &top, &child))
        rect = cv::Rect(left, top, attributes.width, attributes.height);
    XCloseDisplay(x);
    return rect;
}
// The window on top of the stack if it is none of `before` (one shown since they were read),
// else 0.
inline unsigned long NewTop(const test_support::XvfbDisplay& display,
                            const std::vector<unsigned long>& before) {
    const std::vector<unsigned long> stacked = StackedWindows(display);
    if (stacked.empty() || std::find(before.begin(), before.end(), stacked.back()) != before.end())
        return 0;
    return stacked.back();
}

// Waits for a new window on top (none of `before`) of at least `size`: the last new one seen,
// 0 if none came.
inline unsigned long WaitForNewTop(const test_support::XvfbDisplay& display,
                                   const std::vector<unsigned long>& before, cv::Size size = {},
                                   double seconds = 60) {
    unsigned long top = 0;
    WaitFor(
        [&] {
            const unsigned long now = NewTop(display, before);
            if (now == 0)
                return false;
            top = now;
            const cv::Rect rect = WindowRect(display, top);
            return rect.width >= size.width && rect.height >= size.height;
        },
        seconds);
    return top;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        program_ = dir_.path() + "/program";
        fs::create_directories(program_);
        fs::copy_file(QK318_PROGRAM, program_ + "/QK318");
        fs::copy_file(QK318_RC_LIBRARY, program_ + "/QK318_RcDll.so");
        // The pictures the main window and the mode frames show, as the program folder has them.
        fs::copy(fs::path(QK318_RC_LIBRARY).parent_path() / "image", program_ + "/image",
                 fs::copy_options::recursive);
        fs::copy_file(std::string(QK_SOURCE_DIR) + "/app/project/indent.xsl",
                      program_ + "/indent.xsl");
        // The camera's driver and its page modules, loaded from the program's folder.
        for (const char* module : {USBKM518_MODULE, TARVEX_MODULE, TARVPAGE_MODULE})
            fs::copy_file(module, program_ + "/" + fs::path(module).filename().string());
        log_ = dir_.path() + "/messages.log";
        picture_ = dir_.path() + "/quadrants.png";
        // Blue, green / red, white.
        cv::Mat quadrants(480, 640, CV_8UC3);
        quadrants(cv::Rect(0, 0, 320, 240)).setTo(cv::Scalar(255, 0, 0));
        quadrants(cv::Rect(320, 0, 320, 240)).setTo(cv::Scalar(0, 255, 0));
        quadrants(cv::Rect(0, 240, 320, 240)).setTo(cv::Scalar(0, 0, 255));
        quadrants(cv::Rect(320, 240, 320, 240)).setTo(cv::Scalar(255, 255, 255));
        ASSERT_TRUE(cv::imwrite(picture_, quadrants));
        shared_temporary_ = dir_.path() + "/shared-tmp";
        fs::create_directories(shared_temporary_);
        path_watch_log_ = dir_.path() + "/path-watch.log";
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_EQ("", PathWatchRecord()) << "file calls given a path with a backslash";
        std::string left;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(shared_temporary_, error))
            left += entry.path().filename().string() + " ";
        EXPECT_EQ("", left) << "left in the shared temporary folder";
    }

    // The films' profiles in the folder the program runs in, as an installation has them.
    void CopyFilmProfiles() {
        for (const char* name : {"QVGAProfile", "VGAProfile"})
            fs::copy_file(std::string(QK_SOURCE_DIR) + "/app/camera/" + name,
                          dir_.path() + "/" + name);
    }

    // The file calls that were given a path with a backslash, one "<call> <path>" a line.
    std::string PathWatchRecord() const { return ReadFile(path_watch_log_); }
    // The environment that watches a program's file calls, as a command's prefix.
    std::string PathWatchEnvironment() const {
        return "LD_PRELOAD=" + std::string(QK318_PATH_WATCH) +
               " QK318_PATH_WATCH_LOG=" + path_watch_log_;
    }

    // Starts the program from another working folder on `display`, with `args` on its command line
    // and `env` (name, value) set after the fixture's own variables.
    pid_t Start(const test_support::XvfbDisplay& display, bool camera = true,
                const std::vector<std::string>& args = {},
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
        // The program runs in another folder: the suppressions go by their full path.
        const std::string suppressions =
            fs::absolute(std::string(QK_TEST_SOURCE_DIR) + "/tests/lsan_suppressions.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            chdir(dir_.path().c_str());
            setenv("DISPLAY", display.Display().c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            setenv("QK318_REGISTRY_DIR", (dir_.path() + "/registry").c_str(), 1);
            setenv("QK318_MESSAGE_LOG", log_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
            setenv("TMPDIR", shared_temporary_.c_str(), 1);
            // Each file call with a backslash in its path is written down (the sanitizer's
            // runtime then comes after the watch in the list of libraries, which it allows).
            setenv("LD_PRELOAD", QK318_PATH_WATCH, 1);
            setenv("QK318_PATH_WATCH_LOG", path_watch_log_.c_str(), 1);
            const char* asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS",
                   ((asan && *asan ? std::string(asan) + ":" : std::string()) +
                    "verify_asan_link_order=0")
                       .c_str(),
                   1);
            // The program registers its project files for the user: here, not in the real home.
            setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
            setenv("QK318_MEDIA_DEVICES", "simulated", 1);
            setenv("QK318_AUDIO_SINK", "fakesink", 1);
            setenv("LSAN_OPTIONS",
                   ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
            if (camera)
                setenv("QK318_SIMULATED_CAMERA", picture_.c_str(), 1);
            else
                unsetenv("QK318_SIMULATED_CAMERA");
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            if (!output_.empty()) {
                const int file = open(output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                dup2(file, 1);
                dup2(file, 2);
            }
            const std::string path = program_ + "/QK318";
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        running_.push_back(pid);
        return pid;
    }
    // The program's exit status once it ended (-1000 when it never did, -signal when killed).
    // The bound only stops a hang: on a loaded machine the end of a sanitized program (a project
    // saved, the leak check over its whole heap) took more than a minute.
    int Wait(pid_t pid, double seconds = 300) {
        int status = -1;
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1000;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(log_));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // How often the program said `text` so far.
    size_t CountMessages(const std::string& text) const {
        const std::vector<std::string> lines = Messages();
        return size_t(std::count(lines.begin(), lines.end(), text));
    }
    // The main window's id, once it is mapped.
    std::string MainWindow(const test_support::XvfbDisplay& display) {
        std::string id;
        WaitFor([&] {
            id = Trim(
                RunOutput("DISPLAY=" + display.Display() +
                          " xdotool search --onlyvisible --name '^QK318' 2>/dev/null | tail -1"));
            return !id.empty();
        });
        return id;
    }

    std::string Xdo(const test_support::XvfbDisplay& display, const std::string& args) {
        return RunOutput("DISPLAY=" + display.Display() + " xdotool " + args + " 2>/dev/null");
    }
    // Moves the pointer (xdotool's mousemove arguments) and lets it rest on the spot a moment:
    // the toolkit's own buttons take a press only once the pointer is known to be over them.
    void RestPointer(const test_support::XvfbDisplay& display, const std::string& where) {
        Xdo(display, "mousemove " + where);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    cv::Mat Screen(const test_support::XvfbDisplay& display) {
        const std::string shot = dir_.path() + "/shot.png";
        RunOutput("DISPLAY=" + display.Display() + " import -window root " + shot);
        return cv::imread(shot);
    }
    bool WindowShown(const test_support::XvfbDisplay& display, const std::string& name) {
        return !WindowsNamed(display, name).empty();
    }
    // Visible windows covering the point `at`, by id.
    std::vector<std::string> WindowsAt(const test_support::XvfbDisplay& display, cv::Point at) {
        std::vector<std::string> found;
        std::istringstream ids(Xdo(display, "search --onlyvisible --name '.*'"));
        for (std::string id; ids >> id;) {
            std::istringstream shell(Xdo(display, "getwindowgeometry --shell " + id));
            std::map<std::string, int> geometry;
            for (std::string line; std::getline(shell, line);)
                if (const size_t eq = line.find('='); eq != std::string::npos)
                    geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
            if (cv::Rect(geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"])
                    .contains(at))
                found.push_back(id);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    // Chooses a menu item: the menu's title at `title`, then, once the menu stands over `item` (a
    // window there that was not before), the item. A press the toolkit let go while it was busy
    // (a menu not up yet, an item pressed before it was drawn) is made again, the menu closed
    // first, until `chosen` holds or `seconds` pass.
    template <class F>
    bool Choose(const test_support::XvfbDisplay& display, cv::Point title, cv::Point item, F chosen,
                double seconds = 90) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        const auto at = [](cv::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<std::string> before = WindowsAt(display, item);
            Xdo(display, "mousemove " + at(title) + " click 1");
            const bool up = WaitFor([&] { return WindowsAt(display, item) != before; }, 10);
            if (up) {
                Xdo(display, "mousemove " + at(item) + " click 1");
                if (WaitFor(chosen, 20))
                    return true;
            }
            Xdo(display, "key Escape");
        }
        return chosen();
    }

    // Renames a page of Make mode's page list from its menu (a right click on its picture at
    // `page`, from the main window's top left): a change for Save to save, which trains the
    // project's pages. Until the menu shows, the click is made again.
    bool RenamePage(const test_support::XvfbDisplay& display, const std::string& window,
                    cv::Point page, const std::string& name) {
        const bool menu = WaitFor(
            [&] {
                Xdo(display, "mousemove --sync --window " + window + " " + std::to_string(page.x) +
                                 " " + std::to_string(page.y) + " click 3");
                return WaitFor([&] { return !ShownMenus(display).empty(); }, 5);
            },
            60);
        if (!menu)
            return false;
        Xdo(display, "key --delay 100 r ctrl+a");
        Xdo(display, "type --delay 100 '" + name + "'");
        Xdo(display, "key Return");
        return true;
    }

    test_support::TempDir dir_;
    std::string program_, log_, picture_;
    // Where the program's output goes when set (else it goes with the test's).
    std::string output_;
    std::string shared_temporary_, path_watch_log_;
    std::vector<pid_t> running_;
};

// What the program must never say: a sanitizer's report or a toolkit's complaint, as the lines of
// `output` that say it.
inline std::vector<std::string> Faults(const std::string& output) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        // The libraries' warnings and criticals, whatever their domain ("Gtk-WARNING **",
        // "dconf-WARNING **", "** (QK318:1): WARNING **").
        for (const char* fault : {"Sanitizer", "runtime error", "WARNING **", "CRITICAL **"})
            if (line.find(fault) != std::string::npos)
                found.push_back(line);
    return found;
}

// The program on a display of the test's own, bare or under a window manager, its output kept.
class DesktopProgramTest : public ProgramTest {
public:
    void SetUp() override {
        ProgramTest::SetUp();
        output_ = dir_.path() + "/output.txt";
    }
    // A display of the test's own, under a window manager when `managed`.
    void StartDesktop(bool managed) {
        display_ = std::make_unique<test_support::XvfbDisplay>("1280x1024x24");
        ASSERT_TRUE(display_->Ok());
        if (managed) {
            manager_ = std::make_unique<WindowManager>(*display_, dir_.path());
            ASSERT_TRUE(manager_->Ok());
        }
    }
    const test_support::XvfbDisplay& D() const { return *display_; }

    // The main window's client area, once it shows.
    cv::Rect Main() {
        const std::string id = MainWindow(D());
        return id.empty() ? cv::Rect() : WindowRect(D(), std::stoul(id));
    }
    std::string Output() const { return ReadFile(output_); }
    // Ends the program as the desktop does (SIGTERM): it exits with 0 within `seconds` and
    // said no fault.
    void EndsCleanly(pid_t pid, double seconds) {
        kill(pid, SIGTERM);
        EXPECT_EQ(0, Wait(pid, seconds));
        EXPECT_EQ(std::vector<std::string>{}, Faults(Output()));
    }
    // An empty project, Lesson, of the test's folder: named on the command line, no box comes at
    // the start and the main window is the first window the program shows.
    std::string LessonProject() {
        const std::string project = dir_.path() + "/Lesson/Lesson.nvp";
        for (const char* folder : {"Image", "DB", "Sound", "Data"})
            fs::create_directories(dir_.path() + "/Lesson/" + folder);
        std::ofstream(project) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUILLProject "
                                  "xmlns=\"urn:QUILLProject\" ProjectName=\"Lesson.nvp\" "
                                  "MotionDetection=\"false\" DBName=\"Lesson.ndb\" "
                                  "SkinType=\"0\">\n</QUILLProject>\n";
        return project;
    }
    // The stacking (bottom first) with each window's place and size, a `note`, and where the
    // screen `shown` was saved as `name`.png: what a failure leaves to be looked at.
    std::string Scene(const std::string& name, const cv::Mat& shown, const std::string& note = {}) {
        std::ostringstream out;
        out << "stacking, bottom first:";
        for (unsigned long id : StackedWindows(D())) {
            const cv::Rect r = WindowRect(D(), id);
            out << " " << id << "@" << r.x << "," << r.y << "," << r.width << "x" << r.height;
        }
        if (!note.empty())
            out << "; " << note;
        const std::string shot = (fs::current_path() / (name + ".png")).string();
        out << "; screen: " << (!shown.empty() && cv::imwrite(shot, shown) ? shot : "not taken");
        return out.str();
    }

protected:
    std::unique_ptr<test_support::XvfbDisplay> display_;
    std::unique_ptr<WindowManager> manager_;
};

// The program on a desktop of the test's own, bare (false) or under a window manager (true), as a
// teacher at the keyboard meets it.
class KeyboardDesktopTest : public DesktopProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DesktopProgramTest::SetUp();
        StartDesktop(GetParam());
    }
    // Keys go where the X server sends them, to the focused window: the pointer is kept off the
    // program's windows, so that with no window manager it does not choose the window instead.
    void Key(const std::string& keys) {
        Xdo(D(), "mousemove 1 1");
        Xdo(D(), "key " + (key_delay_ms_ ? "--delay " + std::to_string(key_delay_ms_) + " " : "") +
                     keys);
    }
    // Between two keys of one Key(); 0 leaves xdotool's own.
    int key_delay_ms_ = 0;
    // Scene() of the screen now, named for this desktop (bare or under the window manager).
    std::string SceneNow(const std::string& name) {
        return Scene(name + (GetParam() ? "wm" : "bare"), Screen(D()));
    }

    // The program started, its main window's place and X window.
    struct Started {
        pid_t pid = -1;
        cv::Rect main;
        unsigned long window = 0;
    };
    // Starts the program with the camera, `args` and `env`, and waits until its main window has
    // the keyboard (before, keys go nowhere). An empty place and window 0 when the program never
    // showed it; a failure is recorded when the keyboard never came.
    Started StartWithTheKeyboard(const std::vector<std::string>& args = {},
                                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
        Started started;
        started.pid = Start(D(), true, args, env);
        started.main = Main();
        const std::string id = MainWindow(D());
        if (started.main.empty() || id.empty())
            return Started{started.pid, cv::Rect(), 0};
        started.window = std::stoul(id);
        EXPECT_TRUE(WaitFor([&] { return HasKeyboard(D(), started.window); }))
            << "the keyboard never came";
        return started;
    }
};

inline std::string DesktopName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "UnderAWindowManager" : "Bare";
}

} // namespace program_test
