// Live strokes and replayable drawables, chosen by the tool code of a ToolInfo record.
#pragma once

#include <slateo/bmp_merger.h>
#include <slateo/board_contents.h>
#include <slateo/sl_bitmap.h>

namespace BoardContentsInterface {

class SLATEO_API IDrawable : public BoardObject {
public:
    virtual ~IDrawable();
    // Appends the point; returns its running total.
    virtual int AddPoint(MousePt point) = 0;
    virtual int AddPoints(MousePtsObject points) = 0;
    // Draws the points whose running total is at most upTo (-1: see each family) and, with fn,
    // composites *rect through it; *rect becomes the newly drawn area.
    virtual int Draw(int upTo, RECT* rect, CSlBitmap* bitmap, SpanFn fn, void* user,
                     int reserved) = 0;
    virtual DrawingObject* GetDrawingObject(DrawingObject* out) = 0;
    virtual DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) = 0;
};

class SLATEO_API IStroke : public BoardObject {
public:
    class SLATEO_API INotify {
    public:
        // Once, from the stroke's end, after OnStrokeRelease; the stroke is gone afterwards.
        virtual void OnStrokeEnd(IStroke* stroke, RECT dirty) = 0;
        virtual void OnStrokeRelease(IStroke* stroke) = 0;
        // After each queued point is drawn; remaining = points still queued.
        virtual void OnStrokeProgress(IStroke* stroke, RECT changed, int remaining) = 0;

    protected:
        ~INotify() = default;
    };

    virtual ~IStroke();
    virtual void Detach() = 0;
    virtual void Finish(BOOL immediately) = 0;
    virtual CSlBitmap& GetBitmap() = 0;
    virtual int Begin(int x, int y) = 0;
    virtual int MoveTo(int x, int y) = 0;
    virtual int End(int x, int y) = 0;
    virtual int Draw(RECT rect, SpanFn fn, void* user) = 0;
    virtual DrawingObject* GetDrawingObject(DrawingObject* out) = 0;
    virtual DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) = 0;
};

SLATEO_API IStroke* CreateStroke(CSlBitmap& bitmap, const Matrix3* matrix,
                                 DrawingObjectArray* array, IStroke::INotify* notify,
                                 const EnvironmentInfo* env, const ToolInfo* tool,
                                 const LineInfo* line, const SurfaceInfo* surface);
SLATEO_API IDrawable* CreateDrawable(SIZE size, const Matrix3* matrix, DrawingObjectArray* array,
                                     const EnvironmentInfo* env, const ToolInfo* tool,
                                     const LineInfo* line, const SurfaceInfo* surface);

} // namespace BoardContentsInterface
