#include "drawables.h"

#include <slateo/stroke_clock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace BoardContentsInterface {

IStroke::~IStroke() = default;

namespace {

std::atomic<IStrokeTimerHost*> g_timer_host{nullptr};

class StrokeBase;

// Strokes waiting for their finish timer, one list per family, searched by timer id.
struct TimedStrokes {
    std::mutex lock;
    std::vector<StrokeBase*> list[static_cast<int>(Family::Count)];
};
// Never destroyed, for the same reason as the coverage pool.
TimedStrokes& timed() {
    static TimedStrokes* t = new TimedStrokes;
    return *t;
}

enum class WorkerKind { Plain, Smoothing };

// The engine of every stroke: the point queue, the worker thread that draws queued points into
// the drawable, the finish timer, and the stroke's end on its own worker.
class StrokeBase : public IStroke {
public:
    StrokeBase(CSlBitmap& board, INotify* notify, Family family, uint16_t delay, bool timeStamps,
               WorkerKind worker, bool notifyEmpty, bool alwaysEndNow)
        : board_(board), notify_(notify), family_(family), delay_(delay), timeStamps_(timeStamps),
          workerKind_(worker), notifyEmpty_(notifyEmpty), alwaysEndNow_(alwaysEndNow) {}

    // Starts the worker; false when no thread could be made.
    bool Start() {
        try {
            std::thread(&StrokeBase::Run, this).detach();
        } catch (...) {
            return false;
        }
        return true;
    }

    void Detach() override {
        notify_.store(nullptr);
        EndNow();
    }

    void Finish(BOOL immediately) override {
        pressed_ = false;
        if (immediately || delay_ == 0 || alwaysEndNow_ || !g_timer_host.load()) {
            EndNow();
            return;
        }
        // The end is only ever set on this thread: not ending now means not ending in this call.
        if (!ending_.load() && timerId_ == 0)
            StartTimer();
    }

    CSlBitmap& GetBitmap() override { return board_; }

    int Begin(int x, int y) override {
        if (ending_.load())
            return 0;
        CancelTimer();
        pressed_ = true;
        Queue(x, y, false);
        return 1;
    }
    int MoveTo(int x, int y) override {
        if (!pressed_ || ending_.load())
            return 0;
        CancelTimer();
        Queue(x, y, false);
        return 1;
    }
    int End(int x, int y) override {
        if (!pressed_ || ending_.load())
            return 0;
        CancelTimer();
        Queue(x, y, true);
        return 1;
    }

    int Draw(RECT rect, SpanFn fn, void* user) override {
        std::lock_guard<std::mutex> hold(drawLock_);
        drawable().Draw(total_, &rect, &board_, fn, user, 0);
        return 1;
    }
    DrawingObject* GetDrawingObject(DrawingObject* out) override {
        std::lock_guard<std::mutex> hold(drawLock_);
        return drawable().GetDrawingObject(out);
    }
    DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) override {
        std::lock_guard<std::mutex> hold(drawLock_);
        return drawable().GetDrawingObjects(out);
    }

    // The finish timer's procedure, on the caller's thread.
    static void OnTimer(UINT_PTR id) {
        TimedStrokes& t = timed();
        {
            std::lock_guard<std::mutex> hold(t.lock);
            for (auto& list : t.list)
                for (auto it = list.rbegin(); it != list.rend(); ++it)
                    if ((*it)->timerId_ == id) {
                        StrokeBase* s = *it;
                        list.erase(std::next(it).base());
                        s->timerId_ = 0;
                        // Ending under the lock: the stroke's end waits for it to cancel.
                        s->EndNow();
                        goto done;
                    }
        }
    done:
        if (IStrokeTimerHost* host = g_timer_host.load())
            host->KillTimer(id);
    }

protected:
    // The end of the stroke, on its worker, while the drawable still lives: the caller may
    // composite the stroke once more from its end notification.
    void Retire() {
        INotify* n = notify_.load();
        if (n)
            n->OnStrokeRelease(this);
        CancelTimer();
        n = notify_.load();
        if (n)
            n->OnStrokeEnd(this, dirty_);
    }

    virtual IDrawable& drawable() = 0;

private:
    // Under the work event's lock, which the worker takes to read the flag: the worker cannot
    // see the end, and delete the stroke, before this call is done with it.
    void EndNow() {
        std::lock_guard<std::mutex> hold(work_.mutex);
        ending_.store(true);
        work_.signalled_ = true;
        work_.changed.notify_all();
    }

