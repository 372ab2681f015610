#pragma once

// What a test checks on every dialog it opens: GTK says nothing on the standard error (no
// critical, no warning), every shown control has at least the size GTK needs to draw it, and a
// picture of it is kept for a person to look at.

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/window.h>

#include <cstdio>
#include <functional>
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
// described by its class, label, id and both sizes. In the toolkit's own dialogs (message, file
// and folder boxes), whose widgets no wx window stands for, GTK's widgets are looked at instead.
std::vector<std::string> Undersized(wxWindow* top);

// Saves the screen under `window`'s client area (a toolkit dialog's whole window) as `name`.png
// in the folder the test's build names (QK_TEST_SHOTS_DIR); returns the file's path.
std::string SaveShot(wxWindow* window, const std::string& name);

// Runs `check` on every modal dialog shown while it lives, once the dialog is drawn, from inside
// the dialog's own modal loop; then closes the dialog as its close button does. One not drawn
// within about ten seconds is closed unchecked: Checked() counts the dialogs checked.
class ModalCheck : public wxModalDialogHook {
public:
    explicit ModalCheck(std::function<void(wxDialog&)> check);
    ~ModalCheck() override;
    ModalCheck(const ModalCheck&) = delete;
    ModalCheck& operator=(const ModalCheck&) = delete;

    int Checked() const { return _checked; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    struct Watch;
    static int Poll(void* watch);

    std::function<void(wxDialog&)> _check;
    std::vector<Watch*> _watches;
    int _checked = 0;
};

} // namespace test_support
