#include "drawables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace BoardContentsInterface {

// ---- Coverage pool ----

namespace {

struct Pool {
    std::mutex lock;
    std::vector<PoolEntry*> lists[static_cast<int>(Family::Count)];
};
// Never destroyed: a stroke's worker may still give its plane back while the process exits.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

} // namespace

PoolEntry* AcquirePlane(Family family, int width, int height) {
    auto entry = std::make_unique<PoolEntry>();
    if (!entry->plane.Create(width, height, 8))
        return nullptr;
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    p.lists[static_cast<int>(family)].push_back(entry.get());
    return entry.release();
}

void ReleasePlane(Family family, PoolEntry* entry) {
    if (!entry || entry->refs.fetch_sub(1) != 1)
        return;
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> hold(p.lock);
        auto& list = p.lists[static_cast<int>(family)];
        list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    }
    delete entry;
}

int PlanesInPool(int family) {
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return family >= 0 && family < static_cast<int>(Family::Count)
               ? static_cast<int>(p.lists[family].size())
               : 0;
}

void BuildInkTable(uint32_t colour, uint32_t* table) {
    const uint32_t a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF,
                   b = colour & 0xFF;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t A = (i * a / 255) & 0xFF;
        const uint32_t R = (i * (r * a / 255) / 255) & 0xFF;
        const uint32_t G = (i * (g * a / 255) / 255) & 0xFF;
        const uint32_t B = (i * (b * a / 255) / 255) & 0xFF;
        table[i] = (A << 24) | (R << 16) | (G << 8) | B;
    }
}

// ---- Common part ----

IDrawable::~IDrawable() = default;

DrawableBase::DrawableBase(Family family, int width, int height, const DrawingObjectArray* array,
                           bool takePlane)
    : family_(family), width_(width), height_(height),
      row_(static_cast<size_t>(std::max(width, 0))) {
    if (array)
        array_ = *array;
    if (takePlane)
        entry_ = AcquirePlane(family, width, height);
}

DrawableBase::~DrawableBase() {
    ReleasePlane(family_, entry_);
}

DrawingObject* DrawableBase::GetDrawingObject(DrawingObject* out) {
    if (!out)
        return out;
    std::vector<MousePt> pts;
    RecordedPoints(pts);
    MousePtsObject obj;
    for (const MousePt& p : pts)
        if (!obj.Add(p))
            break;
    *out = obj;
    return out;
}

namespace {

// Appends the drawable's points object to its array and copies the array out.
DrawingObjectArray* append_points(IDrawable& drawable, DrawingObjectArray& array,
                                  DrawingObjectArray* out) {
    DrawingObject obj;
    drawable.GetDrawingObject(&obj);
    array.Add(obj);
    if (out)
        *out = array;
    return out;
}

} // namespace

int DrawableBase::AddPoints(MousePtsObject points) {
    int total = 0;
    for (int32_t i = 0; i < points.Count(); ++i)
        total = AddPoint(points.Points()[i]);
    return total;
}

DrawingObjectArray* DrawableBase::AppendPointsTo(DrawingObjectArray* out) {
    return append_points(*this, array_, out);
}

// ---- Eraser ----

EraserDrawable::EraserDrawable(int width, int height, const DrawingObjectArray* array,
                               const ToolInfo* tool)
    : DrawableBase(Family::Eraser, width, height, array, array == nullptr) {
    if (tool)
        tool_ = *tool;
}

int EraserDrawable::AddPoint(MousePt point) {
    const int32_t total = (lastDrawn_ == -1 ? 0 : lastDrawn_) + point.weight;
    records_.push_back(PointRecord{point, total});
    return total;
}

int EraserDrawable::AddPoints(MousePtsObject points) {
    int32_t total = lastDrawn_ == -1 ? 0 : lastDrawn_;
    for (int32_t i = 0; i < points.Count(); ++i) {
        total += points.Points()[i].weight;
        records_.push_back(PointRecord{points.Points()[i], total});
    }
    return total;
}

void EraserDrawable::RecordedPoints(std::vector<MousePt>& out) const {
    for (const PointRecord& r : records_)
        out.push_back(r.pt);
}

DrawingObjectArray* EraserDrawable::GetDrawingObjects(DrawingObjectArray* out) {
    if (out)
        *out = array_;
    return out;
}

