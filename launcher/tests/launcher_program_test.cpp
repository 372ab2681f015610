// The real program on the test's own X server: copied with a stand-in setup program into a
// folder of its own, started from elsewhere, its buttons clicked by position and its window read
// back from the screen.

#include "launcher_actions.h"
#include "launcher_dlg.h"
#include "launcher_ids.h"
#include "launcher_resources.h"

#include <gtest/gtest.h>

#include "../../core/base/tests/temp_dir.h"
#include "wx_test_support.h"

#include <wx/display.h>
#include <wx/image.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A block of the screen as the X server holds it (ImageMagick reads it, as a binary PPM).
wxImage grab(int x, int y, int w, int h) {
    std::ostringstream command;
    command << "import -silent -window root -crop " << w << "x" << h << "+" << x << "+" << y
            << " +repage -depth 8 ppm:- 2>/dev/null";
    const std::string ppm = run_output(command.str());
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || width != w || height != h || max != 255)
        return wxImage();
    wxImage image(w, h, false);
    in.read(reinterpret_cast<char*>(image.GetData()), std::streamsize(size_t(w) * h * 3));
    return in ? image : wxImage();
}

COLORREF pixel(const wxImage& image, int x, int y) {
    return RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int count_lines(const std::string& path) {
    const std::string text = read_file(path);
    return int(std::count(text.begin(), text.end(), '\n'));
}

void write_script(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        // A medium folder whose path is longer than the 260 characters of old.
        medium = dir.path();
        while (medium.size() <= 300)
            medium += "/a folder of the installation medium";
        fs::create_directories(medium + "/Doc");
        std::ofstream(medium + "/Doc/Pellafin_Manual.pdf") << "%PDF-1.4\n";
        fs::copy_file(QK_LAUNCHER_PROGRAM, medium + "/TevixLauncher");
        fs::create_directories(dir.file("bin"));
        fs::create_directories(dir.file("elsewhere"));
        write_script(dir.file("bin/xdg-open"),
                     "echo \"$#:$1\" >> \"" + dir.file("opened") + "\"\n");
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void start() {
        const std::string path =
            dir.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        const std::string registry = dir.file("registry");
        const std::string program = medium + "/TevixLauncher";
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.file("elsewhere").c_str()) != 0)
                _exit(126);
            setenv("PATH", path.c_str(), 1);
            setenv("QK318_REGISTRY_DIR", registry.c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }

    // The window's place on the screen, once the program has mapped it.
    bool find_window() {
        return test_support::PumpUntil(
            [&] {
                const std::string id = run_output(
                    "xdotool search --onlyvisible --name '^QK318 Launcher$' 2>/dev/null");
                if (id.empty())
                    return false;
                std::istringstream geometry(
                    run_output("xdotool getwindowgeometry --shell " + id.substr(0, id.find('\n'))));
                std::string line;
                while (std::getline(geometry, line)) {
                    const auto eq = line.find('=');
                    if (eq == std::string::npos)
                        continue;
                    const int value = std::atoi(line.c_str() + eq + 1);
                    const std::string key = line.substr(0, eq);
                    if (key == "X")
                        origin.x = value;
                    else if (key == "Y")
                        origin.y = value;
                    else if (key == "WIDTH")
                        size.x = value;
                    else if (key == "HEIGHT")
                        size.y = value;
                }
                return size.x > 0;
            },
            30);
    }

    wxImage grab_window() { return grab(origin.x, origin.y, 600, 420); }

    // Waits until the window on the screen shows what `ok` wants.
    bool screen_shows(const std::function<bool(const wxImage&)>& ok, wxImage* shot = nullptr) {
        wxImage last;
        const bool seen = test_support::PumpUntil(
            [&] {
                last = grab_window();
                return last.IsOk() && ok(last);
            },
            20);
        if (shot != nullptr)
            *shot = last;
        return seen;
    }

    void mouse(const std::string& actions) { std::system(("xdotool " + actions).c_str()); }
    std::string at(const launcher::ButtonLayout& b, int x, int y) {
        return "mousemove " + std::to_string(origin.x + b.rect.left + x) + " " +
               std::to_string(origin.y + b.rect.top + y);
    }

    int wait_exit(double seconds) {
        int status = -1;
        test_support::PumpUntil(
            [&] {
                pid_t done = waitpid(pid, &status, WNOHANG);
                if (done == pid)
                    pid = -1;
                return done == pid || pid == -1;
            },
            seconds);
        return pid == -1 ? status : -1;
    }

    test_support::TempDir dir{"qk318-launcher"};
    std::string medium;
    pid_t pid = -1;
    wxPoint origin, size;
};

