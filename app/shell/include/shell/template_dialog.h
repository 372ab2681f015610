// The small dialogs of the resource library laid out on a window: their statics drawn on the
// dialog's plain face, edits and buttons made by the dialog that owns them.
#pragma once

#include <platform/ui/resource_format.h>

#include <wx/colour.h>
#include <wx/window.h>

#include <functional>

// The face the small dialogs are painted in.
extern const wxColour kDialogFace;

// Sizes `dialog` to template `id` and lays out its statics; each edit and button control goes
// to `make`. False when the resource library has no such template.
bool LayOutTemplate(wxWindow* dialog, unsigned id,
                    const std::function<void(const QkRcControl&)>& make);

// Paints the dialog's whole face in kDialogFace (the statics draw over it).
void PaintDialogFace(wxWindow* dialog);
