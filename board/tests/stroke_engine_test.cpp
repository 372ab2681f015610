#include "board_fixtures.h"
#include "drawables.h"
#include "stroke_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace board_test;

namespace {

const EnvironmentInfo kEnv{0, 0, 0xFFFFFFFF};

ToolInfo tool(uint16_t code, uint16_t delay, uint16_t parameter) {
    return ToolInfo{8, code, delay, parameter};
}
const LineInfo kLine{12, 0, 6, 0, 0xFF2040C0};
const SurfaceInfo kSurface{8, 0, 0x80FFFF00};

std::vector<MousePt> points_of(IStroke* s) {
    DrawingObject obj;
    s->GetDrawingObject(&obj);
    auto* data = static_cast<MousePtsObject::Data*>(obj.GetData());
    std::vector<MousePt> out;
    if (data)
        out.assign(data->Points(), data->Points() + data->count);
    return out;
}

// Spins (no timed wait) until the family's pool holds n planes: the strokes' workers have
// freed what they held.
void wait_for_planes(Family family, int n) {
    while (PlanesInPool(static_cast<int>(family)) != n)
        std::this_thread::yield();
}

// A stroke's surroundings: manual time, a fresh 32-bit board and a notify recording what the
// stroke reports.
template <class Notify = RecordingNotify> struct StrokeBench {
    explicit StrokeBench(int width = 64, int height = 64) {
        made = board.Create(width, height, 32);
    }
    // The tool's stroke on the board; null when the board or the stroke was not made.
    IStroke* Start(const ToolInfo& t, const LineInfo* line = &kLine,
                   const SurfaceInfo* surface = nullptr) {
        return made ? CreateStroke(board, nullptr, nullptr, &notify, &kEnv, &t, line, surface)
                    : nullptr;
    }

    ManualTime time;
    CSlBitmap board;
    Notify notify;
    bool made = false;
};

// Ends are reported once, last; every event runs on the stroke's worker.
void expect_clean_end(RecordingNotify& n, size_t progress) {
    const auto ev = n.events();
    ASSERT_EQ(ev.size(), progress + 2);
    for (size_t i = 0; i < progress; ++i)
        EXPECT_EQ(ev[i].kind, Event::Progress) << i;
    EXPECT_EQ(ev[progress].kind, Event::Release);
    EXPECT_EQ(ev[progress + 1].kind, Event::End);
    for (const Event& e : ev) {
        EXPECT_NE(e.thread, std::this_thread::get_id());
        EXPECT_EQ(e.thread, ev.front().thread);
    }
}

TEST(StrokeFactories, RefuseMissingOrBadRecordsAndUnknownTools) {
    CSlBitmap board;
    ASSERT_TRUE(board.Create(32, 32, 32));
    const LineInfo badType{12, 1, 4, 0, 0xFF000000}, badZero{12, 0, 4, 1, 0xFF000000};
    const SurfaceInfo badSurface{8, 1, 0};
    struct Case {
        uint16_t code;
        bool env, line, surface;
        const LineInfo* lineRecord;
        const SurfaceInfo* surfaceRecord;
        bool made;
    } cases[] = {
        {100, true, false, false, nullptr, nullptr, true},
        {100, false, false, false, nullptr, nullptr, false},
        {200, true, true, false, &kLine, nullptr, true},
        {200, false, true, false, &kLine, nullptr, false},
        {200, true, false, false, nullptr, nullptr, false},
        {200, true, true, false, &badType, nullptr, false},
        {300, true, true, false, &badZero, nullptr, false},
        {300, true, true, false, &kLine, nullptr, true},
        {350, true, true, false, &kLine, nullptr, true},
        {350, true, true, false, &badType, nullptr, false},
        {400, true, true, true, &kLine, &kSurface, true},
        {400, true, true, false, &kLine, nullptr, false},
        {400, true, true, true, &kLine, &badSurface, false},
        {400, true, true, true, &badZero, &kSurface, false},
        {0, true, true, true, &kLine, &kSurface, false},
        {1, true, true, true, &kLine, &kSurface, false},
        {250, true, true, true, &kLine, &kSurface, false},
        {500, true, true, true, &kLine, &kSurface, false},
    };
    ManualTime time;
    for (const Case& c : cases) {
        // Tool 350's record is 14 bytes; the others 8.
        BrushToolInfo brush{14, c.code, 0, 1, 0, 7, 7, 20, 0, 1};
        ToolInfo plain = tool(c.code, 0, 4);
        const ToolInfo* t = c.code == 350 ? reinterpret_cast<const ToolInfo*>(&brush) : &plain;
        const EnvironmentInfo* env = c.env ? &kEnv : nullptr;
        const LineInfo* line = c.line ? c.lineRecord : nullptr;
        const SurfaceInfo* surface = c.surface ? c.surfaceRecord : nullptr;
        IStroke* s = CreateStroke(board, nullptr, nullptr, nullptr, env, t, line, surface);
        EXPECT_EQ(s != nullptr, c.made) << "stroke, tool " << c.code;
        if (s)
            s->Finish(TRUE);
        IDrawable* d = CreateDrawable(SIZE{32, 32}, nullptr, nullptr, env, t, line, surface);
        EXPECT_EQ(d != nullptr, c.made) << "drawable, tool " << c.code;
        delete d;
    }
    EXPECT_EQ(CreateStroke(board, nullptr, nullptr, nullptr, &kEnv, nullptr, &kLine, &kSurface),
              nullptr);
    IDrawable* plain =
        CreateDrawable(SIZE{4, 4}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(dynamic_cast<PlainDrawable*>(plain), nullptr);
    delete plain;
    for (Family f : {Family::Eraser, Family::Pen, Family::Brush, Family::Shape})
        wait_for_planes(f, 0);
}

TEST(StrokeEngine, ClickQueuesFirstAndLastPoints) {
    ManualTime time;
    CSlBitmap board;
    ASSERT_TRUE(board.Create(64, 64, 32));
    for (uint16_t code : {100, 200}) {
        RecordingNotify notify;
        const ToolInfo t = tool(code, 500, 4);
        IStroke* s = CreateStroke(board, nullptr, nullptr, &notify, &kEnv, &t, &kLine, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->MoveTo(1, 1), 0) << "not pressed";
        EXPECT_EQ(s->End(1, 1), 0) << "not pressed";
        ASSERT_EQ(s->Begin(20, 30), 1);
        ASSERT_EQ(s->End(20, 30), 1);
        notify.WaitForProgress(code == 100 ? 2 : 1);
        time.clock.WaitIdle();
        const auto pts = points_of(s);
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_EQ(pts[0].flags, kFirstPoint);
        EXPECT_EQ(pts[0].weight, 10);
        EXPECT_EQ(pts[1].flags, kLastPoint);
        EXPECT_EQ(pts[1].weight, code == 100 ? 1 : 2) << "the clock has not moved: 2 ms";
        EXPECT_EQ(pts[1].x, 20);
        s->Finish(FALSE);
        EXPECT_EQ(time.timers.Live(), 1u);
        time.timers.Advance(499);
        EXPECT_EQ(notify.events().back().kind, Event::Progress);
        time.timers.Advance(1);
        notify.WaitForEnd();
        wait_for_planes(code == 100 ? Family::Eraser : Family::Pen, 0);
        EXPECT_EQ(time.timers.Live(), 0u);
    }
}

// Points queued in a burst are all drawn and reported before the release and the end.
TEST(StrokeEngine, FinishWithoutDelayDrawsEveryQueuedPointFirst) {
    StrokeBench b(200, 120);
    IStroke* s = b.Start(tool(100, 0, 6), nullptr);
    ASSERT_NE(s, nullptr);
    s->Begin(10, 10);
    for (int i = 1; i < 50; ++i)
        s->MoveTo(10 + 3 * i, 10 + i);
    s->End(160, 70);
    s->Finish(FALSE);
    b.notify.WaitForEnd();
    wait_for_planes(Family::Eraser, 0);
    expect_clean_end(b.notify, 51);
    const auto ev = b.notify.events();
    EXPECT_EQ(ev[50].remaining, 0);
    const RECT dirty = ev.back().rect;
    EXPECT_EQ(dirty.left, 10 - 7);
    EXPECT_EQ(dirty.right, 160 + 7);
    EXPECT_EQ(dirty.bottom, 70 + 7);
}

TEST(StrokeEngine, PressWithinTheDelayContinuesTheStroke) {
    StrokeBench b;
    IStroke* s = b.Start(tool(200, 500, 1));
    ASSERT_NE(s, nullptr);
    s->Begin(5, 5);
    s->MoveTo(15, 5);
    s->End(25, 5);
    s->Finish(FALSE);
    b.time.timers.Advance(300);
    b.time.clock.Advance(300);
    ASSERT_EQ(s->Begin(5, 40), 1);
    EXPECT_EQ(b.time.timers.Live(), 0u) << "Begin cancels the finish timer";
    s->End(30, 40);
    s->Finish(FALSE);
    b.notify.WaitForProgress(4);
    b.time.clock.WaitIdle();
    const auto pts = points_of(s);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts[3].flags, kFirstPoint);
    EXPECT_EQ(pts[3].weight, 10);
    EXPECT_EQ(pts[4].flags, kLastPoint);
    b.time.timers.Advance(500);
    b.notify.WaitForEnd();
    wait_for_planes(Family::Pen, 0);
    expect_clean_end(b.notify, b.notify.progress());
}

// Whatever the order of End, Finish and the timer, the stroke ends once (ASan sees a second
// delete) and draws every point.
TEST(StrokeEngine, EndsOnceForEveryOrderOfEndFinishAndTimer) {
    const std::vector<std::string> orders = {"EFT", "ETF", "FET", "FTE", "TEF",
                                             "TFE", "EfT", "fET", "DET"};
    for (const std::string& order : orders) {
        StrokeBench b;
        IStroke* s = b.Start(tool(200, 100, 1));
        ASSERT_NE(s, nullptr) << order;
        s->Begin(5, 5);
        s->MoveTo(20, 9);
        bool ended = false;
        for (char step : order) {
            if (ended)
                break;
            switch (step) {
            case 'E':
                s->End(30, 12);
                break;
            case 'F':
                s->Finish(FALSE);
                break;
            case 'f':
                s->Finish(TRUE);
                ended = true;
                break;
            case 'D':
                s->Detach();
                ended = true;
                break;
            case 'T':
                // A running finish timer ends the stroke: it must not be touched after.
                ended = b.time.timers.Live() != 0;
                b.time.timers.Advance(100);
                break;
            }
        }
        if (order[0] == 'D') {
            // A detached stroke says nothing more; it still ends and gives its plane back.
            wait_for_planes(Family::Pen, 0);
            EXPECT_EQ(b.notify.events().size(), b.notify.progress()) << order;
            continue;
        }
        if (!ended) {
            s->Finish(TRUE);
        }
        b.notify.WaitForEnd();
        wait_for_planes(Family::Pen, 0);
        const auto ev = b.notify.events();
        EXPECT_EQ(std::count_if(ev.begin(), ev.end(),
                                [](const Event& e) { return e.kind == Event::End; }),
                  1)
            << order;
        EXPECT_EQ(ev.back().kind, Event::End) << order;
        EXPECT_EQ(b.time.timers.Live(), 0u) << order;
        wait_for_planes(Family::Pen, 0);
    }
}

// A notify that holds the worker inside a progress call until the test lets it go.
class HoldingNotify : public RecordingNotify {
public:
    void OnProgress(IStroke*, RECT, int) override {
        std::unique_lock<std::mutex> hold(lock_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [&] { return go_; });
    }
    void WaitHeld() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return held_; });
    }
    void Go() {
        std::lock_guard<std::mutex> hold(lock_);
        go_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false, go_ = false;
};

