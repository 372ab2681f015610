// The drawables of each tool family and the pool of coverage planes they draw into.
#pragma once

#include <slateo/sl_gray_bitmap.h>
#include <slateo/stroke.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

namespace BoardContentsInterface {

enum class Family { Eraser, Pen, Brush, Shape, Count };

struct PoolEntry {
    std::atomic<int32_t> refs{1};
    CSlGrayBitmap plane;
};

// A plane of the family for (width, height), cleared; null when it cannot be made. Every live
// drawable gets a plane of its own, so a stroke still ending keeps its ink.
PoolEntry* AcquirePlane(Family family, int width, int height);
void ReleasePlane(Family family, PoolEntry* entry);
// Planes the family's list holds now (for tests).
SLATEO_API int PlanesInPool(int family);

inline constexpr RECT kEmptyArea{INT_MAX, INT_MAX, INT_MIN, INT_MIN};

inline bool IsEmptyArea(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline void Unite(RECT& into, const RECT& r) {
    into = Rectangle::UnionRect(&into, &r);
}
inline RECT Inflated(int x, int y, int by) {
    return RECT{x - by, y - by, x + by, y + by};
}
inline RECT SpanOf(int x1, int y1, int x2, int y2, int by) {
    return RECT{std::min(x1, x2) - by, std::min(y1, y2) - by, std::max(x1, x2) + by,
                std::max(y1, y2) + by};
}

#pragma pack(push, 1)
struct PointRecord {
    MousePt pt;
    int32_t total;
};
struct BrushRecord {
    MousePt pt;
    uint32_t total;
    float width;
};
#pragma pack(pop)
static_assert(sizeof(PointRecord) == 12 && sizeof(BrushRecord) == 16);

// The walk the stroke families' Draw shares. Each record after `drawn` up to upTo (taken
// unsigned, so -1 reaches the end) goes to draw(record, index), which gives the area it changed,
// gathered in `changed`; a first point opens its segment (closed at once when it is also the
// last), a last point closes it after drawing. `result` is upTo, or the total of the first record
// left for later. False when upTo lies before what is drawn already: nothing is drawn, *rect is
// empty and `result` is what is drawn.
template <class Record, class DrawFn>
bool DrawRecordsUpTo(const std::vector<Record>& records, int upTo, uint32_t& drawn,
                     bool& segmentOpen, RECT* rect, RECT& changed, int& result, DrawFn draw) {
    const uint32_t limit = static_cast<uint32_t>(upTo);
    if (limit < drawn) {
        if (rect)
            *rect = kEmptyArea;
        result = static_cast<int>(drawn);
        return false;
    }
    changed = kEmptyArea;
    result = upTo;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const uint32_t total = static_cast<uint32_t>(r.total);
        if (total <= drawn)
            continue;
        if (limit < total) {
            result = static_cast<int>(total);
            break;
        }
        const bool first = (r.pt.flags & kFirstPoint) != 0;
        if (first)
            segmentOpen = !(r.pt.flags & kLastPoint);
        Unite(changed, draw(r, i, first));
        if (!first && (r.pt.flags & kLastPoint))
            segmentOpen = false;
        drawn = total;
    }
    return true;
}

// What the families share: the coverage plane, the row buffer and the drawing-object array, and
// compositing a rectangle row by row through a span function.
class SLATEO_API DrawableBase : public IDrawable {
public:
    DrawableBase(Family family, int width, int height, const DrawingObjectArray* array,
                 bool takePlane);
    ~DrawableBase() override;

    DrawingObject* GetDrawingObject(DrawingObject* out) override;
    int AddPoints(MousePtsObject points) override;
    const CSlGrayBitmap* Coverage() const { return Plane(); }

protected:
    CSlGrayBitmap* Plane() const { return entry_ ? &entry_->plane : nullptr; }
    virtual void RecordedPoints(std::vector<MousePt>& out) const = 0;
    // Appends the points object to the array and copies the array out.
    DrawingObjectArray* AppendPointsTo(DrawingObjectArray* out);
    // Narrows *rect to the changed area when there is one, composites, then *rect = changed.
    template <class PixelFn>
    void CompositeChanged(RECT* rect, const RECT& changed, CSlBitmap* board, SpanFn fn, void* user,
                          bool needBoard, PixelFn pixel);

