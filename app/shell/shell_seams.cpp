#include "shell_seams.h"

#include <platform/ui/win_ui.h>

namespace seams {

int RunMovieRecording(wxWindow*, CCameraWnd&) {
    return IDCANCEL;
}

bool PrintPictureFile(wxWindow*, const std::string&) {
    return false;
}

void ToggleWhiteboard(wxWindow*) {}

void ImportProject(wxWindow*) {}

void ExportProject(wxWindow*) {}

} // namespace seams
