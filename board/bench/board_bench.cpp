// Our rasteriser and compositor beside Cairo and pixman, measured in the same run.
#include <slateo/bmp_merger.h>
#include <slateo/sl_gray_bitmap.h>
#include <slateo/stroke.h>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<float> polyline(int segments) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> step(-40, 40);
    std::vector<float> p{kW / 2.0f, kH / 2.0f};
    for (int i = 0; i < segments; ++i) {
        float x = p[p.size() - 2] + step(rng), y = p[p.size() - 1] + step(rng);
        x = x < 20 ? 20 : x > kW - 20 ? kW - 20 : x;
        y = y < 20 ? 20 : y > kH - 20 ? kH - 20 : y;
        p.push_back(x);
        p.push_back(y);
    }
    return p;
}

void BM_DrawLinePolyline(benchmark::State& state) {
    const auto p = polyline(1000);
    CSlGrayBitmap plane;
    plane.Create(kW, kH, 8);
    for (auto _ : state) {
        plane.CleanAll();
        for (size_t i = 2; i < p.size(); i += 2)
            plane.DrawLine(p[i - 2], p[i - 1], 12, p[i], p[i + 1], 12, 2, i > 2);
        benchmark::DoNotOptimize(plane.GetBits());
    }
}
BENCHMARK(BM_DrawLinePolyline)->Unit(benchmark::kMillisecond);

void BM_CairoStrokePolyline(benchmark::State& state) {
    const auto p = polyline(1000);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(s);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_line_width(cr, 12);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (size_t i = 0; i < p.size(); i += 2)
            cairo_line_to(cr, p[i], p[i + 1]);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    }
    cairo_surface_destroy(s);
}
BENCHMARK(BM_CairoStrokePolyline)->Unit(benchmark::kMillisecond);

void random_layer(CSlBitmap& b) {
    std::mt19937 rng(2);
    auto* px = reinterpret_cast<uint32_t*>(b.GetBits());
    for (int i = 0; i < kW * kH; ++i) {
        const uint32_t a = rng() % 4 == 0 ? 0 : rng() % 256;
        const uint32_t c = a ? rng() % (a + 1) : 0;
        px[i] = (a << 24) | (c << 16) | (c << 8) | c;
    }
}

void BM_SolidDstLayer(benchmark::State& state) {
    CSlBitmap dst, layer;
    dst.Create(kW, kH, 32);
    layer.Create(kW, kH, 32);
    random_layer(layer);
    BoardContentsInterface::CBmpMerger m;
    m.InitDst(&dst);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y)
            BoardContentsInterface::CBmpMerger::SolidDst(
                reinterpret_cast<BoardContentsInterface::tagARGB32_UNION*>(layer.Row(y)), kW, 0, y,
                &m);
        benchmark::DoNotOptimize(dst.GetBits());
    }
}
BENCHMARK(BM_SolidDstLayer)->Unit(benchmark::kMillisecond);

void BM_PixmanOverLayer(benchmark::State& state) {
    CSlBitmap dst, layer;
    dst.Create(kW, kH, 32);
    layer.Create(kW, kH, 32);
    random_layer(layer);
    pixman_image_t* pd = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(dst.GetBits()), kW * 4);
    pixman_image_t* ps = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(layer.GetBits()), kW * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(dst.GetBits());
    }
    pixman_image_unref(pd);
    pixman_image_unref(ps);
}
BENCHMARK(BM_PixmanOverLayer)->Unit(benchmark::kMillisecond);

// A 2 000-point pen drawable drawn and composited over a full-HD layer, beside Cairo stroking
// the same polyline (round joins, antialiased) into an A8 mask and composing it OVER.
std::vector<BoardContentsInterface::MousePt> pen_points() {
    const auto p = polyline(1999);
    std::vector<BoardContentsInterface::MousePt> out;
    for (size_t i = 0; i < p.size(); i += 2) {
        BoardContentsInterface::MousePt m;
        m.x = static_cast<int16_t>(p[i]);
        m.y = static_cast<int16_t>(p[i + 1]);
        m.flags = i == 0              ? BoardContentsInterface::kFirstPoint
                  : i + 2 == p.size() ? BoardContentsInterface::kLastPoint
                                      : 0;
        m.weight = i == 0 ? 10 : 8;
        out.push_back(m);
    }
    return out;
}

void BM_PenDrawable(benchmark::State& state) {
    using namespace BoardContentsInterface;
    const auto pts = pen_points();
    MousePtsObject obj;
    for (const auto& p : pts)
        obj.Add(p);
    CSlBitmap layer, composed;
    layer.Create(kW, kH, 32);
    composed.Create(kW, kH, 32);
    random_layer(layer);
    const EnvironmentInfo env{0, 0, 0xFFFFFFFF};
    const ToolInfo tool{8, 200, 0, 2};
    const LineInfo line{12, 0, 8, 0, 0xFF2050C0};
    for (auto _ : state) {
        IDrawable* d = CreateDrawable(SIZE{kW, kH}, nullptr, nullptr, &env, &tool, &line, nullptr);
        d->AddPoints(obj);
        CBmpMerger m;
        m.InitDst(&composed);
        RECT all{0, 0, kW, kH};
        d->Draw(-1, &all, &layer, CBmpMerger::SolidDst, &m, 0);
        delete d;
        benchmark::DoNotOptimize(composed.GetBits());
    }
}
BENCHMARK(BM_PenDrawable)->Unit(benchmark::kMillisecond);

void BM_CairoPenStrokeOver(benchmark::State& state) {
    const auto pts = pen_points();
    CSlBitmap layer;
    layer.Create(kW, kH, 32);
    random_layer(layer);
    cairo_surface_t* dst =
        cairo_image_surface_create_for_data(layer.GetBits(), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(dst);
        cairo_set_source_rgba(cr, 0x20 / 255.0, 0x50 / 255.0, 0xC0 / 255.0, 1.0);
        cairo_set_line_width(cr, 8);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (const auto& p : pts)
            cairo_line_to(cr, p.x, p.y);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(dst);
        benchmark::DoNotOptimize(layer.GetBits());
    }
    cairo_surface_destroy(dst);
}
BENCHMARK(BM_CairoPenStrokeOver)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
