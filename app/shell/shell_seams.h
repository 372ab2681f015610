// The view's commands that run other pieces' dialogs: the movie recording dialog, printing, the
// whiteboard layer and project archives. A piece the program does not have yet does nothing, so
// that the commands that need it are safe to give.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>

class wxWindow;
class CCameraWnd;

namespace seams {

// The movie recording dialog: IDOK when a film was recorded and saved. Without the dialog
// nothing is recorded: IDCANCEL.
int RunMovieRecording(wxWindow* parent, CCameraWnd& camera);
// Prints a picture file after the print dialog's OK; false when it was not printed.
bool PrintPictureFile(wxWindow* parent, const std::string& path);
// The toolkit's printer and page setup.
void PrintSetup(wxWindow* view);
// Shows or hides the whiteboard over the given screen rectangle of the view.
void ToggleWhiteboard(wxWindow* view);
// Project archives; each says by message box what became of it.
void ImportProject(wxWindow* view);
void ExportProject(wxWindow* view);
// Asks for another name for an imported project, saying why (the number of the reason's text);
// `name` is offered and takes the answer. False on Cancel.
bool AskImportName(wxWindow* parent, std::string& name, UINT reason);

} // namespace seams
