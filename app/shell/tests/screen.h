#pragma once

// Reading the virtual screen back and driving the real pointer, for window tests of the skinned
// controls: what the X server shows is what the user sees.

#include <platform/ui/dib.h>
#include <platform/ui/win_ui.h>

#include "run_output.h"
#include "wx_test_support.h"

#include <wx/image.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace test_support {

// Destroys a top-level window now, not at the next idle time, which a test may never reach
// (or reach in the middle of the next test, in a modal loop).
inline void DestroyNow(wxWindow* window) {
    if (window != nullptr)
        window->Destroy();
    PumpEvents();
    wxTheApp->ProcessIdle();
}

using test_support::RunOutput;

// A block of the screen (ImageMagick reads it as a binary PPM); empty on failure.
inline ui::Dib GrabScreen(int x, int y, int w, int h) {
    std::ostringstream command;
    command << "import -silent -window root -crop " << w << "x" << h << "+" << x << "+" << y
            << " +repage -depth 8 ppm:- 2>/dev/null";
    std::istringstream in(RunOutput(command.str()));
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || width != w || height != h || max != 255)
        return {};
    ui::Dib dib(w, h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            unsigned char rgb[3];
            in.read(reinterpret_cast<char*>(rgb), 3);
            dib.SetPixel(col, row, RGB(rgb[0], rgb[1], rgb[2]));
        }
    return in ? dib : ui::Dib();
}

// The window as the screen shows it.
inline ui::Dib GrabWindow(wxWindow* window) {
    const wxPoint at = window->GetScreenPosition();
    const wxSize size = window->GetSize();
    return GrabScreen(at.x, at.y, size.x, size.y);
}

// Pixels that differ between two pictures of one size (every pixel when the sizes differ).
inline int CountDifferences(const ui::Dib& a, const ui::Dib& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return a.Width() * a.Height() + 1;
    int count = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            count += a.GetPixel(x, y) != b.GetPixel(x, y);
    return count;
}

// Runs events until the window shows `expected` (painting follows the toolkit's frame clock);
// the number of differing pixels that stayed.
inline int ShowsWithin(wxWindow* window, const ui::Dib& expected, double seconds = 5) {
    int differences = 0;
    PumpUntil(
        [&] {
            window->Update();
            differences = CountDifferences(GrabWindow(window), expected);
            return differences == 0;
        },
        seconds);
    return differences;
}

inline void Xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Moves the pointer to a point of the window given in its client coordinates.
inline void PointerTo(wxWindow* window, int x, int y) {
    const wxPoint at = window->ClientToScreen(wxPoint(x, y));
    Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
}

} // namespace test_support
