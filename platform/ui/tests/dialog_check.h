#pragma once

// What a test checks on every dialog it opens: GTK says nothing on the standard error (no
// critical, no warning), every shown control has at least the size GTK needs to draw it, and a
// picture of it is kept for a person to look at.

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Catches what is written on the standard error while it lives. Everything is passed on at once
// as well, so that what a process ending abruptly wrote last (the toolkit's word on a fatal X
// error) is still seen.
class StderrCatcher {
public:
    StderrCatcher();
    ~StderrCatcher();
    StderrCatcher(const StderrCatcher&) = delete;
    StderrCatcher& operator=(const StderrCatcher&) = delete;

    // The lines of the toolkit's criticals and warnings written since the last call.
    std::vector<std::string> TakeToolkitMessages();

private:
    // Waits until all written so far has been read.
    void Drain();
    void Read();

    int _saved = -1; // the standard error as it was
    int _read = -1;
    int _write = -1;
    std::thread _reader;
    std::mutex _mutex;
    std::condition_variable _read_up_to;
    std::string _caught;      // read since the last take
    unsigned _marks_sent = 0; // drain marks written into the pipe
    unsigned _marks_read = 0; // and read back out of it
    bool _stopping = false;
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

// The keyboard as a user's: keys go through the X server to the window with the focus.
class Keyboard {
public:
    // Makes `top` the window the keys reach: the pointer rests on its corner, clear of its
    // controls, and it is the active window. False when it never became active.
    static bool Reach(wxTopLevelWindow* top);
    // Presses and lets go `key` with `modifiers` (wxMOD_CONTROL, wxMOD_SHIFT...).
    static void Press(int key, int modifiers = 0);
};

// The controls of `top` the keyboard can reach: shown, enabled, taking the keyboard; of a radio
// group only the chosen button, of a control made of parts the control itself.
std::vector<wxWindow*> KeyboardControls(wxWindow* top);

// Which of `controls` holds the keyboard focus (or a part of it does); null for none.
wxWindow* FocusedControl(const std::vector<wxWindow*>& controls);

// What pressing Tab round `top` found: the controls in the order the focus visited them, and
// the controls whose focus showed nothing (their picture was the same with and without it).
struct TabWalk {
    std::vector<wxWindow*> visited;
    std::vector<std::string> unmarked;
};
// Presses Tab until the focus comes back to the control it starts in (at most once per control
// and once more); each press must move the focus.
TabWalk WalkTabs(wxTopLevelWindow* top);

// A control described for a message: its class, label and id.
std::string Describe(const wxWindow* window);

} // namespace test_support
