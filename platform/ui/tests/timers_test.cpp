#include "wx_test_support.h"

#include <platform/ui/messages.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <glib.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

struct Tick {
    uint64_t at;
    UINT_PTR id;
    bool operator==(const Tick&) const = default;
};

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "timers");
        window = ui::HandleOf(frame);
        ui::BindMessage(frame, WM_TIMER, [this](WPARAM id, LPARAM) {
            ticks.push_back({clock.Now(), UINT_PTR(id)});
            return LRESULT(0);
        });
    }
    void TearDown() override { delete frame; }

    ui::ManualClock clock;
    wxFrame* frame = nullptr;
    HWND window = nullptr;
    std::vector<Tick> ticks;
};

TEST_F(Timers, TicksComeEveryPeriodAndASecondSetTimerReplacesTheFirst) {
    ASSERT_TRUE(ui::SetTimer(window, 1, 700));
    ASSERT_TRUE(ui::SetTimer(window, 8, 3000));
    clock.Advance(1400);
    EXPECT_EQ((std::vector<Tick>{{700, 1}, {1400, 1}}), ticks);

    // Timer 8 restarted at 1500 ms from now: its old 3000 ms deadline is gone.
    ticks.clear();
    ASSERT_TRUE(ui::SetTimer(window, 8, 1500));
    clock.Advance(1600);
    EXPECT_EQ((std::vector<Tick>{{2100, 1}, {2800, 1}, {2900, 8}}), ticks);
}

TEST_F(Timers, KillStopsATimerAndPeriodZeroWaitsTenMilliseconds) {
    ASSERT_TRUE(ui::SetTimer(window, 1, 0));
    clock.Advance(9);
    EXPECT_TRUE(ticks.empty());
    clock.Advance(1);
    EXPECT_EQ((std::vector<Tick>{{10, 1}}), ticks);

    EXPECT_TRUE(ui::KillTimer(window, 1));
    EXPECT_FALSE(ui::KillTimer(window, 1));
    clock.Advance(100);
    EXPECT_EQ(1u, ticks.size());
}

TEST_F(Timers, AHandlerMayStopItsOwnTimer) {
    // The slide-out timer of a tool bar stops itself on its first tick.
    ui::BindMessage(frame, WM_TIMER, [this](WPARAM id, LPARAM) {
        ticks.push_back({clock.Now(), UINT_PTR(id)});
        ui::KillTimer(window, id);
        return LRESULT(0);
    });
    ASSERT_TRUE(ui::SetTimer(window, 2, 20));
    clock.Advance(100);
    ASSERT_EQ(1u, ticks.size());
    EXPECT_FALSE(ui::HasTimer(window, 2));
}

TEST_F(Timers, TimersDieWithTheirWindow) {
    auto* other = new wxFrame(nullptr, wxID_ANY, "other");
    const HWND other_window = ui::HandleOf(other);
    ASSERT_TRUE(ui::SetTimer(other_window, 3, 50));
    ASSERT_TRUE(ui::SetTimer(window, 3, 50));
    delete other;
    EXPECT_FALSE(ui::HasTimer(other_window, 3));
    EXPECT_FALSE(ui::SetTimer(other_window, 3, 50));
    clock.Advance(50);
    EXPECT_EQ((std::vector<Tick>{{50, 3}}), ticks);
}

TEST_F(Timers, OnlyTheUserInterfaceThreadStartsTimers) {
    BOOL started = TRUE;
    std::thread([&] { started = ui::SetTimer(window, 4, 100); }).join();
    EXPECT_FALSE(started);
    EXPECT_FALSE(ui::HasTimer(window, 4));
}

TEST(ToolkitTimers, ATimerOfTheToolkitReachesItsWindow) {
    test_support::TestFrame top;
    const HWND window = ui::HandleOf(top.frame);
    int ticks = 0;
    ui::BindMessage(top.frame, WM_TIMER, [&](WPARAM id, LPARAM) {
        if (id == 5 && ++ticks == 2)
            ui::KillTimer(window, 5);
        return LRESULT(0);
    });
    ASSERT_TRUE(ui::SetTimer(window, 5, 0));
    ASSERT_TRUE(test_support::PumpUntil([&] { return !ui::HasTimer(window, 5); }));
    EXPECT_EQ(2, ticks);
}

TEST(ToolkitTimers, ATickSlowerThanItsPeriodDoesNotKeepAWindowFromBeingDrawn) {
    test_support::TestFrame top;
    auto* panel = new wxPanel(top.frame);
    int paints = 0;
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(panel);
        ++paints;
    });
    top.frame->Show();
    ASSERT_TRUE(test_support::PumpUntil([&] { return paints > 0; }));
    const HWND window = ui::HandleOf(top.frame);
    int ticks = 0, asked_at = -1;
    ui::BindMessage(top.frame, WM_TIMER, [&](WPARAM, LPARAM) {
        // The window asks to be drawn again from a tick, as a preview does.
        if (++ticks == 3) {
            asked_at = paints;
            panel->Refresh();
        }
        // A tick longer than the period, as on a loaded machine: due again when it returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return LRESULT(0);
    });
    ASSERT_TRUE(ui::SetTimer(window, 1, 10));
    // The loop as the program runs it: each turn serves the most urgent of what is ready.
    while (ticks < 40 && !(asked_at >= 0 && paints > asked_at))
        g_main_context_iteration(nullptr, TRUE);
    const int drawn_at = ticks;
    ui::KillTimer(window, 1);
    EXPECT_GT(paints, asked_at) << "not drawn through " << ticks - 3 << " ticks";
    EXPECT_LE(drawn_at, 4) << "the drawing waited behind more than one tick";
}

} // namespace
