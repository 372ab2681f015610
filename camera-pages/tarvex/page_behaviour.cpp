// What every page of the module does when it is shown and used; each kind's own work is in
// settings_pages.cpp and effect_pages.cpp.
#include "tarvex_pages.h"

#include <camera_pages/window_translation.h>

#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>

#include <wx/window.h>

namespace tarvex {

void Page::Translate() {
    TranslateWindow(translator_, dialog(), section());
}

void Page::RefreshSheet(bool including_this) {
    wxWindow* page = dialog();
    wxWindow* parent = page ? page->GetParent() : nullptr;
    wxWindow* sheet = parent ? parent->GetParent() : nullptr;
    if (!sheet)
        return;
    // Handles first: a refreshed page may take windows away.
    std::vector<HWND> windows;
    for (wxWindow* child : sheet->GetChildren())
        for (wxWindow* grandchild : child->GetChildren())
            if (including_this || grandchild != page)
                windows.push_back(ui::HandleOf(grandchild));
    for (HWND window : windows)
        ui::SendMessage(window, WM_KM_REFRESH);
}

void Page::OnActivate() {
    translator_.set_file(TarvexLanguageFile(kModelString));
    ui::BindMessage(dialog(), WM_KM_REFRESH, [this](WPARAM, LPARAM) {
        Refresh();
        return LRESULT(0);
    });
    switch (kind_) {
    case PageKind::Color:
        ActivateColor();
        break;
    case PageKind::Camera:
        ActivateCamera();
        break;
    case PageKind::Feature:
        ActivateFeature();
        break;
    case PageKind::FaceTracking:
        ActivateFaceTracking();
        break;
    case PageKind::FaceEffect:
        ActivateFaceEffect();
        break;
    }
}

void Page::Refresh() {
    if (!dialog())
        return;
    switch (kind_) {
    case PageKind::Color:
        RefreshColor();
        break;
    case PageKind::Camera:
        RefreshCamera();
        break;
    case PageKind::Feature:
        // The page keeps its selection; only its texts are read again.
        Translate();
        break;
    case PageKind::FaceTracking:
        RefreshFaceTracking();
        break;
    case PageKind::FaceEffect:
        RefreshFaceEffect();
        break;
    }
}

void Page::OnCommand(int id) {
    switch (kind_) {
    case PageKind::Color:
    case PageKind::Camera:
        SettingsCommand(id);
        break;
    case PageKind::Feature:
        FeatureCommand(id);
        break;
    case PageKind::FaceTracking:
        FaceTrackingCommand(id);
        break;
    case PageKind::FaceEffect:
        FaceEffectCommand(id);
        break;
    }
}

} // namespace tarvex