    Family family_;
    int width_, height_;
    PoolEntry* entry_ = nullptr;
    std::vector<tagARGB32_UNION> row_;
    DrawingObjectArray array_;
};

template <class PixelFn>
void DrawableBase::CompositeChanged(RECT* rect, const RECT& changed, CSlBitmap* board, SpanFn fn,
                                    void* user, bool needBoard, PixelFn pixel) {
    if (fn && rect) {
        if (!IsEmptyArea(changed)) {
            rect->left = std::max(rect->left, changed.left);
            rect->top = std::max(rect->top, changed.top);
            rect->right = std::min(rect->right, changed.right);
            rect->bottom = std::min(rect->bottom, changed.bottom);
        }
        CSlGrayBitmap* plane = Plane();
        RECT r = *rect;
        r.left = std::max<LONG>(r.left, 0);
        r.top = std::max<LONG>(r.top, 0);
        r.right = std::min<LONG>(r.right, width_);
        r.bottom = std::min<LONG>(r.bottom, height_);
        const bool boardOk = board && board->GetBits() && board->GetBitsPerPixel() == 32;
        if (boardOk) {
            r.right = std::min<LONG>(r.right, board->GetWidth());
            r.bottom = std::min<LONG>(r.bottom, board->GetHeight());
        }
        *rect = r;
        if (plane && r.right > r.left && r.bottom > r.top && (boardOk || !needBoard)) {
            const int n = r.right - r.left;
            for (int y = r.top; y < r.bottom; ++y) {
                const BYTE* cov = plane->Row(y) + r.left;
                const uint32_t* under =
                    boardOk ? reinterpret_cast<const uint32_t*>(board->Row(y)) + r.left : nullptr;
                for (int i = 0; i < n; ++i)
                    row_[i].argb = pixel(cov[i], under ? &under[i] : nullptr);
                fn(row_.data(), n, r.left, y, user);
            }
        }
    }
    if (rect)
        *rect = changed;
}

// Source over destination with the destination's alpha combined, rounded up.
inline uint32_t InkOver(uint32_t s, uint32_t d) {
    const uint32_t sa = s >> 24, da = d >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = ((s >> shift) & 0xFF) + ((d >> shift) & 0xFF) * (255 - sa) / 255;
        out |= (c & 0xFF) << shift;
    }
    const uint32_t a = 255 - ((255 - da) * (255 - sa) + 254) / 255;
    return out | (a << 24);
}

// 256 premultiplied entries of a colour at rising coverage.
SLATEO_API void BuildInkTable(uint32_t colour, uint32_t* table);

class SLATEO_API EraserDrawable final : public DrawableBase {
public:
    EraserDrawable(int width, int height, const DrawingObjectArray* array, const ToolInfo* tool);
    int AddPoint(MousePt point) override;
    int Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int reserved) override;
    DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) override;

protected:
    void RecordedPoints(std::vector<MousePt>& out) const override;

private:
    std::vector<PointRecord> records_;
    int32_t lastDrawn_ = -1;
    bool segmentOpen_ = false;
    int penX_ = 0, penY_ = 0;
    ToolInfo tool_{8, 100, 0, 50};

public:
    int AddPoints(MousePtsObject points) override;
};

class SLATEO_API PenDrawable final : public DrawableBase {
public:
    PenDrawable(int width, int height, const DrawingObjectArray* array, int mode,
                const ToolInfo* tool, const LineInfo* line);
    int AddPoint(MousePt point) override;
    int Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int reserved) override;
    DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) override;
    const std::vector<PointRecord>& Refined() const { return refined_; }
    const uint32_t* Table() const { return table_; }

protected:
    void RecordedPoints(std::vector<MousePt>& out) const override;

