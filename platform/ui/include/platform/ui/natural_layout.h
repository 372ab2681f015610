// Dialogs whose controls sit at fixed rectangles, drawn for another toolkit's smaller controls:
// each control gets at least the size GTK needs to draw it, and whatever lies below or to the
// right of a grown control moves along with it, so the template's arrangement stays as it was.
#pragma once

#include <wx/gdicmn.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <span>

namespace ui {

struct TemplatePlace {
    wxWindow* window;            // may be null: the rectangle still takes part, nothing is moved
    wxRect rect;                 // where the template puts it
    wxSize least = wxSize(0, 0); // more than the natural size the caller knows it needs
    bool stretch = true;         // false: moved with the rest, but sized only to what it needs
};

// Moves and sizes every window of `places` and returns the size the template's `extent` (its
// client size) becomes. The template's rectangles stretch along both axes: a gap between two
// template coordinates grows where a shown control spanning it needs more room. Hidden windows
// move and stretch with the rest without asking for room.
PLATFORM_UI_API wxSize PlaceAtNaturalSize(std::span<const TemplatePlace> places, wxSize extent);

// The size `window` needs to draw itself: its best size, and for GTK widgets also their minimum
// preferred size.
PLATFORM_UI_API wxSize NaturalSize(wxWindow* window);

// The width a one-line field needs to show `text` whole: the text, GTK's padding and border.
PLATFORM_UI_API int TextFieldWidth(wxTextCtrl* field, const wxString& text);

} // namespace ui
