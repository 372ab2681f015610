// Our 24-bit pictures to and from the toolkit's images, and drawing them on a device context.
#pragma once

#include <platform/ui/dib.h>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/toplevel.h>

namespace ui {

PLATFORM_UI_API wxImage DibToImage(const Dib& dib);
PLATFORM_UI_API Dib DibFromImage(const wxImage& image);
PLATFORM_UI_API wxBitmap DibToBitmap(const Dib& dib);
// Draws the whole picture with its top-left corner at (x, y), unscaled.
PLATFORM_UI_API void DrawDib(wxDC& dc, int x, int y, const Dib& dib);

// The pixels that are not the key colour, as a region of one-row rectangles (a window shape).
PLATFORM_UI_API wxRegion RegionFromDib(const Dib& dib, COLORREF key);
// Cuts a top-level window to the picture's pixels that are not the key colour, for drawing and
// for the mouse, so that the key is see-through (what a layered window with a colour key shows).
// Child windows are not cut; they compose their pictures in our buffers instead. False for a
// window that is not a top-level window on an X server with the SHAPE extension.
PLATFORM_UI_API bool SetColourKeyShape(wxTopLevelWindow* window, const Dib& picture, COLORREF key);

} // namespace ui