TEST(StrokeEngine, AStrokeThatIsEndingTakesNoMorePoints) {
    StrokeBench<HoldingNotify> b;
    IStroke* s = b.Start(tool(100, 0, 4), nullptr);
    ASSERT_NE(s, nullptr);
    s->Begin(10, 10);
    b.notify.WaitHeld();
    s->MoveTo(12, 10);
    s->Finish(TRUE);
    EXPECT_EQ(s->Begin(30, 30), 0);
    EXPECT_EQ(s->MoveTo(31, 30), 0);
    EXPECT_EQ(s->End(32, 30), 0);
    b.notify.Go();
    b.notify.WaitForEnd();
    wait_for_planes(Family::Eraser, 0);
    expect_clean_end(b.notify, 2);
}

// The end cancels its timer on the worker; a late firing of that timer finds nothing.
TEST(StrokeEngine, TimerCancelledFromTheWorkerAndStaleFiringIsHarmless) {
    StrokeBench b;
    IStroke* s = b.Start(tool(300, 200, 1));
    ASSERT_NE(s, nullptr);
    s->Begin(10, 10);
    s->End(20, 20);
    s->Finish(FALSE);
    StrokeTimerProc proc = b.time.timers.LastProc();
    ASSERT_NE(proc, nullptr);
    s->Finish(TRUE);
    b.notify.WaitForEnd();
    wait_for_planes(Family::Pen, 0);
    EXPECT_EQ(b.time.timers.Live(), 0u);
    EXPECT_GE(b.time.timers.killedElsewhere(), 1);
    proc(1); // the old timer's id: its stroke is gone
    b.time.timers.Advance(1000);
    expect_clean_end(b.notify, b.notify.progress());
}

