#include "drawables.h"
#include "test_support.h"

#include <gtest/gtest.h>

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
    std::mt19937 rng(21);
    CSlBitmap board;
    ASSERT_TRUE(board.Create(120, 80, 32));
    fill_random(board, rng);
    board.FillSolidRect(RECT{0, 0, 60, 80}, RGB(30, 120, 220), 255);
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

} // namespace
