#include "board_fixtures.h"
#include "drawables.h"
#include "stroke_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

using namespace board_test;

namespace {

const EnvironmentInfo kEnv{0, 0, 0xFFFFFFFF};
const LineInfo kLine{12, 0, 7, 0, 0xC0A02060};
const SurfaceInfo kSurface{8, 0, 0x9020C040};
constexpr int kW = 160, kH = 100;

// The program's side of a live stroke: progress composites the stroke into the composed
// picture, the end writes it into the layer as well (AlphaSrcSolidDst) and keeps its points.
class Board : public RecordingNotify {
public:
    CSlBitmap layer, composed;
    DrawingObject points;
    RECT dirty{};

    Board() {
        layer.Create(kW, kH, 32);
        composed.Create(kW, kH, 32);
        std::mt19937 rng(9);
        fill_random(layer, rng);
        layer.FillSolidRect(RECT{0, 0, 80, 50}, RGB(30, 200, 90), 255);
        layer.Clean(RECT{80, 50, 160, 100});
        composed.FillSolidRect(RECT{0, 0, kW, kH}, RGB(255, 255, 255), 255);
    }
    void OnProgress(IStroke* stroke, RECT changed, int remaining) override {
        if (remaining != 0 || changed.right <= changed.left)
            return;
        CBmpMerger m;
        m.InitDst(&composed);
        stroke->Draw(changed, CBmpMerger::SolidDst, &m);
    }
    void OnEnd(IStroke* stroke, RECT rect) override {
        stroke->GetDrawingObject(&points);
        dirty = rect;
        CBmpMerger m;
        m.InitDst(&composed);
        m.InitSrc(&layer);
        stroke->Draw(rect, CBmpMerger::AlphaSrcSolidDst, &m);
    }
};

void wait_for_planes_test(Family family) {
    while (PlanesInPool(static_cast<int>(family)) != 0)
        std::this_thread::yield();
}

struct ToolCase {
    const char* name;
    uint16_t code;
    Family family;
    bool oneDraw; // one Draw(-1) replays it all
};

void drive(IStroke* s, ManualTime& time, bool dwell) {
    const int path[][2] = {{12, 80},  {30, 40},  {44, 30},  {70, 70}, {90, 20},
                           {110, 60}, {118, 58}, {140, 30}, {150, 85}};
    s->Begin(path[0][0], path[0][1]);
    for (size_t i = 1; i + 1 < std::size(path); ++i) {
        time.clock.Advance(4 + 3 * (i % 4));
        s->MoveTo(path[i][0], path[i][1]);
        if (dwell && i == 4) {
            time.clock.WaitIdle();
            time.clock.Advance(10);
            time.clock.WaitIdle();
        }
    }
    time.clock.Advance(6);
    s->End(path[8][0], path[8][1]);
    s->Finish(FALSE);
}

std::vector<int> totals_of(const DrawingObject& points) {
    auto* data = static_cast<MousePtsObject::Data*>(points.GetData());
    std::vector<int> out;
    int total = 0;
    for (int i = 0; data && i < data->count; ++i)
        out.push_back(total += data->Points()[i].weight);
    return out;
}

// The layer a live stroke leaves equals a drawable of the same tool fed the stroke's points and
// drawn up to the same totals in turn (and, where one call replays everything, with one call).
TEST(Replay, DrawablesReplayWhatTheLiveStrokeLeft) {
    const ToolCase cases[] = {{"eraser", 100, Family::Eraser, true},
                              {"pen_over", 200, Family::Pen, true},
                              {"pen_under", 300, Family::Pen, true},
                              {"brush", 350, Family::Brush, false},
                              {"shape", 400, Family::Shape, true}};
    for (const ToolCase& c : cases) {
        ManualTime time;
        Board live;
        BrushToolInfo brushTool{14, 350, 0, 1, 0, 5, 7, 20, 0, 2};
        ToolInfo plain{8, c.code, 0,
                       static_cast<uint16_t>(c.code == 400   ? (5 | 8 | 32) << 8 | 1
                                             : c.code == 100 ? 6
                                                             : 2)};
        const ToolInfo* t = c.code == 350 ? reinterpret_cast<const ToolInfo*>(&brushTool) : &plain;
        CSlBitmap startLayer;
        ASSERT_TRUE(live.layer.Clone(startLayer));
        IStroke* s = CreateStroke(live.layer, nullptr, nullptr, &live, &kEnv, t, &kLine, &kSurface);
        ASSERT_NE(s, nullptr) << c.name;
        drive(s, time, c.code != 400);
        live.WaitForEnd();
        wait_for_planes_test(c.family);
        const auto totals = totals_of(live.points);
        ASSERT_GE(totals.size(), 9u) << c.name;
        EXPECT_FALSE(bits_of(live.layer) == bits_of(startLayer)) << c.name << " left no ink";

        for (bool oneCall : {false, true}) {
            if (oneCall && !c.oneDraw)
                continue;
            CSlBitmap layer, composed;
            ASSERT_TRUE(startLayer.Clone(layer));
            ASSERT_TRUE(composed.Create(kW, kH, 32));
            IDrawable* d =
                CreateDrawable(SIZE{kW, kH}, nullptr, nullptr, &kEnv, t, &kLine, &kSurface);
            ASSERT_NE(d, nullptr);
            const int last = d->AddPoints(*static_cast<MousePtsObject*>(&live.points));
            EXPECT_EQ(last, totals.back()) << c.name;
            if (oneCall) {
                d->Draw(-1, nullptr, nullptr, nullptr, nullptr, 0);
                if (c.code == 100) // the eraser's -1 starts over; one call then draws it all
                    d->Draw(last, nullptr, nullptr, nullptr, nullptr, 0);
            } else {
                for (int total : totals)
                    d->Draw(total, nullptr, nullptr, nullptr, nullptr, 0);
            }
            CBmpMerger m;
            m.InitDst(&composed);
            m.InitSrc(&layer);
            RECT r = live.dirty;
            d->Draw(last, &r, &layer, CBmpMerger::AlphaSrcSolidDst, &m, 0);
            EXPECT_TRUE(bits_of(layer) == bits_of(live.layer))
                << c.name << (oneCall ? " in one call" : " in turn");
            delete d;
        }
        save_png(live.layer, std::string("live_") + c.name);
    }
}

} // namespace
