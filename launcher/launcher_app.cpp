// TevixLauncher: the program the user starts from the installation medium.

#include "launcher_dlg.h"

#include <wx/app.h>

namespace launcher {

class CLauncherApp : public wxApp {
public:
    // No command line and no settings: the toolkit's own option parsing is left out, and
    // nothing is written to the registry.
    bool OnInit() override { return true; }

    // The window runs modally; when it closes, the program ends.
    int OnRun() override {
        CLauncherDlg dialog;
        if (!dialog.Create())
            return 1;
        SetTopWindow(&dialog);
        dialog.ShowModal();
        SetTopWindow(nullptr);
        return 0;
    }
};

} // namespace launcher

wxIMPLEMENT_APP(launcher::CLauncherApp);
