// The view's whiteboard command. Kept apart from the other commands: the board library's drawing
// types and the media layer's share names.
#include "shell_seams.h"

#include <camera/app_access.h>
#include <project/board_dialogs.h>
#include <project/board_layer_wnd.h>
#include <project/varano_doc.h>

#include <platform/ui/wx_window.h>

#include <wx/weakref.h>

namespace seams {

void ToggleWhiteboard(wxWindow* view) {
    // One board at a time; its panel's close button destroys it by itself.
    static wxWeakRef<CBoardBgLayerDlg> board;
    if (board) {
        board->Close();
        return;
    }
    static const bool dataFolderKnown = [] {
        board::SetDataFolderSource(
            [] { return GetMainDoc() ? GetMainDoc()->GetDataFolder() : std::string(); });
        return true;
    }();
    (void)dataFolderKnown;
    const wxRect screen = view->GetScreenRect();
    auto* created = new CBoardBgLayerDlg;
    created->SetViewRect(RECT{screen.x, screen.y, screen.GetRight() + 1, screen.GetBottom() + 1});
    created->SetViewWindow(ui::HandleOf(view));
    if (!created->Create()) {
        delete created;
        return;
    }
    board = created;
}

} // namespace seams