// Every live drawable has a plane of its own: a second one made while the first still holds
// ink leaves that ink alone.
TEST(CoveragePool, EveryLiveDrawableHasItsOwnPlane) {
    const ToolInfo t = tool(200, 0, 1);
    const int pen = static_cast<int>(Family::Pen);
    const int before = PlanesInPool(pen);
    IDrawable* first = CreateDrawable(SIZE{40, 30}, nullptr, nullptr, &kEnv, &t, &kLine, nullptr);
    MousePt p;
    p.x = 20;
    p.y = 15;
    p.flags = kFirstPoint | kLastPoint;
    p.weight = 10;
    first->AddPoint(p);
    RECT r{0, 0, 40, 30};
    first->Draw(-1, &r, nullptr, nullptr, nullptr, 0);
    IDrawable* second = CreateDrawable(SIZE{40, 30}, nullptr, nullptr, &kEnv, &t, &kLine, nullptr);
    EXPECT_EQ(PlanesInPool(pen), before + 2);
    CSlBitmap out;
    ASSERT_TRUE(out.Create(40, 30, 32));
    CBmpMerger m;
    m.InitSrc(&out);
    r = RECT{0, 0, 40, 30};
    first->Draw(-1, &r, nullptr, CBmpMerger::AlphaSrc, &m, 0);
    EXPECT_EQ(pixel(out, 20, 15), 0xFF2040C0u) << "the first drawable's ink is still there";
    delete second;
    delete first;
    EXPECT_EQ(PlanesInPool(pen), before);
}

