// What the shell asks of pieces that the program does not have yet: the movie recording dialog,
// one-push and automatic focus by camera model, printing, the whiteboard layer, project archives
// and the page recogniser. Each does what the program can do without that piece, so that the
// commands that need it are safe to give; each is replaced when its piece arrives.
#pragma once

#include <string>

class wxWindow;
class CCameraWnd;

namespace seams {

// The movie recording dialog: IDOK when a film was recorded and saved. Without the dialog
// nothing is recorded: IDCANCEL.
int RunMovieRecording(wxWindow* parent, CCameraWnd& camera);
// One-push focus and the automatic focus of timer 10, by camera model. Nothing yet.
void TriggerFocus(CCameraWnd& camera);
void ApplyAutoFocus(CCameraWnd& camera);
// Prints a picture file after the print dialog's OK; false when it was not printed.
bool PrintPictureFile(wxWindow* parent, const std::string& path);
// Shows or hides the whiteboard over the given screen rectangle of the view.
void ToggleWhiteboard(wxWindow* view);
// Project archives; each says by message box what became of it.
void ImportProject(wxWindow* view);
void ExportProject(wxWindow* view);
// Loads the project's recognition database; 0 when it cannot be loaded.
int LoadPageDatabase(const std::string& path);

} // namespace seams