    void StartTimer() {
        IStrokeTimerHost* host = g_timer_host.load();
        TimedStrokes& t = timed();
        std::lock_guard<std::mutex> hold(t.lock);
        const UINT_PTR id = host->SetTimer(delay_, &StrokeBase::OnTimer);
        if (id == 0) {
            EndNow();
            return;
        }
        timerId_ = id;
        t.list[static_cast<int>(family_)].push_back(this);
    }

    void CancelTimer() {
        UINT_PTR id = 0;
        {
            TimedStrokes& t = timed();
            std::lock_guard<std::mutex> hold(t.lock);
            id = timerId_;
            timerId_ = 0;
            auto& list = t.list[static_cast<int>(family_)];
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        if (id)
            if (IStrokeTimerHost* host = g_timer_host.load())
                host->KillTimer(id);
    }

    void Queue(int x, int y, bool last) {
        MousePt p;
        p.x = static_cast<int16_t>(x);
        p.y = static_cast<int16_t>(y);
        if (segmentOpen_) {
            p.flags = 0;
            p.weight = timeStamps_ ? Elapsed() : 1;
            if (last)
                segmentOpen_ = false;
        } else {
            p.flags = kFirstPoint;
            p.weight = 10;
            if (!last)
                segmentOpen_ = true;
            if (timeStamps_)
                previous_ = GetStrokeClock()->FileTimeNow();
        }
        if (last)
            p.flags |= kLastPoint;
        {
            std::lock_guard<std::mutex> hold(queueLock_);
            queue_.push_back(p);
        }
        work_.Set();
    }

    uint16_t Elapsed() {
        uint64_t now = GetStrokeClock()->FileTimeNow();
        if (now <= previous_)
            now = previous_ + 20000;
        const uint16_t ms = static_cast<uint16_t>((now - previous_) / 10000);
        previous_ = now;
        return ms;
    }

    // Takes the first queued point; n is the queue's length before.
    bool Take(MousePt& p, int& n) {
        std::lock_guard<std::mutex> hold(queueLock_);
        if (queue_.empty())
            return false;
        n = static_cast<int>(queue_.size());
        p = queue_.front();
        queue_.pop_front();
        return true;
    }

    void DrawPoint(const MousePt& p, int n) {
        RECT rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
        {
            std::lock_guard<std::mutex> hold(drawLock_);
            total_ = drawable().AddPoint(p);
            drawable().Draw(total_, &rect, nullptr, nullptr, nullptr, 0);
        }
        if (IsEmptyArea(rect) && !notifyEmpty_)
            return;
        Unite(dirty_, rect);
        if (INotify* notify = notify_.load())
            notify->OnStrokeProgress(this, rect, n - 1);
    }

    void Run() {
        IStrokeClock* clock = GetStrokeClock();
        SmoothingFilter filter;
        uint32_t debt = 0;
        int16_t lastX = 0, lastY = 0;
        uint32_t timeout = kInfinite;
        for (;;) {
            bool timedOut = !clock->Wait(work_, timeout);
            // Seen before the queue is emptied: every point queued before the end is drawn.
            bool ending;
            {
                std::lock_guard<std::mutex> hold(work_.mutex);
                ending = ending_.load();
            }
            for (;;) {
                MousePt p;
                int n = 0;
                if (!Take(p, n)) {
                    if (workerKind_ == WorkerKind::Plain || !timedOut || ending)
                        break;
                    // The pointer rests inside a segment: let the line catch up with it, and
                    // take the time back from the next real point.
                    p = MousePt();
                    p.x = lastX;
                    p.y = lastY;
                    p.flags = 0;
                    p.weight = 10;
                    debt += 10;
                    n = 1;
                    timedOut = false;
                } else if (workerKind_ == WorkerKind::Smoothing) {
                    lastX = p.x;
                    lastY = p.y;
                    if (debt != 0) {
                        if (debt < p.weight) {
                            p.weight = static_cast<uint16_t>(p.weight - debt);
                            debt = 0;
                        } else {
                            debt = debt - p.weight + 1;
                            p.weight = 1;
                        }
                    }
                }
                if (workerKind_ == WorkerKind::Smoothing) {
                    timeout = (p.flags & kLastPoint) ? kInfinite : 10;
                    p = (p.flags & kFirstPoint) ? filter.reset(p) : filter.step(p);
                }
                DrawPoint(p, n);
            }
            if (ending)
                break;
        }
        Retire();
        delete this;
    }

    CSlBitmap& board_;
    std::atomic<INotify*> notify_;
    Family family_;
    uint16_t delay_;
    bool timeStamps_;
    WorkerKind workerKind_;
    bool notifyEmpty_;
    bool alwaysEndNow_;

    int total_ = 0;
    UINT_PTR timerId_ = 0; // guarded by the timed-stroke lock
    bool pressed_ = false;
    RECT dirty_ = kEmptyArea;
    std::atomic<bool> ending_{false};
    AutoResetEvent work_;
    std::mutex queueLock_;
    std::deque<MousePt> queue_;
    bool segmentOpen_ = false;
    uint64_t previous_ = 0;
    std::mutex drawLock_; // the drawable: records, plane, totals
};

template <class D> class Stroke final : public StrokeBase {
public:
    template <class... Args>
    Stroke(CSlBitmap& board, INotify* notify, Family family, uint16_t delay, bool timeStamps,
           WorkerKind worker, bool notifyEmpty, bool alwaysEndNow, Args&&... args)
        : StrokeBase(board, notify, family, delay, timeStamps, worker, notifyEmpty, alwaysEndNow),
          drawable_(std::forward<Args>(args)...) {}

protected:
    IDrawable& drawable() override { return drawable_; }

private:
    D drawable_;
};

bool line_ok(const LineInfo* line) {
    return line && line->type == 0 && line->zero == 0;
}

// The tool record as the families read it; tool 350's longer record is read from the caller's
// 14 bytes only.
struct Tool {
    ToolInfo info{};
    BrushToolInfo brush{};
};

int accepted(const EnvironmentInfo* env, const ToolInfo* tool, const LineInfo* line,
             const SurfaceInfo* surface) {
    if (!tool || !env)
        return 0;
    switch (tool->tool) {
    case 100:
        return 100;
    case 200:
    case 300:
    case 350:
        return line_ok(line) ? tool->tool : 0;
    case 400:
        return line_ok(line) && surface && surface->type == 0 ? 400 : 0;
    default:
        return 0;
    }
}

BrushToolInfo brush_record(const ToolInfo* tool) {
    BrushToolInfo b{};
    std::memcpy(&b, tool, sizeof b);
    return b;
}

} // namespace

