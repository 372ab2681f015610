#include "shell_seams.h"

#include "teach_frame.h"

#include <platform/ui/win_ui.h>
#include <project/page_recognizer.h>

namespace seams {

int RunMovieRecording(wxWindow*, CCameraWnd&) {
    return IDCANCEL;
}

void TriggerFocus(CCameraWnd&) {}

void ApplyAutoFocus(CCameraWnd&) {}

bool PrintPictureFile(wxWindow*, const std::string&) {
    return false;
}

void ToggleWhiteboard(wxWindow*) {}

void ImportProject(wxWindow*) {}

void ExportProject(wxWindow*) {}

int LoadPageDatabase(const std::string& path) {
    return GetPageRecognizer().LoadDatabase(path) ? 1 : 0;
}

} // namespace seams
