// The small dialogs of the resource library laid out on a window: their statics drawn on the
// dialog's plain face, edits and buttons made by the dialog that owns them.
#pragma once

#include <platform/ui/natural_layout.h>
#include <platform/ui/resource_format.h>

#include <wx/colour.h>
#include <wx/window.h>

#include <functional>
#include <vector>

// The face the small dialogs are painted in.
extern const wxColour kDialogFace;

// Where a template put the windows made for it, to lay them out again once their texts are set.
struct TemplatePlaces {
    std::vector<ui::TemplatePlace> places;
    wxSize extent;
};

// Lays out template `id` on `dialog`: its statics are made here, each edit and button control
// goes to `make`; every window gets at least its natural size and the dialog grows to hold
// them. False when the resource library has no such template. `kept` receives the places.
bool LayOutTemplate(wxWindow* dialog, unsigned id,
                    const std::function<void(const QkRcControl&)>& make,
                    TemplatePlaces* kept = nullptr);

// Lays the kept places out again (a text was set or a window needs more room) and sizes the
// dialog's client area to hold them.
void FitTemplate(wxWindow* dialog, const TemplatePlaces& kept);

// Paints the dialog's whole face in kDialogFace (the statics draw over it).
void PaintDialogFace(wxWindow* dialog);
