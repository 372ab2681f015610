// What the page window tests share: the camera's records in short form, and real input on a
// control that returns once the camera has stopped hearing about it.
#pragma once

#include "wx_test_support.h"

#include <platform/km_control.h>
#include <platform/sim_km_control.h>

#include <wx/button.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

namespace page_test {

struct Rec {
    uint32_t operation;
    uint32_t property;
    int32_t value;
    int32_t param;
    bool operator==(const Rec&) const = default;
};

inline void PrintTo(const Rec& r, std::ostream* os) {
    static const char* const kOperations[] = {"get ", "set ", "defaults "};
    *os << (r.operation < 3 ? kOperations[r.operation] : "? ") << r.property << " value 0x"
        << std::hex << r.value << std::dec << " param " << r.param;
}

inline constexpr uint32_t S = kKMControlSet;
inline constexpr uint32_t G = kKMControlGet;

inline std::vector<Rec> Records(const SimKMControl& camera) {
    std::vector<Rec> out;
    for (const KMControlCommand& c : camera.log())
        out.push_back({c.Operation, c.PropertyId, c.Value, c.Param});
    return out;
}

// Runs events until a record arrived (or `arrived` holds, for input that may send none) and then
// nothing more for a while, or a second passed.
inline void Settle(const SimKMControl& camera, size_t before,
                   const std::function<bool()>& arrived = {}) {
    test_support::PumpUntil(arrived ? arrived : [&] { return camera.log().size() > before; },
                            1.0);
    size_t seen = camera.log().size();
    for (int quiet = 0; quiet < 10;) {
        test_support::PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (camera.log().size() == seen) {
            ++quiet;
        } else {
            seen = camera.log().size();
            quiet = 0;
        }
    }
}

enum class Action { Click, SpinUp, SpinDown, SpaceKey };

// A real click (or a press of a spin arrow, or the space key) on a shown control.
inline void Act(const SimKMControl& camera, wxWindow* w, Action action = Action::Click,
                const std::function<bool()>& arrived = {}) {
    test_support::PumpEvents();
    const wxRect r = w->GetScreenRect();
    wxPoint at = r.GetLeftTop() + wxPoint(std::min(9, r.width / 2), r.height / 2);
    if (action == Action::Click && dynamic_cast<wxButton*>(w))
        at = r.GetLeftTop() + wxPoint(r.width / 2, r.height / 2);
    else if (action != Action::Click)
        at = r.GetLeftTop() +
             wxPoint(r.width / 2, action == Action::SpinUp ? r.height / 4 : r.height * 3 / 4);
    wxUIActionSimulator sim;
    if (action == Action::SpaceKey) {
        w->SetFocus();
        test_support::PumpEvents();
        const size_t before = camera.log().size();
        sim.Char(WXK_SPACE);
        Settle(camera, before, arrived);
        return;
    }
    sim.MouseMove(at);
    test_support::PumpEvents();
    const size_t before = camera.log().size();
    sim.MouseClick();
    Settle(camera, before, arrived);
}

} // namespace page_test