void SetStrokeTimerHost(IStrokeTimerHost* host) {
    g_timer_host = host;
}

IStroke* CreateStroke(CSlBitmap& bitmap, const Matrix3*, DrawingObjectArray* array,
                      IStroke::INotify* notify, const EnvironmentInfo* env, const ToolInfo* tool,
                      const LineInfo* line, const SurfaceInfo* surface) {
    const int code = accepted(env, tool, line, surface);
    if (!code)
        return nullptr;
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    StrokeBase* s = nullptr;
    try {
        switch (code) {
        case 100:
            s = new Stroke<EraserDrawable>(bitmap, notify, Family::Eraser, tool->delay, false,
                                           WorkerKind::Plain, true, false, w, h, array, tool);
            break;
        case 200:
        case 300:
            s = new Stroke<PenDrawable>(bitmap, notify, Family::Pen, tool->delay, true,
                                        WorkerKind::Smoothing, false, false, w, h, array,
                                        code == 300 ? 1 : 0, tool, line);
            break;
        case 350: {
            const BrushToolInfo b = brush_record(tool);
            s = new Stroke<BrushDrawable>(bitmap, notify, Family::Brush, tool->delay, true,
                                          WorkerKind::Smoothing, false, false, w, h, array, &b,
                                          line);
            break;
        }
        case 400:
            s = new Stroke<ShapeDrawable>(bitmap, notify, Family::Shape, tool->delay, true,
                                          WorkerKind::Plain, false, true, w, h, array, tool, line,
                                          surface);
            break;
        }
    } catch (...) {
        return nullptr;
    }
    if (s && !s->Start()) {
        // Never started: no worker will end it, and nobody is told.
        delete static_cast<IStroke*>(s);
        return nullptr;
    }
    return s;
}

IDrawable* CreateDrawable(SIZE size, const Matrix3*, DrawingObjectArray* array,
                          const EnvironmentInfo* env, const ToolInfo* tool, const LineInfo* line,
                          const SurfaceInfo* surface) {
    if (!tool)
        return new PlainDrawable(array);
    const int code = accepted(env, tool, line, surface);
    const int w = size.cx, h = size.cy;
    try {
        switch (code) {
        case 100:
            return new EraserDrawable(w, h, array, tool);
        case 200:
        case 300:
            return new PenDrawable(w, h, array, code == 300 ? 1 : 0, tool, line);
        case 350: {
            const BrushToolInfo b = brush_record(tool);
            return new BrushDrawable(w, h, array, &b, line);
        }
        case 400:
            return new ShapeDrawable(w, h, array, tool, line, surface);
        default:
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

} // namespace BoardContentsInterface