private:
    void RefineCorner(PointRecord p, PointRecord b, PointRecord c, int dp, int dc);

    std::vector<PointRecord> raw_;
    int32_t total_ = 0;
    std::vector<PointRecord> refined_;
    uint32_t lastDrawn_ = 0;
    bool segmentOpen_ = false;
    int penX_ = 0, penY_ = 0;
    int threshold_;
    ToolInfo tool_{8, 200, 500, 1};
    LineInfo line_{12, 0, 1, 0, 0xFF000000};
    int margin_;
    uint32_t table_[256];
    PointRecord a_{}, b_{};
};

class SLATEO_API ShapeDrawable final : public DrawableBase {
public:
    ShapeDrawable(int width, int height, const DrawingObjectArray* array, const ToolInfo* tool,
                  const LineInfo* line, const SurfaceInfo* surface);
    ~ShapeDrawable() override;
    int AddPoint(MousePt point) override;
    int Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int reserved) override;
    DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) override;
    int VertexCount() const { return count_; }
    const float* Vertices() const { return vertices_; }

protected:
    void RecordedPoints(std::vector<MousePt>& out) const override;

private:
    void DrawShape(int x, int y, const RECT& clearing);

    float vertices_[32] = {};
    int count_ = 0;
    std::vector<PointRecord> raw_;
    std::vector<PointRecord> drawn_;
    int32_t total_ = 0;
    uint32_t lastDrawn_ = 0;
    bool segmentOpen_ = false;
    int anchorX_ = 0, anchorY_ = 0, curX_ = 0, curY_ = 0;
    ToolInfo tool_{8, 400, 0, 1};
    LineInfo line_{12, 0, 1, 0, 0xFF000000};
    int margin_;
    SurfaceInfo surface_{8, 0, 0};
    uint32_t outline_[128];
    uint32_t fill_[128];
};

class SLATEO_API BrushDrawable final : public DrawableBase {
public:
    BrushDrawable(int width, int height, const DrawingObjectArray* array, const BrushToolInfo* tool,
                  const LineInfo* line);
    int AddPoint(MousePt point) override;
    int Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int reserved) override;
    DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) override;
    const std::vector<BrushRecord>& Refined() const { return refined_; }

protected:
    void RecordedPoints(std::vector<MousePt>& out) const override;

private:
    void Append(BrushRecord r);
    void RefineCorner(BrushRecord p, BrushRecord b, BrushRecord c, int dp, int dc);
    RECT Line(const BrushRecord& from, float w1, const BrushRecord& to, float w2);

    std::vector<BrushRecord> raw_;
    uint32_t total_ = 0;
    std::vector<BrushRecord> refined_;
    uint32_t lastDrawn_ = 0;
    bool segmentOpen_ = false;
    size_t nextLine_ = 0;
    BrushToolInfo tool_{14, 350, 500, 1, 0, 7, 7, 20, 0, 1};
    LineInfo line_{12, 0, 1, 0, 0xFF000000};
    uint32_t table_[256];
    BrushRecord a_{}, b_{};
    uint32_t prevTotal_ = 0;
    float v_ = 0, w_ = 1.0f;
    int prevX_ = 0, prevY_ = 0;
};

class SLATEO_API PlainDrawable final : public IDrawable {
public:
    explicit PlainDrawable(const DrawingObjectArray* array);
    int AddPoint(MousePt point) override;
    int AddPoints(MousePtsObject points) override;
    int Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user, int reserved) override;
    DrawingObject* GetDrawingObject(DrawingObject* out) override;
    DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) override;

private:
    std::vector<PointRecord> records_;
    int32_t lastDrawn_ = -1;
    DrawingObjectArray array_;
    std::vector<tagARGB32_UNION> row_;
};

// Smooths pointer positions: the history weighs 4, the new position 1.
class SmoothingFilter {
public:
    MousePt reset(MousePt p) {
        fx_ = p.x;
        fy_ = p.y;
        return p;
    }
    MousePt step(MousePt p) {
        fx_ = (4.0f * fx_ + static_cast<float>(p.x)) / 5.0f;
        fy_ = (4.0f * fy_ + static_cast<float>(p.y)) / 5.0f;
        p.x = static_cast<int16_t>(static_cast<int>(fx_));
        p.y = static_cast<int16_t>(static_cast<int>(fy_));
        return p;
    }

private:
    float fx_ = 0, fy_ = 0;
};

} // namespace BoardContentsInterface
