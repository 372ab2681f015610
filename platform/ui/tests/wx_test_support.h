#pragma once

// Helpers for tests that run the toolkit on the main thread.

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Runs the queued events and calls until none are left.
inline void PumpEvents() {
    for (int round = 0; round < 100; ++round) {
        wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending())
                loop->Dispatch();
        if (!wxTheApp->HasPendingEvents())
            return;
    }
}

// Runs events until `done` holds or about `seconds` went by; true when it holds. For conditions
// that another thread or process makes true; the default is generous, for a loaded machine.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A plain top-level window for tests, destroyed at once when the test ends.
struct TestFrame {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "test");
    ~TestFrame() {
        if (frame != nullptr)
            delete frame;
    }
};

} // namespace test_support
