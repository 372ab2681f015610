// An 8-bit coverage plane: 0 nothing, 255 fully covered, a linear ramp across a feathered border.
// All geometry is single-precision, in pixels with y growing downwards; pixel (j, i) is sampled
// at the point (j, i). Overlapping shapes combine by taking the maximum.
#pragma once

#include <slateo/sl_bitmap.h>

class SLATEO_API CSlGrayBitmap : public CSlBitmap {
public:
    CSlGrayBitmap();
    ~CSlGrayBitmap() override;

    // One pen segment of widths width1 to width2 with a border of the given feather; continued
    // skips the start cap, drawn by the previous segment.
    void DrawLine(float x1, float y1, float width1, float x2, float y2, float width2, float feather,
                  BOOL continued);
    // A convex outline given counter-clockwise as seen on the screen.
    void FillQuadrilateral(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4);
    // 255 on the line through the first two vertices, falling to 0 at distance width.
    void FillGradationalQuadrilateral(float x1, float y1, float x2, float y2, float x3, float y3,
                                      float x4, float y4, float width);
    void FillCircle(float cx, float cy, float radius);
    void FillGradationalCircle(float cx, float cy, float innerRadius, float outerRadius);

private:
    bool Drawable() const;
    void ScanQuadrilateral(const float* xs, const float* ys, bool graded, float width);
};
