#include "corner_refinement.h"
#include "drawables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BoardContentsInterface {

PenDrawable::PenDrawable(int width, int height, const DrawingObjectArray* array, int mode,
                         const ToolInfo* tool, const LineInfo* line)
    : DrawableBase(Family::Pen, width, height, array, true), threshold_(mode == 1 ? 255 : 0xFFFF) {
    if (tool)
        tool_ = *tool;
    if (line)
        line_ = *line;
    margin_ = (line_.width + 1) / 2 + (tool_.parameter & 0xFF);
    BuildInkTable(line_.colour, table_);
}

void PenDrawable::RefineCorner(PointRecord p, PointRecord b, PointRecord c, int dp, int dc) {
    RefineCornerOf(p, b, c, dp, dc, [this](const PointRecord& r) { refined_.push_back(r); });
}

int PenDrawable::AddPoint(MousePt point) {
    total_ += point.weight;
    const PointRecord r{point, total_};
    raw_.push_back(r);
    if (point.flags & kFirstPoint) {
        a_ = b_ = r;
        refined_.push_back(r);
        return total_;
    }
    if (!corner::same(a_, b_)) {
        RefineCorner(a_, b_, r, 1, 1);
        a_ = b_;
    }
    b_ = r;
    if (point.flags & kLastPoint)
        refined_.push_back(r);
    return total_;
}

void PenDrawable::RecordedPoints(std::vector<MousePt>& out) const {
    for (const PointRecord& r : raw_)
        out.push_back(r.pt);
}

DrawingObjectArray* PenDrawable::GetDrawingObjects(DrawingObjectArray* out) {
    return AppendPointsTo(out);
}

int PenDrawable::Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int) {
    CSlGrayBitmap* plane = Plane();
    const float w = static_cast<float>(line_.width);
    const float f = static_cast<float>(tool_.parameter & 0xFF);
    RECT changed;
    int result;
    if (!DrawRecordsUpTo(
            refined_, upTo, lastDrawn_, segmentOpen_, rect, changed, result,
            [&](const PointRecord& r, size_t, bool first) {
                RECT area;
                if (first) {
                    if (plane)
                        plane->DrawLine(r.pt.x, r.pt.y, w, r.pt.x, r.pt.y, w, f, FALSE);
                    area = Inflated(r.pt.x, r.pt.y, margin_);
                } else {
                    if (plane)
                        plane->DrawLine(static_cast<float>(penX_), static_cast<float>(penY_), w,
                                        r.pt.x, r.pt.y, w, f, TRUE);
                    area = SpanOf(penX_, penY_, r.pt.x, r.pt.y, margin_);
                }
                penX_ = r.pt.x;
                penY_ = r.pt.y;
                return area;
            }))
        return result;
    const uint32_t* table = table_;
    const uint32_t threshold = static_cast<uint32_t>(threshold_);
    CompositeChanged(rect, changed, bitmap, fn, user, false,
                     [table, threshold](BYTE c, const uint32_t* under) -> uint32_t {
                         const int k = std::min(c * 256 / 252, 255);
                         if (!under)
                             return c == 0 ? 0 : table[k];
                         const uint32_t D = *under;
                         if (k == 0)
                             return D;
                         const uint32_t S = table[k];
                         if ((S >> 24) == 255)
                             return S;
                         if ((D >> 24) >= threshold)
                             return D;
                         if ((D >> 24) == 0)
                             return S;
                         return InkOver(S, D);
                     });
    return result;
}

} // namespace BoardContentsInterface
