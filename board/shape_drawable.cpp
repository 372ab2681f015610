#include "drawables.h"

#include <algorithm>
#include <cmath>

namespace BoardContentsInterface {

namespace {

void build_level_table(uint32_t colour, uint32_t* table) {
    const uint32_t a = colour >> 24;
    const uint32_t c[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
    for (uint32_t e = 0; e < 128; ++e) {
        const uint32_t g = (e * 255 + 64) / 127;
        uint32_t v = ((g * a / 255) & 0xFF) << 24;
        for (int i = 0; i < 3; ++i)
            v |= (((c[i] * a / 255) * g / 255) & 0xFF) << (16 - 8 * i);
        table[e] = v;
    }
}

} // namespace

ShapeDrawable::ShapeDrawable(int width, int height, const DrawingObjectArray* array,
                             const ToolInfo* tool, const LineInfo* line, const SurfaceInfo* surface)
    : DrawableBase(Family::Shape, width, height, array, true) {
    if (tool)
        tool_ = *tool;
    if (line)
        line_ = *line;
    if (surface)
        surface_ = *surface;
    margin_ = (line_.width + 1) / 2;
    build_level_table(line_.colour, outline_);
    build_level_table(surface_.colour, fill_);

    // The vertex table of the shape code: corners, star and turn.
    const int code = tool_.parameter >> 8;
    int n = code & 7;
    if (n == 0)
        n = 8;
    else if (n == 1)
        n = 0;
    const double h = (code >> 5) * M_PI / 4;
    const bool star = (code & 8) && n >= 5;
    if (star)
        n *= 2;
    double x[16], y[16];
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * M_PI * i / n + h;
        x[i] = std::sin(angle);
        y[i] = -std::cos(angle);
        if (star && i % 2 == 1) {
            x[i] *= n * 0.05;
            y[i] *= n * 0.05;
        }
    }
    if (n >= 3) {
        const double minX = *std::min_element(x, x + n), maxX = *std::max_element(x, x + n);
        const double minY = *std::min_element(y, y + n), maxY = *std::max_element(y, y + n);
        for (int i = 0; i < n; ++i) {
            x[i] = (x[i] - minX) / (maxX - minX);
            y[i] = (y[i] - minY) / (maxY - minY);
        }
    }
    for (int i = 0; i < n; ++i) {
        vertices_[2 * i] = static_cast<float>(x[i]);
        vertices_[2 * i + 1] = static_cast<float>(y[i]);
    }
    count_ = n;
}

ShapeDrawable::~ShapeDrawable() = default;

int ShapeDrawable::AddPoint(MousePt point) {
    total_ += point.weight;
    raw_.push_back(PointRecord{point, total_});
    drawn_.push_back(PointRecord{point, total_});
    return total_;
}

void ShapeDrawable::RecordedPoints(std::vector<MousePt>& out) const {
    for (const PointRecord& r : raw_)
        out.push_back(r.pt);
}

DrawingObjectArray* ShapeDrawable::GetDrawingObjects(DrawingObjectArray* out) {
    return AppendPointsTo(out);
}

void ShapeDrawable::DrawShape(int x, int y, const RECT& clearing) {
    CSlGrayBitmap* plane = Plane();
    if (!plane)
        return;
    HPEN pen = CreatePen(PS_SOLID, line_.width, RGB(127, 127, 127));
    plane->Clean(clearing);
    HDC dc = plane->GetDC();
    HGDIOBJ old = SelectObject(dc, pen);
    if (count_ == 0) {
        Ellipse(dc, anchorX_, anchorY_, x, y);
    } else if (count_ == 2) {
        MoveToEx(dc, anchorX_, anchorY_, nullptr);
        LineTo(dc, x, y);
    } else {
        POINT pts[16];
        for (int i = 0; i < count_; ++i) {
            pts[i].x = static_cast<LONG>(static_cast<float>(anchorX_) +
                                         static_cast<float>(x - anchorX_) * vertices_[2 * i]);
            pts[i].y = static_cast<LONG>(static_cast<float>(anchorY_) +
                                         static_cast<float>(y - anchorY_) * vertices_[2 * i + 1]);
        }
        Polygon(dc, pts, count_);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

int ShapeDrawable::Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int) {
    RECT changed;
    int result;
    if (!DrawRecordsUpTo(drawn_, upTo, lastDrawn_, segmentOpen_, rect, changed, result,
                         [&](const PointRecord& r, size_t, bool first) {
                             if (first) {
                                 anchorX_ = curX_ = r.pt.x;
                                 anchorY_ = curY_ = r.pt.y;
                                 DrawShape(r.pt.x, r.pt.y, RECT{anchorX_, anchorY_, curX_, curY_});
                                 return Inflated(r.pt.x, r.pt.y, margin_);
                             }
                             const RECT old = SpanOf(curX_, curY_, anchorX_, anchorY_, margin_);
                             DrawShape(r.pt.x, r.pt.y, old);
                             const RECT now = SpanOf(r.pt.x, r.pt.y, anchorX_, anchorY_, margin_);
                             curX_ = r.pt.x;
                             curY_ = r.pt.y;
                             return Rectangle::UnionRect(&old, &now);
                         }))
        return result;
    const uint32_t* outline = outline_;
    const uint32_t* fill = fill_;
    CompositeChanged(rect, changed, bitmap, fn, user, false,
                     [outline, fill](BYTE v, const uint32_t* under) -> uint32_t {
                         if (v == 0)
                             return under ? *under : 0;
                         const uint32_t S = v < 128 ? outline[v] : fill[v - 128];
                         if (!under || (S >> 24) == 255 || (*under >> 24) == 0)
                             return S;
                         return InkOver(S, *under);
                     });
    return result;
}

} // namespace BoardContentsInterface
