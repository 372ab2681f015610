#pragma once

#include <platform/ui/wx_resources.h>

#include <wx/dcclient.h>
#include <wx/window.h>

namespace camera_dialogs {

// The camera's dialogs are drawn on a background picture: the client area takes the picture's
// size, or the fallback where the picture is missing.
inline wxBitmap LoadBackground(wxWindow& dialog, UINT resource, wxSize fallback) {
    wxBitmap background = ui::LoadBitmapResource(resource);
    dialog.SetClientSize(background.IsOk() ? background.GetSize() : fallback);
    return background;
}

inline void PaintBackground(wxWindow& dialog, const wxBitmap& background) {
    wxPaintDC dc(&dialog);
    if (background.IsOk())
        dc.DrawBitmap(background, 0, 0);
    else
        dc.Clear();
}

} // namespace camera_dialogs