int EraserDrawable::Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int) {
    CSlGrayBitmap* plane = Plane();
    if (upTo == -1) {
        if (plane)
            plane->CleanAll();
        lastDrawn_ = -1;
        segmentOpen_ = false;
        if (rect)
            *rect = kEmptyArea;
        return -1;
    }
    if (lastDrawn_ != -1 && upTo < lastDrawn_) {
        if (rect)
            *rect = kEmptyArea;
        return lastDrawn_;
    }
    RECT changed = kEmptyArea;
    int result = upTo;
    const int s = tool_.parameter;
    const float width = static_cast<float>(2 * s);
    for (const PointRecord& r : records_) {
        if (lastDrawn_ != -1 && r.total <= lastDrawn_)
            continue;
        if (upTo < r.total) {
            result = r.total;
            break;
        }
        RECT area = kEmptyArea;
        if (r.pt.flags & kFirstPoint) {
            segmentOpen_ = !(r.pt.flags & kLastPoint);
            if (plane) {
                plane->DrawLine(r.pt.x, r.pt.y, width, r.pt.x, r.pt.y, width, 2.0f, FALSE);
                area = Inflated(r.pt.x, r.pt.y, s + 1);
            }
            penX_ = r.pt.x;
            penY_ = r.pt.y;
        } else {
            if (r.pt.flags & kLastPoint)
                segmentOpen_ = false;
            if (plane) {
                plane->DrawLine(static_cast<float>(penX_), static_cast<float>(penY_), width, r.pt.x,
                                r.pt.y, width, 2.0f, TRUE);
                area = SpanOf(penX_, penY_, r.pt.x, r.pt.y, s + 1);
                penX_ = r.pt.x;
                penY_ = r.pt.y;
            }
        }
        Unite(changed, area);
        lastDrawn_ = r.total;
    }
    CompositeChanged(rect, changed, bitmap, fn, user, true,
                     [](BYTE c, const uint32_t* under) -> uint32_t {
                         const uint32_t P = *under;
                         const int k = std::min(c * 256 / 252, 255);
                         if (k == 0)
                             return P;
                         const int a = P >> 24;
                         if (k == 255 || a == 0)
                             return 0;
                         const int na = a * (255 - k) / 255;
                         uint32_t out = uint32_t(na) << 24;
                         for (int shift = 0; shift < 24; shift += 8) {
                             const int ch = (P >> shift) & 0xFF;
                             out |= uint32_t((ch * 255 / a) * na / 255 & 0xFF) << shift;
                         }
                         return out;
                     });
    return result;
}

// ---- Plain ----

PlainDrawable::PlainDrawable(const DrawingObjectArray* array) {
    if (array)
        array_ = *array;
}

int PlainDrawable::AddPoint(MousePt point) {
    records_.push_back(PointRecord{point, point.weight});
    return point.weight;
}

int PlainDrawable::AddPoints(MousePtsObject points) {
    int32_t total = 0;
    for (int32_t i = 0; i < points.Count(); ++i) {
        total += points.Points()[i].weight;
        records_.push_back(PointRecord{points.Points()[i], total});
    }
    return total;
}

int PlainDrawable::Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int) {
    if (upTo == -1) {
        lastDrawn_ = -1;
        return -1;
    }
    if (!rect || !bitmap || !bitmap->GetBits() || bitmap->GetBitsPerPixel() != 32)
        return upTo;
    RECT r = *rect;
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, bitmap->GetWidth());
    r.bottom = std::min<LONG>(r.bottom, bitmap->GetHeight());
    *rect = r;
    if (r.right <= r.left || r.bottom <= r.top || !fn)
        return upTo;
    const int n = r.right - r.left;
    row_.resize(n);
    for (int y = r.top; y < r.bottom; ++y) {
        std::memcpy(row_.data(), bitmap->Row(y) + r.left * 4, static_cast<size_t>(n) * 4);
        fn(row_.data(), n, r.left, y, user);
    }
    return upTo;
}

DrawingObject* PlainDrawable::GetDrawingObject(DrawingObject* out) {
    if (!out)
        return out;
    MousePtsObject obj;
    for (const PointRecord& r : records_)
        if (!obj.Add(r.pt))
            break;
    *out = obj;
    return out;
}

DrawingObjectArray* PlainDrawable::GetDrawingObjects(DrawingObjectArray* out) {
    return append_points(*this, array_, out);
}

} // namespace BoardContentsInterface
