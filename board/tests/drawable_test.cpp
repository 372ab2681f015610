#include "board_fixtures.h"
#include "drawables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace board_test;
using namespace BoardContentsInterface;

namespace {

const EnvironmentInfo kEnv{0, 0, 0xFFFFFFFF};

MousePt point(int x, int y, uint16_t flags, uint16_t weight) {
    MousePt p;
    p.x = static_cast<int16_t>(x);
    p.y = static_cast<int16_t>(y);
    p.flags = flags;
    p.weight = weight;
    return p;
}

// A board of random pixels with one opaque rectangle of a colour, for ink to fall on.
bool mixed_board(CSlBitmap& board, int width, int height, unsigned seed, RECT opaque,
                 COLORREF colour) {
    std::mt19937 rng(seed);
    if (!create_random(board, width, height, rng))
        return false;
    board.FillSolidRect(opaque, colour, 255);
    return true;
}

// Counts the span calls and copies the spans into a bitmap.
struct Collector {
    CSlBitmap* out = nullptr;
    int calls = 0;
    static void Span(tagARGB32_UNION* span, int count, int x, int y, void* user) {
        auto* c = static_cast<Collector*>(user);
        ++c->calls;
        if (c->out)
            std::memcpy(c->out->Row(y) + x * 4, span, static_cast<size_t>(count) * 4);
    }
};

// Composites the whole plane of a drawable over board (or no board) into a fresh bitmap, and
// the same through the numpy replica; both must agree byte for byte.
void expect_ink_matches_replica(IDrawable* d, CSlBitmap* board, const std::string& json,
                                const std::string& name) {
    auto* base = dynamic_cast<DrawableBase*>(d);
    ASSERT_NE(base, nullptr);
    const CSlGrayBitmap* plane = base->Coverage();
    ASSERT_NE(plane, nullptr);
    const int w = plane->GetWidth(), h = plane->GetHeight();
    CSlBitmap out;
    ASSERT_TRUE(out.Create(w, h, 32));
    Collector c{&out};
    RECT all{0, 0, w, h};
    d->Draw(INT_MAX, &all, board, &Collector::Span, &c, 0);
    const auto dir = scratch_dir("ink_" + name);
    write_bits(*plane, dir / "coverage.bin");
    if (board)
        write_bits(*board, dir / "board.bin");
    std::ofstream(dir / "case.json")
        << "{\"w\":" << w << ",\"h\":" << h
        << ",\"coverage\":\"coverage.bin\",\"board\":" << (board ? "\"board.bin\"" : "null") << ","
        << json << "}";
    ASSERT_TRUE(run_replica("ink.py", dir));
    EXPECT_TRUE(read_file(dir / "out.bin") == bits_of(out)) << name;
    save_png(out, name);
}

IDrawable* eraser(int w, int h, uint16_t size, DrawingObjectArray* array = nullptr) {
    const ToolInfo t{8, 100, 0, size};
    return CreateDrawable(SIZE{w, h}, nullptr, array, &kEnv, &t, nullptr, nullptr);
}

TEST(EraserDrawable, ClickReportsTheEraserSquare) {
    IDrawable* d = eraser(200, 200, 10);
    EXPECT_EQ(d->AddPoint(point(100, 100, kFirstPoint | kLastPoint, 10)), 10);
    RECT r{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    EXPECT_EQ(d->Draw(10, &r, nullptr, nullptr, nullptr, 0), 10);
    EXPECT_EQ(r.left, 89);
    EXPECT_EQ(r.top, 89);
    EXPECT_EQ(r.right, 111);
    EXPECT_EQ(r.bottom, 111);
    EXPECT_EQ(d->Draw(5, &r, nullptr, nullptr, nullptr, 0), 10) << "below what is drawn";
    delete d;
}

TEST(EraserDrawable, CoverageScalesToHowMuchAlphaIsTaken) {
    IDrawable* d = eraser(4, 1, 2);
    auto* plane = const_cast<CSlGrayBitmap*>(dynamic_cast<DrawableBase*>(d)->Coverage());
    BYTE* cov = plane->Row(0);
    cov[0] = 252; // k 256: erased
    cov[1] = 126; // k 128
    cov[2] = 0;
    cov[3] = 200;
    CSlBitmap board, out;
    ASSERT_TRUE(board.Create(4, 1, 32));
    ASSERT_TRUE(out.Create(4, 1, 32));
    board.FillSolidRect(RECT{0, 0, 3, 1}, RGB(255, 128, 0), 255);
    Collector c{&out};
    RECT all{0, 0, 4, 1};
    d->Draw(0, &all, &board, &Collector::Span, &c, 0);
    EXPECT_EQ(pixel(out, 0, 0), 0u);
    EXPECT_EQ(pixel(out, 1, 0), 0x7F7F3F00u) << "alpha 255 keeps 127";
    EXPECT_EQ(pixel(out, 2, 0), pixel(board, 2, 0));
    EXPECT_EQ(pixel(out, 3, 0), 0u) << "a board pixel of alpha 0 stays 0";
    delete d;
}

TEST(EraserDrawable, WithAnArrayItOnlyRecords) {
    DrawingObjectArray array;
    array.Add(DrawingObject());
    IDrawable* d = eraser(64, 64, 8, &array);
    d->AddPoint(point(10, 10, kFirstPoint, 10));
    d->AddPoint(point(30, 12, kLastPoint, 1));
    CSlBitmap board;
    ASSERT_TRUE(board.Create(64, 64, 32));
    Collector c{};
    RECT r{0, 0, 64, 64};
    d->Draw(100, &r, &board, &Collector::Span, &c, 0);
    EXPECT_EQ(c.calls, 0);
    EXPECT_TRUE(r.right <= r.left) << "an empty area";
    DrawingObjectArray out;
    d->GetDrawingObjects(&out);
    EXPECT_EQ(out.Count(), 1) << "the given array, nothing appended";
    DrawingObject pts;
    d->GetDrawingObject(&pts);
    EXPECT_EQ(static_cast<MousePtsObject::Data*>(pts.GetData())->count, 2);
    delete d;
}

TEST(EraserDrawable, ErasesAPathLikeTheReplica) {
    CSlBitmap board;
    ASSERT_TRUE(mixed_board(board, 120, 80, 21, RECT{0, 0, 60, 80}, RGB(30, 120, 220)));
    IDrawable* d = eraser(120, 80, 9);
    MousePtsObject path;
    path.Add(point(10, 10, kFirstPoint, 10));
    for (int i = 1; i < 12; ++i)
        path.Add(point(10 + 9 * i, 10 + (i % 3) * 25, i == 11 ? kLastPoint : 0, 1));
    const int total = d->AddPoints(path);
    EXPECT_EQ(total, 21);
    d->Draw(total, nullptr, nullptr, nullptr, nullptr, 0);
    expect_ink_matches_replica(d, &board, "\"family\":\"eraser\"", "eraser_path");
    delete d;
}

IDrawable* pen(int w, int h, int mode, uint32_t colour, uint16_t width, uint8_t softness) {
    const ToolInfo t{8, static_cast<uint16_t>(mode ? 300 : 200), 0, softness};
    const LineInfo l{12, 0, width, 0, colour};
    return CreateDrawable(SIZE{w, h}, nullptr, nullptr, &kEnv, &t, &l, nullptr);
}

TEST(PenDrawable, ColourTableIsPremultipliedByCoverage) {
    uint32_t table[256];
    BuildInkTable(0x80FF0000, table);
    EXPECT_EQ(table[255], 0x80800000u);
    EXPECT_EQ(table[128], 0x40400000u);
    EXPECT_EQ(table[0], 0u);
    BuildInkTable(0xFF204080, table);
    EXPECT_EQ(table[255], 0xFF204080u);
}

TEST(PenDrawable, SmoothingFilterFollowsWithWeightFour) {
    SmoothingFilter f;
    MousePt p = f.reset(point(10, 20, kFirstPoint, 10));
    EXPECT_EQ(p.x, 10);
    p = f.step(point(20, 20, 0, 7));
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(p.weight, 7);
    p = f.step(point(20, 30, kLastPoint, 3));
    EXPECT_EQ(p.x, 13) << "13.6 truncated";
    EXPECT_EQ(p.y, 22);
    EXPECT_EQ(p.flags, kLastPoint);
}

std::vector<std::pair<int, int>> refined(const std::vector<MousePt>& pts) {
    PenDrawable d(64, 64, nullptr, 0, nullptr, nullptr);
    for (const MousePt& p : pts)
        d.AddPoint(p);
    std::vector<std::pair<int, int>> out;
    for (const PointRecord& r : d.Refined())
        out.emplace_back(r.pt.x, r.pt.y);
    return out;
}

TEST(PenDrawable, CornerRefinementCutsOnlySharpLongCorners) {
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(
        refined({point(0, 0, kFirstPoint, 10), point(10, 0, 0, 5), point(20, 0, kLastPoint, 5)}),
        (V{{0, 0}, {10, 0}, {20, 0}}))
        << "straight";
    EXPECT_EQ(
        refined({point(0, 0, kFirstPoint, 10), point(3, 0, 0, 5), point(3, 3, kLastPoint, 5)}),
        (V{{0, 0}, {3, 0}, {3, 3}}))
        << "arms below the square root of 20";
    // Right angle with arms of 10: cut at 2/3 towards the corner on both arms, then the
    // second, still sharp, corner again (at 2/3 and 5/6).
    EXPECT_EQ(
        refined({point(0, 0, kFirstPoint, 10), point(10, 0, 0, 5), point(10, 10, kLastPoint, 5)}),
        (V{{0, 0}, {6, 0}, {8, 2}, {10, 4}, {10, 10}}));
    PenDrawable d(64, 64, nullptr, 0, nullptr, nullptr);
    d.AddPoint(point(0, 0, kFirstPoint, 10));
    d.AddPoint(point(10, 0, 0, 5));
    d.AddPoint(point(10, 10, kLastPoint, 5));
    const auto& r = d.Refined();
    EXPECT_EQ(r[1].pt.weight, 5) << "the first cut keeps the corner's weight";
    EXPECT_EQ(r[3].pt.weight, 0) << "the second cut weighs nothing";
    EXPECT_EQ(r[1].total, 15);
    EXPECT_EQ(r[3].total, 15);
}

// A board with opaque, translucent and empty pixels under a pen of each mode.
TEST(PenDrawable, InkOverAndUnderTheBoardLikeTheReplica) {
    CSlBitmap board;
    ASSERT_TRUE(mixed_board(board, 100, 70, 31, RECT{0, 0, 50, 35}, RGB(240, 240, 40)));
    board.Clean(RECT{50, 35, 100, 70});
    for (int mode : {0, 1})
        for (uint32_t colour : {0xFFC02020u, 0x802040FFu}) {
            IDrawable* d = pen(100, 70, mode, colour, 9, 2);
            MousePtsObject path;
            path.Add(point(8, 8, kFirstPoint, 10));
            path.Add(point(40, 60, 0, 12));
            path.Add(point(70, 10, 0, 9));
            path.Add(point(95, 50, kLastPoint, 7));
            d->AddPoints(path);
            EXPECT_EQ(d->Draw(-1, nullptr, nullptr, nullptr, nullptr, 0), -1)
                << "-1 draws everything";
            const std::string name = std::string(mode ? "pen_under" : "pen_over") +
                                     (colour >> 24 == 255 ? "" : "_translucent");
            expect_ink_matches_replica(d, &board,
                                       "\"family\":\"pen\",\"mode\":" + std::to_string(mode) +
                                           ",\"colour\":" + std::to_string(colour),
                                       name);
            if (mode == 0 && colour >> 24 != 255)
                expect_ink_matches_replica(
                    d, nullptr, "\"family\":\"pen\",\"colour\":" + std::to_string(colour),
                    "pen_alone_translucent");
            delete d;
        }
}

TEST(PenDrawable, UnderModeKeepsOpaquePixelsOverModeBlendsThem) {
    CSlBitmap board;
    ASSERT_TRUE(board.Create(30, 30, 32));
    board.FillSolidRect(RECT{0, 0, 30, 30}, RGB(0, 200, 0), 255);
    for (int mode : {0, 1}) {
        IDrawable* d = pen(30, 30, mode, 0x80FF0000, 8, 1);
        d->AddPoint(point(15, 15, kFirstPoint | kLastPoint, 10));
        d->Draw(-1, nullptr, nullptr, nullptr, nullptr, 0);
        CSlBitmap out;
        ASSERT_TRUE(out.Create(30, 30, 32));
        Collector c{&out};
        RECT all{0, 0, 30, 30};
        d->Draw(-1, &all, &board, &Collector::Span, &c, 0);
        if (mode == 1)
            EXPECT_EQ(pixel(out, 15, 15), pixel(board, 15, 15));
        else
            EXPECT_EQ(pixel(out, 15, 15), 0xFF806300u) << "red 128 + 0, green 200 x 127 / 255";
        delete d;
    }
}

TEST(PenDrawable, DrawsUpToATotalAndReportsTheNextOne) {
    IDrawable* d = pen(64, 64, 0, 0xFF000000, 4, 1);
    d->AddPoint(point(5, 5, kFirstPoint, 10));
    d->AddPoint(point(25, 5, 0, 6));
    d->AddPoint(point(45, 5, kLastPoint, 6));
    RECT r{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    EXPECT_EQ(d->Draw(12, &r, nullptr, nullptr, nullptr, 0), 16) << "the first point left";
    EXPECT_EQ(r.left, 5 - 3);
    EXPECT_EQ(r.right, 5 + 3);
    EXPECT_EQ(d->Draw(3, &r, nullptr, nullptr, nullptr, 0), 10) << "below what is drawn";
    EXPECT_EQ(d->Draw(100, &r, nullptr, nullptr, nullptr, 0), 100);
    EXPECT_EQ(r.left, 5 - 3);
    EXPECT_EQ(r.right, 45 + 3);
    delete d;
}

ShapeDrawable* shape(int w, int h, int code, uint16_t width = 3, uint32_t line = 0xFFFF0000,
                     uint32_t fill = 0xFF0000FF) {
    const ToolInfo t{8, 400, 0, static_cast<uint16_t>((code << 8) | 1)};
    const LineInfo l{12, 0, width, 0, line};
    const SurfaceInfo f{8, 0, fill};
    return dynamic_cast<ShapeDrawable*>(
        CreateDrawable(SIZE{w, h}, nullptr, nullptr, &kEnv, &t, &l, &f));
}

TEST(ShapeDrawable, VertexTablesOfEveryCodeStarAndTurn) {
    for (int corners = 0; corners < 8; ++corners)
        for (int star = 0; star < 2; ++star)
            for (int turn = 0; turn < 8; ++turn) {
                const int code = corners | (star << 3) | (1 << 4) | (turn << 5);
                std::unique_ptr<ShapeDrawable> d(shape(8, 8, code));
                int n = corners == 0 ? 8 : corners == 1 ? 0 : corners;
                const bool isStar = star && n >= 5;
                if (isStar)
                    n *= 2;
                ASSERT_EQ(d->VertexCount(), n) << code;
                std::vector<double> x(n), y(n);
                for (int i = 0; i < n; ++i) {
                    const double a = 2 * M_PI * i / n + turn * M_PI / 4;
                    const double r = isStar && i % 2 ? n * 0.05 : 1.0;
                    x[i] = std::sin(a) * r;
                    y[i] = -std::cos(a) * r;
                }
                if (n >= 3) {
                    const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
                    const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
                    const double lx = *x0, wx = *x1 - *x0, ly = *y0, wy = *y1 - *y0;
                    for (int i = 0; i < n; ++i) {
                        x[i] = (x[i] - lx) / wx;
                        y[i] = (y[i] - ly) / wy;
                    }
                }
                for (int i = 0; i < n; ++i) {
                    EXPECT_NEAR(d->Vertices()[2 * i], x[i], 1e-6) << code << " vertex " << i;
                    EXPECT_NEAR(d->Vertices()[2 * i + 1], y[i], 1e-6) << code << " vertex " << i;
                }
            }
    std::unique_ptr<ShapeDrawable> starred(shape(8, 8, 5 | 8));
    EXPECT_EQ(starred->VertexCount(), 10) << "five points, five inner corners";
    std::unique_ptr<ShapeDrawable> square(shape(8, 8, 4 | 8));
    EXPECT_EQ(square->VertexCount(), 4) << "no star below five corners";
}

// The plane of a shape dragged from the anchor to the pointer.
const CSlGrayBitmap* drag(ShapeDrawable* d, int ax, int ay, int x, int y, RECT* changed = nullptr) {
    d->AddPoint(point(ax, ay, kFirstPoint, 10));
    d->AddPoint(point(x, y, 0, 5));
    RECT r{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    d->Draw(-1, &r, nullptr, nullptr, nullptr, 0);
    if (changed)
        *changed = r;
    return d->Coverage();
}

TEST(ShapeDrawable, OutlineAroundFillInsideNothingOutsideTheGrownBox) {
    for (int code : {0, 1, 2, 3, 4, 5 | 8, 6 | 8 | (3 << 5), 3 | (2 << 5)}) {
        for (bool mirrored : {false, true}) {
            std::unique_ptr<ShapeDrawable> d(shape(100, 80, code, 3));
            const int ax = 50, ay = 40;
            const int px = mirrored ? 10 : 90, py = mirrored ? 5 : 75;
            const CSlGrayBitmap* plane = drag(d.get(), ax, ay, px, py);
            const int margin = 2;
            int outline = 0, fill = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 100; ++x) {
                    const int v = plane->Row(y)[x];
                    if (!v)
                        continue;
                    EXPECT_TRUE(v == 127 || v == 255) << code << " value " << v;
                    EXPECT_GE(x, std::min(ax, px) - margin) << code;
                    EXPECT_LE(x, std::max(ax, px) + margin) << code;
                    EXPECT_GE(y, std::min(ay, py) - margin) << code;
                    EXPECT_LE(y, std::max(ay, py) + margin) << code;
                    (v == 127 ? outline : fill)++;
                }
            EXPECT_GT(outline, 0) << code;
            if (code != 2)
                EXPECT_EQ(plane->Row((ay + py) / 2)[(ax + px) / 2], 255) << code << " centre";
            else
                EXPECT_EQ(fill, 0) << "a line has no inside";
        }
    }
}

TEST(ShapeDrawable, TurnedTriangleStillFillsItsBox) {
    std::unique_ptr<ShapeDrawable> d(shape(8, 8, 3 | (2 << 5)));
    float lo = 1, hi = 0, loY = 1, hiY = 0;
    for (int i = 0; i < 3; ++i) {
        lo = std::min(lo, d->Vertices()[2 * i]);
        hi = std::max(hi, d->Vertices()[2 * i]);
        loY = std::min(loY, d->Vertices()[2 * i + 1]);
        hiY = std::max(hiY, d->Vertices()[2 * i + 1]);
    }
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(loY, 0.0f);
    EXPECT_EQ(hiY, 1.0f);
    EXPECT_NEAR(d->Vertices()[0], 1.0f, 1e-6) << "the first corner points right after 90 degrees";
}

TEST(ShapeDrawable, DraggingBackReportsOldAndNewBoxes) {
    std::unique_ptr<ShapeDrawable> d(shape(100, 100, 4, 5));
    RECT r;
    drag(d.get(), 10, 10, 60, 70, &r);
    d->AddPoint(point(30, 25, 0, 5));
    r = RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    d->Draw(-1, &r, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(r.left, 10 - 3);
    EXPECT_EQ(r.top, 10 - 3);
    EXPECT_EQ(r.right, 60 + 3);
    EXPECT_EQ(r.bottom, 70 + 3);
    const CSlGrayBitmap* plane = d->Coverage();
    EXPECT_EQ(plane->Row(50)[45], 0) << "the larger shape is gone";
    EXPECT_EQ(plane->Row(18)[20], 255);
}

TEST(ShapeDrawable, ComposesLikeTheReplicaAndAnEmptyFillShowsTheBoard) {
    CSlBitmap board;
    ASSERT_TRUE(mixed_board(board, 90, 70, 41, RECT{0, 0, 45, 70}, RGB(250, 250, 250)));
    struct Case {
        int code;
        uint32_t line, fill;
        const char* name;
    } cases[] = {{5 | 8 | (1 << 5), 0xFFD02020, 0x8020A020, "shape_star_turned"},
                 {6 | (1 << 5), 0x90202020, 0xFF2020D0, "shape_hexagon_turned"},
                 {1, 0xFF000000, 0x00FFFFFF, "shape_ellipse_no_fill"}};
    for (const Case& c : cases) {
        std::unique_ptr<ShapeDrawable> d(shape(90, 70, c.code, 4, c.line, c.fill));
        drag(d.get(), 10, 8, 80, 62);
        expect_ink_matches_replica(d.get(), &board,
                                   "\"family\":\"shape\",\"colour\":" + std::to_string(c.line) +
                                       ",\"fill\":" + std::to_string(c.fill),
                                   c.name);
        if (c.fill >> 24 == 0) {
            CSlBitmap out;
            ASSERT_TRUE(out.Create(90, 70, 32));
            Collector col{&out};
            RECT all{0, 0, 90, 70};
            d->Draw(-1, &all, &board, &Collector::Span, &col, 0);
            EXPECT_EQ(pixel(out, 45, 35), pixel(board, 45, 35));
        }
    }
}

BrushDrawable* brush(int w, int h, uint16_t width, uint32_t colour = 0xFF203090,
                     BrushToolInfo t = BrushToolInfo{14, 350, 0, 1, 0, 7, 7, 20, 0, 1}) {
    const LineInfo l{12, 0, width, 0, colour};
    return dynamic_cast<BrushDrawable*>(CreateDrawable(
        SIZE{w, h}, nullptr, nullptr, &kEnv, reinterpret_cast<const ToolInfo*>(&t), &l, nullptr));
}

std::vector<float> widths(const BrushDrawable& d) {
    std::vector<float> out;
    for (const BrushRecord& r : d.Refined())
        out.push_back(r.width);
    return out;
}

// Speeds of 13.5 (halfway between the limits 7 and 20: W / 2), 20 (the minimum width), 0 (a
// rest: the width grows) and 9.7 (fast again), along a straight line so no corner is cut.
TEST(BrushDrawable, WidthFollowsTheSpeed) {
    std::unique_ptr<BrushDrawable> d(brush(200, 40, 20));
    d->AddPoint(point(0, 20, kFirstPoint, 10));
    d->AddPoint(point(27, 20, 0, 80));
    d->AddPoint(point(97, 20, 0, 80));
    d->AddPoint(point(97, 20, 0, 80));
    d->AddPoint(point(150, 20, kLastPoint, 80));
    const auto w = widths(*d);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_FLOAT_EQ(w[1], 0.5f * 1 + 0.5f * 10) << "t = W / 2";
    EXPECT_FLOAT_EQ(w[2], 0.5f * 5.5f + 0.5f * 1) << "t = m";
    const double v3 = 0.75 * 35 + 0.25 * 80;
    EXPECT_NEAR(w[3], 3.25 + 20 * v3 / 140, 1e-4) << "at rest the width grows by W v / 140";
    const double v4 = 0.75 * v3 + 0.25 * 80, speed = 53 / v4 * 10;
    EXPECT_NEAR(w[4], 0.5 * w[3] + 0.5 * 20 * (1 - (speed - 7) / 13), 1e-4);
}

TEST(BrushDrawable, RestingGrowsToTheFullWidthAndEachSegmentStartsThin) {
    std::unique_ptr<BrushDrawable> d(brush(100, 40, 12));
    d->AddPoint(point(50, 20, kFirstPoint, 10));
    for (int i = 0; i < 40; ++i)
        d->AddPoint(point(50, 20, 0, 10));
    d->AddPoint(point(50, 20, kLastPoint, 10));
    const auto w = widths(*d);
    EXPECT_EQ(w.back(), 12.0f);
    for (size_t i = 1; i < w.size(); ++i)
        EXPECT_GE(w[i], w[i - 1]);
    d->AddPoint(point(10, 10, kFirstPoint, 10));
    EXPECT_EQ(widths(*d).back(), 1.0f);
}

TEST(BrushDrawable, DegenerateSettingsNeverDivideByZero) {
    for (BrushToolInfo t : {BrushToolInfo{14, 350, 0, 1, 0, 0, 7, 20, 0, 1},
                            BrushToolInfo{14, 350, 0, 1, 0, 7, 9, 9, 0, 1},
                            BrushToolInfo{14, 350, 0, 0, 0, 0, 0, 0, 0, 0}}) {
        std::unique_ptr<BrushDrawable> d(brush(80, 40, 10, 0xFF000000, t));
        d->AddPoint(point(5, 5, kFirstPoint, 10));
        d->AddPoint(point(5, 5, 0, 0)); // no time and no distance
        d->AddPoint(point(60, 30, 0, 1));
        d->AddPoint(point(70, 30, kLastPoint, 3));
        for (float w : widths(*d))
            EXPECT_TRUE(std::isfinite(w)) << int(t.tipLength) << " " << int(t.slowSpeed);
        EXPECT_EQ(d->Draw(-1, nullptr, nullptr, nullptr, nullptr, 0), -1);
    }
}

TEST(BrushDrawable, TwoPointsDrawOnlyTheFirstDot) {
    std::unique_ptr<BrushDrawable> d(brush(60, 40, 10));
    d->AddPoint(point(20, 20, kFirstPoint, 10));
    d->AddPoint(point(45, 22, kLastPoint, 30));
    RECT r{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    d->Draw(-1, &r, nullptr, nullptr, nullptr, 0);
    CSlGrayBitmap dot;
    ASSERT_TRUE(dot.Create(60, 40, 8));
    dot.DrawLine(19, 20, 1, 20, 20, 1, 1, FALSE);
    EXPECT_EQ(bits_of(*d->Coverage()), bits_of(dot));
}

TEST(BrushDrawable, TaperingStrokeComposesLikeTheReplica) {
    CSlBitmap board;
    ASSERT_TRUE(mixed_board(board, 160, 90, 51, RECT{0, 0, 160, 45}, RGB(255, 250, 235)));
    std::unique_ptr<BrushDrawable> d(brush(160, 90, 16, 0xE0102060));
    d->AddPoint(point(10, 70, kFirstPoint, 10));
    int x = 10;
    for (int i = 1; i <= 24; ++i) {
        x += 2 + i / 3;
        const int y = 70 - static_cast<int>(50 * std::sin(i / 8.0));
        d->AddPoint(point(x, y, i == 24 ? kLastPoint : 0, static_cast<uint16_t>(12 + i % 5)));
        d->Draw(static_cast<int>(d->Refined().empty() ? 0 : d->Refined().back().total), nullptr,
                nullptr, nullptr, nullptr, 0);
    }
    d->Draw(-1, nullptr, nullptr, nullptr, nullptr, 0);
    expect_ink_matches_replica(d.get(), &board,
                               "\"family\":\"brush\",\"colour\":" + std::to_string(0xE0102060u),
                               "brush_tapering");
}

TEST(ShapeDrawable, LevelTablesOfOutlineAndFill) {
    std::unique_ptr<ShapeDrawable> d(shape(4, 1, 3, 1, 0x80FF4020, 0xFF00FF00));
    auto* plane = const_cast<CSlGrayBitmap*>(d->Coverage());
    const BYTE levels[4] = {127, 64, 1, 255};
    std::memcpy(plane->Row(0), levels, 4);
    CSlBitmap out;
    ASSERT_TRUE(out.Create(4, 1, 32));
    Collector c{&out};
    RECT all{0, 0, 4, 1};
    d->Draw(-1, &all, nullptr, &Collector::Span, &c, 0);
    EXPECT_EQ(pixel(out, 0, 0), 0x80802010u) << "level 255";
    EXPECT_EQ(pixel(out, 1, 0), 0x40401008u) << "level (64 x 255 + 64) / 127 = 129";
    EXPECT_EQ(pixel(out, 2, 0), 0x01010000u) << "level 2";
    EXPECT_EQ(pixel(out, 3, 0), 0xFF00FF00u) << "the fill's last entry";
}

} // namespace