std::string hex(COLORREF c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Points of a face away from its label (which covers 5..154 × 5..24), among them key pixels of
// its corners.
const wxPoint kFacePoints[] = {{2, 13}, {78, 2}, {140, 25}, {0, 13}, {0, 0}, {156, 26}, {154, 25}};

// What the window shows at point p of a button: the face's pixel, or the background through a
// key pixel.
COLORREF expected(const ui::Dib& background, const launcher::ButtonLayout& b, const ui::Dib& face,
                  const wxPoint& p) {
    const COLORREF c = face.GetPixel(p.x, p.y);
    return c == launcher::kFaceKey ? background.GetPixel(b.rect.left + p.x, b.rect.top + p.y) : c;
}

TEST_F(LauncherProgram, EscapeEndsTheProgram) {
    start();
    ASSERT_TRUE(find_window());
    // Keys go to the window under the pointer (there is no window manager to give focus).
    mouse("mousemove " + std::to_string(origin.x + 400) + " " + std::to_string(origin.y + 200));
    int status = -1;
    ASSERT_TRUE(test_support::PumpUntil(
        [&] {
            mouse("key Escape");
            status = wait_exit(0.5);
            return status != -1;
        },
        20));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// What the screen showed where the window's first look differs from the pictures.
std::string mismatches(const wxImage& shot, const ui::Dib& background, const ui::Dib& face);

TEST_F(LauncherProgram, ShowsItsPicturesAndRunsItsButtons) {
    const ui::Dib background = launcher::LoadBitmap(launcher::IDB_BACKGROUND);
    const ui::Dib normal = launcher::LoadBitmap(launcher::IDB_BUTTON_NORMAL);
    const ui::Dib pressed = launcher::LoadBitmap(launcher::IDB_BUTTON_PRESSED);
    const ui::Dib hover = launcher::LoadBitmap(launcher::IDB_BUTTON_HOVER);
    // The corners are the key; the face's edge is not.
    for (const ui::Dib* face : {&normal, &pressed, &hover}) {
        EXPECT_EQ(launcher::kFaceKey, face->GetPixel(0, 0));
        EXPECT_EQ(launcher::kFaceKey, face->GetPixel(156, 26));
        EXPECT_NE(launcher::kFaceKey, face->GetPixel(0, 13));
    }

    start();
    ASSERT_TRUE(find_window());
    EXPECT_EQ(wxSize(600, 420), wxSize(size.x, size.y));
    const wxRect screen = wxDisplay(0u).GetGeometry();
    EXPECT_EQ((screen.width - 600) / 2, origin.x);
    EXPECT_EQ((screen.height - 420) / 2, origin.y);

    // The face a button shows on the screen, its key pixels showing the background.
    auto button_shows = [&](const wxImage& shot, const launcher::ButtonLayout& b,
                            const ui::Dib& face) {
        for (const wxPoint& p : kFacePoints)
            if (pixel(shot, b.rect.left + p.x, b.rect.top + p.y) !=
                expected(background, b, face, p))
                return false;
        return true;
    };
    wxImage shot;
    ASSERT_TRUE(screen_shows(
        [&](const wxImage& s) {
            for (const wxPoint& p : {wxPoint(0, 0), wxPoint(599, 419), wxPoint(300, 60)})
                if (pixel(s, p.x, p.y) != background.GetPixel(p.x, p.y))
                    return false;
            for (const auto& b : launcher::kLauncherButtons)
                if (!button_shows(s, b, normal))
                    return false;
            return true;
        },
        &shot))
        << mismatches(shot, background, normal);
    // Each label: black text inside its box at (5, 5), 150 × 20, and nothing of it outside.
    for (const auto& b : launcher::kLauncherButtons) {
        int darkest = 3 * 255;
        for (int y = 5; y < 25; ++y)
            for (int x = 5; x < 155; ++x) {
                const COLORREF c = pixel(shot, b.rect.left + x, b.rect.top + y);
                darkest = std::min(darkest, GetRValue(c) + GetGValue(c) + GetBValue(c));
            }
        EXPECT_LT(darkest, 3 * 110) << "label of " << b.command;
    }

    const launcher::ButtonLayout& install = launcher::kLauncherButtons[0];
    const launcher::ButtonLayout& manual = launcher::kLauncherButtons[1];
    const launcher::ButtonLayout& reader = launcher::kLauncherButtons[2];
    const launcher::ButtonLayout& exit = launcher::kLauncherButtons[3];

    // Under the mouse: the hover face; the others stay normal. The lowest button is the one
    // pointed at: a moment later its tooltip opens below the pointer, where it would cover the
    // next button down.
    mouse(at(exit, 78, 15));
    EXPECT_TRUE(screen_shows([&](const wxImage& s) {
        return button_shows(s, exit, hover) && button_shows(s, install, normal) &&
               button_shows(s, manual, normal) && button_shows(s, reader, normal);
    }));

    // Without Setup.exe nothing is started. The manual's call, which comes after, shows that the
    // click was handled.
    mouse(at(install, 78, 15) + " click 1");
    mouse(at(manual, 78, 15) + " click 1");
    ASSERT_TRUE(test_support::PumpUntil([&] { return !read_file(dir.file("opened")).empty(); }));
    EXPECT_EQ("1:" + medium + "/Doc/Pellafin_Manual.pdf\n", read_file(dir.file("opened")));
    EXPECT_FALSE(fs::exists(dir.file("elsewhere/setup-ran")));

    // Held down: the pressed face; let go: Setup.exe beside the launcher runs.
    write_script(medium + "/Setup.exe", "pwd > setup-ran.tmp && mv setup-ran.tmp setup-ran\n");
    mouse(at(install, 78, 15));
    mouse("mousedown 1");
    EXPECT_TRUE(screen_shows([&](const wxImage& s) { return button_shows(s, install, pressed); }));
    mouse("mouseup 1");
    ASSERT_TRUE(
        test_support::PumpUntil([&] { return fs::exists(dir.file("elsewhere/setup-ran")); }));
    EXPECT_EQ(dir.file("elsewhere") + "\n", read_file(dir.file("elsewhere/setup-ran")));
    EXPECT_TRUE(screen_shows([&](const wxImage& s) { return button_shows(s, install, hover); }));

    mouse(at(reader, 78, 15) + " click 1");
    ASSERT_TRUE(test_support::PumpUntil([&] { return count_lines(dir.file("opened")) >= 2; }));
    EXPECT_EQ("1:" + medium +
                  "/Doc/Pellafin_Manual.pdf\n1:" + std::string(launcher::kPdfReaderAddress) + "\n",
              read_file(dir.file("opened")));

    mouse(at(exit, 78, 15) + " click 1");
    const int status = wait_exit(20);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(2, count_lines(dir.file("opened")));
}

std::string mismatches(const wxImage& shot, const ui::Dib& background, const ui::Dib& face) {
    if (!shot.IsOk())
        return "no screen grab";
    std::ostringstream out;
    for (const wxPoint& p : {wxPoint(0, 0), wxPoint(599, 419), wxPoint(300, 60)})
        if (pixel(shot, p.x, p.y) != background.GetPixel(p.x, p.y))
            out << "background (" << p.x << ", " << p.y << ") " << hex(pixel(shot, p.x, p.y))
                << " not " << hex(background.GetPixel(p.x, p.y)) << "\n";
    for (const auto& b : launcher::kLauncherButtons)
        for (const wxPoint& p : kFacePoints)
            if (pixel(shot, b.rect.left + p.x, b.rect.top + p.y) !=
                expected(background, b, face, p))
                out << "button " << b.command << " (" << p.x << ", " << p.y << ") "
                    << hex(pixel(shot, b.rect.left + p.x, b.rect.top + p.y)) << " not "
                    << hex(expected(background, b, face, p)) << "\n";
    return out.str();
}

} // namespace
