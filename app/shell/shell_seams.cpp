#include "shell_seams.h"

#include "main_view.h"

#include <camera/app_access.h>
#include <camera/camera_wnd.h>
#include <camera/movie_dialog.h>
#include <project/archive_dlg.h>
#include <project/new_content_dlg.h>
#include <project/path_helpers.h>
#include <project/print_dlg.h>
#include <project/varano_doc.h>
#include <shell/message_input_dlg.h>

#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/win_ui.h>

#include <filesystem>

namespace seams {

int RunMovieRecording(wxWindow* parent, CCameraWnd&) {
    // The view has released its preview: a camera opens once, and the dialog's own graph goes
    // with the dialog before the view starts its picture again.
    CMovieRecDlg dialog(parent);
    return dialog.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}

bool PrintPictureFile(wxWindow* parent, const std::string& path) {
    CPrintDlg dialog(parent, path);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    return dialog.PrintToCurrentPrinter();
}

void PrintSetup(wxWindow* view) {
    print::ShowPrintSetup(view);
}

void ImportProject(wxWindow* view) {
    CVaranoDoc* doc = GetMainDoc();
    std::string install = doc ? doc->GetInstallPath() : std::string();
    while (!install.empty() && install.back() == '\\')
        install.pop_back();
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.title = ui::LoadString(2070);
    request.filter = "Import Files(*.nxp)|*.nxp||";
    request.default_ext = ".nxp";
    // Archives are usually kept beside the projects.
    if (doc != nullptr && !install.empty())
        request.initial_dir = doc->GetProjectsFolder();
    const ui::FileDialogResult answer = ui::ShowFileDialog(request);
    if (!answer.ok)
        return;
    const std::string archive = answer.paths.empty() ? std::string() : answer.paths.front();
    ProjectArchive::Import(
        view, FromNativePath(archive), install,
        [view](std::string& name, UINT reason) { return AskImportName(view, name, reason); });
}

bool AskImportName(wxWindow* parent, std::string& name, UINT reason) {
    // The prompt says why a name is asked, the field takes it.
    CMessageInputDlg ask(parent);
    ask.m_title = ui::LoadString(3060);
    ask.m_first = ui::LoadString(reason);
    // A project's name, no longer than New Project takes one.
    if (ask.Field())
        ask.Field()->SetMaxLength(CNewContentDlg::kNameLimit);
    ask.m_second = name;
    if (ask.DoModal() != IDOK)
        return false;
    name = ask.m_second;
    return true;
}

void ExportProject(wxWindow* view) {
    CVaranoDoc* doc = GetMainDoc();
    // Without a project there is nothing to pack: the folder box is not even shown.
    if (doc == nullptr || !doc->IsProjectOpen()) {
        ui::MessageBox(3067);
        return;
    }
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Folder;
    request.message = "This process will export the current project folder to a location of your "
                      "choice.\nThe initial location is set to the Desktop.";
    // A home without a desktop folder starts the box in home.
    request.initial_dir = ui::UserFolderPath(ui::UserFolder::Desktop);
    const ui::FileDialogResult answer = ui::ShowFileDialog(request);
    if (!answer.ok || answer.paths.empty())
        return;
    ProjectArchive::Export(view, *doc, FromNativePath(answer.paths.front()));
}

} // namespace seams
