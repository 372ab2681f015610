// What lies under a see-through skinned control. GTK neither composes nor shapes child windows,
// so a control whose bitmaps leave a key colour out paints its owner's picture beneath itself.
#pragma once

#include <wx/dc.h>
#include <wx/window.h>

// An owner that draws a picture behind its skinned controls hands it to them. `dc` takes the
// owner's client coordinates; `area` is the control's rectangle in them.
class SkinBackground {
public:
    virtual ~SkinBackground() = default;
    virtual void PaintSkinBackground(wxDC& dc, const wxRect& area) = 0;
};

// Paints the owner's picture, or its background colour when it has none, over the control's
// client area.
void PaintOwnerBackground(wxWindow* control, wxDC& dc);
