#pragma once

// What a test checks on every dialog it opens: GTK says nothing on the standard error (no
// critical, no warning), every shown control has at least the size GTK needs to draw it, and a
// picture of it is kept for a person to look at.

#include <wx/window.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

// Catches what is written on the standard error while it lives (it is passed on as well).
class StderrCatcher {
public:
    StderrCatcher();
    ~StderrCatcher();
    StderrCatcher(const StderrCatcher&) = delete;
    StderrCatcher& operator=(const StderrCatcher&) = delete;

    // The lines of the toolkit's criticals and warnings written since the last call.
    std::vector<std::string> TakeToolkitMessages();

private:
    int _saved = -1;
    std::FILE* _file = nullptr;
    long _read = 0;
};

// The shown controls inside `top` (itself included) smaller than their natural size, each
// described by its class, label, id and both sizes.
std::vector<std::string> Undersized(wxWindow* top);

// Saves the screen under `window`'s client area as `name`.png in the
// folder the test's build names (QK_TEST_SHOTS_DIR); returns the file's path.
std::string SaveShot(wxWindow* window, const std::string& name);

} // namespace test_support
