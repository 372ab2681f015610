#include "../../../core/base/tests/wait_until.h"
#include "wx_test_support.h"

#include <platform/ui/messages.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <glib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using test_support::PumpEvents;
using test_support::PumpUntil;

constexpr UINT WM_TOOLBAR = WM_USER + 801;

TEST(Messages, SendReturnsTheHandlersResultAndEachWindowHasItsOwnHandler) {
    test_support::TestFrame top;
    auto* view = new wxPanel(top.frame);
    auto* board = new wxPanel(top.frame);
    // The same number means different things to different windows.
    ui::BindMessage(view, WM_TOOLBAR, [](WPARAM w, LPARAM l) { return LRESULT(w) * 10 + l; });
    ui::BindMessage(board, WM_TOOLBAR, [](WPARAM, LPARAM) { return LRESULT(-1); });

    EXPECT_EQ(14503, ui::SendMessage(ui::HandleOf(view), WM_TOOLBAR, 1450, 3));
    EXPECT_EQ(-1, ui::SendMessage(ui::HandleOf(board), WM_TOOLBAR, 1450, 3));
    // No handler for the number: 0. Parameters are 64 bits wide.
    EXPECT_EQ(0, ui::SendMessage(ui::HandleOf(view), WM_USER + 9425, 1, 2));
    ui::BindMessage(view, WM_USER + 1, [](WPARAM w, LPARAM) { return LRESULT(w >> 32); });
    EXPECT_EQ(0x12345678, ui::SendMessage(ui::HandleOf(view), WM_USER + 1, 0x12345678ull << 32));
    EXPECT_EQ(ui::MessageEventType(WM_TOOLBAR), ui::MessageEventType(WM_USER + 801));
    EXPECT_NE(ui::MessageEventType(WM_TOOLBAR), ui::MessageEventType(WM_USER + 800));
}

TEST(Messages, SendFromAWorkerRunsOnTheUserInterfaceThread) {
    test_support::TestFrame top;
    const std::thread::id ui_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    ui::BindMessage(top.frame, WM_USER + 800, [&](WPARAM w, LPARAM l) {
        ran_on = std::this_thread::get_id();
        return LRESULT(w + l);
    });
    const HWND target = ui::HandleOf(top.frame);
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = ui::SendMessage(target, WM_USER + 800, 40, 2); });
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
    worker.join();
    EXPECT_EQ(42, result);
    EXPECT_EQ(ui_thread, ran_on);
}

TEST(Messages, ADyingTargetReleasesAWaitingWorker) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "dies");
    bool handled = false;
    ui::BindMessage(frame, WM_USER + 800, [&](WPARAM, LPARAM) {
        handled = true;
        return LRESULT(7);
    });
    const HWND target = ui::HandleOf(frame);
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] {
        result = ui::SendMessage(target, WM_USER + 800);
        returned = true;
    });
    // The worker's call is queued for this thread (not run: nothing is pumped here); the window
    // dies before it runs.
    EXPECT_TRUE(test_support::wait_until([] { return wxTheApp->HasPendingEvents(); }));
    EXPECT_FALSE(returned);
    delete frame;
    worker.join();
    EXPECT_EQ(0, result);
    PumpEvents();
    EXPECT_FALSE(handled);
}

TEST(Messages, PostIsQueuedInOrderAndDroppedForADeadWindow) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "posts");
    std::vector<WPARAM> seen;
    ui::BindMessage(frame, WM_USER + 709, [&](WPARAM w, LPARAM) {
        seen.push_back(w);
        return LRESULT(0);
    });
    const HWND target = ui::HandleOf(frame);
    EXPECT_TRUE(ui::PostMessage(target, WM_USER + 709, 1));
    EXPECT_TRUE(ui::PostMessage(target, WM_USER + 709, 2));
    EXPECT_TRUE(seen.empty()) << "a posted message waits for the queue";
    PumpEvents();
    EXPECT_EQ((std::vector<WPARAM>{1, 2}), seen);

    // Queued before the window died: dropped. Posted after: refused.
    EXPECT_TRUE(ui::PostMessage(target, WM_USER + 709, 3));
    delete frame;
    PumpEvents();
    EXPECT_FALSE(ui::IsWindow(target));
    EXPECT_FALSE(ui::PostMessage(target, WM_USER + 709, 4));
    EXPECT_EQ(0, ui::SendMessage(target, WM_USER + 709, 5));
    EXPECT_EQ(nullptr, ui::WindowFromHandle(target));
    EXPECT_EQ((std::vector<WPARAM>{1, 2}), seen);
}

TEST(Messages, APostedMessageIsNotHeldBackByATimerThatIsAlwaysDue) {
    test_support::TestFrame top;
    const HWND window = ui::HandleOf(top.frame);
    int ticks = 0, handled_at = 0;
    ui::BindMessage(top.frame, WM_TIMER, [&](WPARAM, LPARAM) {
        // The message is posted from a tick, as a click comes while the timer runs.
        if (++ticks == 3)
            ui::PostMessage(window, WM_USER + 710);
        // A tick longer than the period, as on a loaded machine: due again when it returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return LRESULT(0);
    });
    ui::BindMessage(top.frame, WM_USER + 710, [&](WPARAM, LPARAM) {
        handled_at = ticks;
        return LRESULT(0);
    });
    ASSERT_TRUE(ui::SetTimer(window, 1, 10));
    // The loop as the program runs it: each turn serves the most urgent of what is ready.
    while (handled_at == 0 && ticks < 40)
        g_main_context_iteration(nullptr, TRUE);
    ui::KillTimer(window, 1);
    EXPECT_NE(0, handled_at) << "the message waited through " << ticks - 3 << " ticks";
    EXPECT_LE(handled_at, 4) << "the message waited behind more than one tick";
}

TEST(Messages, HandlesAreNeverReused) {
    auto* first = new wxFrame(nullptr, wxID_ANY, "first");
    const HWND old_handle = ui::HandleOf(first);
    EXPECT_EQ(old_handle, ui::HandleOf(first));
    delete first;
    test_support::TestFrame second;
    EXPECT_NE(old_handle, ui::HandleOf(second.frame));
    EXPECT_EQ(second.frame, ui::WindowFromHandle(ui::HandleOf(second.frame)));
}

TEST(Messages, PreDispatchFilterSeesItsOwnersAndDescendantsEvents) {
    std::vector<wxWindow*> filtered; // outlives the windows, whose last events it sees too
    test_support::TestFrame top;
    auto* child = new wxPanel(top.frame);
    test_support::TestFrame other;
    ui::AddPreDispatchFilter(top.frame, [&](wxEvent& event) {
        filtered.push_back(static_cast<wxWindow*>(event.GetEventObject()));
        return event.GetEventType() == ui::MessageEventType(WM_USER + 2);
    });
    bool reached = false;
    ui::BindMessage(child, WM_USER + 2, [&](WPARAM, LPARAM) {
        reached = true;
        return LRESULT(1);
    });
    // Swallowed by the filter before the child's handler.
    EXPECT_EQ(0, ui::SendMessage(ui::HandleOf(child), WM_USER + 2));
    EXPECT_FALSE(reached);
    ASSERT_FALSE(filtered.empty());
    EXPECT_EQ(child, filtered.back());

    filtered.clear();
    ui::BindMessage(other.frame, WM_USER + 2, [](WPARAM, LPARAM) { return LRESULT(5); });
    EXPECT_EQ(5, ui::SendMessage(ui::HandleOf(other.frame), WM_USER + 2));
    EXPECT_TRUE(filtered.empty()) << "another window's events are not the owner's";
}

} // namespace