TEST(PlainDrawable, PassesTheBitmapsRowsClippedAndIgnoresMinusOne) {
    CSlBitmap layer, composed;
    ASSERT_TRUE(layer.Create(10, 8, 32));
    ASSERT_TRUE(composed.Create(10, 8, 32));
    std::mt19937 rng(4);
    fill_random(layer, rng);
    IDrawable* d =
        CreateDrawable(SIZE{10, 8}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    CBmpMerger m;
    m.InitSrc(&composed);
    RECT r{-5, 2, 30, 6};
    EXPECT_EQ(d->Draw(0, &r, &layer, CBmpMerger::AlphaSrc, &m, 0), 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 10);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(pixel(composed, x, y), y >= 2 && y < 6 ? pixel(layer, x, y) : 0u);
    EXPECT_EQ(d->Draw(-1, &r, &layer, CBmpMerger::AlphaSrc, &m, 0), -1);
    MousePt p;
    p.weight = 7;
    EXPECT_EQ(d->AddPoint(p), 7);
    EXPECT_EQ(d->AddPoint(p), 7) << "a plain drawable's total is the point's own weight";
    delete d;
}

// While the pointer rests in an open segment, a dwell point of weight 10 is drawn at each 10 ms
// time-out; the next real point pays the time back, down to a weight of 1.
TEST(PenStroke, DwellPointsAndTheirDebt) {
    StrokeBench b(64, 32);
    IStroke* s = b.Start(tool(200, 0, 1));
    ASSERT_NE(s, nullptr);
    s->Begin(0, 0);
    b.time.clock.Advance(5);
    s->MoveTo(10, 0);
    b.time.clock.WaitIdle();
    b.time.clock.Advance(10);
    b.time.clock.WaitIdle();
    b.time.clock.Advance(10);
    b.time.clock.WaitIdle();
    s->MoveTo(20, 0); // 20 ms after the last real point: all of it was owed
    b.time.clock.WaitIdle();
    b.time.clock.Advance(5); // before the next time-out
    s->MoveTo(30, 0);
    b.time.clock.WaitIdle();
    s->End(40, 0);
    b.time.clock.WaitIdle();
    const auto pts = points_of(s);
    const int weights[] = {10, 5, 10, 10, 1, 4, 2};
    const int xs[] = {0, 2, 3, 4, 7, 12, 17}; // smoothed
    ASSERT_EQ(pts.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pts[i].weight, weights[i]) << i;
        EXPECT_EQ(pts[i].x, xs[i]) << i;
    }
    EXPECT_EQ(pts[2].flags, 0);
    EXPECT_EQ(pts[6].flags, kLastPoint);
    b.time.clock.Advance(50);
    b.time.clock.WaitIdle();
    EXPECT_EQ(points_of(s).size(), 7u) << "no dwell after the segment's last point";
    s->Finish(FALSE);
    b.notify.WaitForEnd();
    wait_for_planes(Family::Pen, 0);
    expect_clean_end(b.notify, b.notify.progress());
}

TEST(ShapeStroke, FinishAlwaysEndsAtOnce) {
    StrokeBench b;
    IStroke* s = b.Start(tool(400, 500, (3 << 8) | 1), &kLine, &kSurface);
    ASSERT_NE(s, nullptr);
    s->Begin(10, 10);
    s->MoveTo(40, 30);
    s->End(50, 40);
    s->Finish(FALSE);
    EXPECT_EQ(b.time.timers.Live(), 0u);
    b.notify.WaitForEnd();
    wait_for_planes(Family::Shape, 0);
    expect_clean_end(b.notify, 3);
    const RECT dirty = b.notify.events().back().rect;
    EXPECT_EQ(dirty.left, 10 - 3);
    EXPECT_EQ(dirty.bottom, 40 + 3);
}

} // namespace
