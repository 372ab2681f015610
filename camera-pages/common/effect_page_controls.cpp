#include <camera_pages/effect_codes.h>
#include <camera_pages/effect_page_controls.h>

#include <platform/ui/registered_messages.h>
#include <platform/ui/wx_window.h>

#include <utility>

void FillCornerChoice(wxChoice* corners) {
    if (!corners)
        return;
    // A window made earlier may hold the list already.
    corners->Clear();
    for (const CornerText& c : AutoZoomCorners())
        corners->Append(c.text, reinterpret_cast<void*>(intptr_t(c.value)));
}

void SelectCorner(wxChoice* corners, int32_t corner) {
    if (!corners)
        return;
    for (unsigned i = 0; i < corners->GetCount(); ++i)
        if (intptr_t(corners->GetClientData(i)) == corner)
            corners->SetSelection(int(i));
}

std::optional<int32_t> SelectedCorner(const wxChoice* corners) {
    const int at = corners ? corners->GetSelection() : wxNOT_FOUND;
    if (at == wxNOT_FOUND)
        return std::nullopt;
    return int32_t(intptr_t(corners->GetClientData(unsigned(at))));
}

void FrameEditorAnswers::Register() {
    ok_ = ui::RegisterWindowMessage("WM_SETFRAME_OK");
    cancel_ = ui::RegisterWindowMessage("WM_SETFRAME_CANCEL");
}

void FrameEditorAnswers::Bind(wxWindow* dialog, std::function<void()> chosen) const {
    if (ok_)
        ui::BindMessage(dialog, ok_, [chosen = std::move(chosen)](WPARAM, LPARAM) {
            chosen();
            return LRESULT(0);
        });
    if (cancel_)
        ui::BindMessage(dialog, cancel_, [](WPARAM, LPARAM) { return LRESULT(0); });
}
