// What the effect pages of both modules do alike with their controls: the inset picture's corner
// list of the pan/tilt page, and the frame editor's answers to the Feature page.
#pragma once

#include <platform/ui/win_ui.h>

#include <wx/choice.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <optional>

// Puts the corners in the list, each with its number as the item's data.
void FillCornerChoice(wxChoice* corners);
// Selects the item of that corner; no item of it leaves the selection as it is.
void SelectCorner(wxChoice* corners, int32_t corner);
// The corner of the selected item; none without a list or a selection.
std::optional<int32_t> SelectedCorner(const wxChoice* corners);

// The frame editor answers the page that opened it with one of two registered messages: a frame
// was chosen, or the editor was cancelled (which changes nothing).
class FrameEditorAnswers {
public:
    void Register();
    // Binds the registered messages on the page's dialog: `chosen` runs for a chosen frame.
    void Bind(wxWindow* dialog, std::function<void()> chosen) const;

private:
    UINT ok_ = 0;
    UINT cancel_ = 0;
};
