#include "corner_refinement.h"
#include "drawables.h"

#include <algorithm>
#include <cmath>

namespace BoardContentsInterface {

BrushDrawable::BrushDrawable(int width, int height, const DrawingObjectArray* array,
                             const BrushToolInfo* tool, const LineInfo* line)
    : DrawableBase(Family::Brush, width, height, array, true) {
    if (tool)
        tool_ = *tool;
    if (line)
        line_ = *line;
    BuildInkTable(line_.colour, table_);
}

// Gives the point its width from the pointer's speed, then keeps it.
void BrushDrawable::Append(BrushRecord r) {
    const float W = static_cast<float>(line_.width);
    if (r.pt.flags & kFirstPoint) {
        v_ = 0;
        w_ = 1.0f;
    } else {
        const uint32_t dt = r.total - prevTotal_;
        v_ = 0.75f * v_ + 0.25f * static_cast<float>(dt);
        const float dx = static_cast<float>(r.pt.x - prevX_);
        const float dy = static_cast<float>(r.pt.y - prevY_);
        const float d = sqrtf(dx * dx + dy * dy);
        const int s1 = tool_.slowSpeed, s2 = tool_.fastSpeed;
        // No interval yet means no speed: the slow branch, without dividing by zero.
        const float speed = v_ > 0.0f ? d / v_ * 10.0f : 0.0f;
        if (v_ <= 0.0f || speed < static_cast<float>(s1 + 1)) {
            const int tip = tool_.tipLength * 20;
            w_ = tip > 0 ? w_ + W * v_ / static_cast<float>(tip) : W;
            w_ = std::min(w_, W);
        } else {
            float t = static_cast<float>(tool_.minimumWidth);
            if (s2 > s1) {
                t = W * (1.0f - (speed - static_cast<float>(s1)) / static_cast<float>(s2 - s1));
                t = std::max(t, static_cast<float>(tool_.minimumWidth));
            }
            w_ = 0.5f * w_ + 0.5f * t;
        }
    }
    prevX_ = r.pt.x;
    prevY_ = r.pt.y;
    prevTotal_ = r.total;
    r.width = w_;
    refined_.push_back(r);
}

void BrushDrawable::RefineCorner(BrushRecord p, BrushRecord b, BrushRecord c, int dp, int dc) {
    RefineCornerOf(p, b, c, dp, dc, [this](const BrushRecord& r) { Append(r); });
}

int BrushDrawable::AddPoint(MousePt point) {
    total_ += point.weight;
    const BrushRecord r{point, total_, 0.0f};
    raw_.push_back(r);
    if (point.flags & kFirstPoint) {
        a_ = b_ = r;
        Append(r);
        return static_cast<int>(total_);
    }
    if (!corner::same(a_, b_)) {
        RefineCorner(a_, b_, r, 1, 1);
        a_ = b_;
    }
    b_ = r;
    if (point.flags & kLastPoint)
        Append(r);
    return static_cast<int>(total_);
}

void BrushDrawable::RecordedPoints(std::vector<MousePt>& out) const {
    for (const BrushRecord& r : raw_)
        out.push_back(r.pt);
}

DrawingObjectArray* BrushDrawable::GetDrawingObjects(DrawingObjectArray* out) {
    return AppendPointsTo(out);
}

RECT BrushDrawable::Line(const BrushRecord& from, float w1, const BrushRecord& to, float w2) {
    const int f = tool_.softness;
    if (CSlGrayBitmap* plane = Plane())
        plane->DrawLine(from.pt.x, from.pt.y, w1, to.pt.x, to.pt.y, w2, static_cast<float>(f),
                        TRUE);
    const RECT a = Inflated(from.pt.x, from.pt.y, static_cast<int>(w1 + 2.0f) / 2 + f);
    const RECT b = Inflated(to.pt.x, to.pt.y, static_cast<int>(w2 + 2.0f) / 2 + f);
    return Rectangle::UnionRect(&a, &b);
}

int BrushDrawable::Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int) {
    const uint32_t T = static_cast<uint32_t>(tool_.tipLength) * 20;
    const float W = static_cast<float>(line_.width);
    RECT changed;
    int result;
    auto draw = [&](const BrushRecord& R, size_t i, bool first) {
        RECT area = kEmptyArea;
        if (first) {
            nextLine_ = i + 1;
            if (CSlGrayBitmap* plane = Plane())
                plane->DrawLine(static_cast<float>(R.pt.x - 1), R.pt.y, R.width, R.pt.x, R.pt.y,
                                R.width, static_cast<float>(tool_.softness), FALSE);
            const int by = static_cast<int>((R.width + 2.0f) / 2.0f);
            return RECT{R.pt.x - 1 - by, R.pt.y - by, R.pt.x + by, R.pt.y + by};
        }
        // Lines older than the tip are final; the tip's lines taper towards the newest point and
        // are drawn again, wider, as the stroke goes on.
        size_t j = nextLine_;
        while (j < i && R.total - refined_[j].total > T) {
            if (j > 0)
                Unite(area,
                      Line(refined_[j - 1], refined_[j - 1].width, refined_[j], refined_[j].width));
            ++j;
        }
        nextLine_ = j;
        for (; j < i; ++j) {
            if (j == 0)
                continue;
            const BrushRecord& p = refined_[j - 1];
            const BrushRecord& q = refined_[j];
            float w1 = p.width, w2 = q.width;
            if (T > 0) {
                w1 =
                    std::min(w1, static_cast<float>(R.total - p.total) * W / static_cast<float>(T));
                w2 =
                    std::min(w2, static_cast<float>(R.total - q.total) * W / static_cast<float>(T));
            }
            Unite(area, Line(p, w1, q, w2));
        }
        return area;
    };
    if (!DrawRecordsUpTo(refined_, upTo, lastDrawn_, segmentOpen_, rect, changed, result, draw))
        return result;
    const uint32_t* table = table_;
    CompositeChanged(rect, changed, bitmap, fn, user, false,
                     [table](BYTE c, const uint32_t* under) -> uint32_t {
                         if (c == 0)
                             return under ? *under : 0;
                         const uint32_t S = table[c];
                         if (!under || (S >> 24) == 255 || (*under >> 24) == 0)
                             return S;
                         return InkOver(S, *under);
                     });
    return result;
}

} // namespace BoardContentsInterface
