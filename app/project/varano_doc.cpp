#include "project/varano_doc.h"

#include "path_within.h"
#include "project/file_ops.h"
#include "project/path_helpers.h"

#include <platform/registry.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kTitlePrefix[] = "QK318 - ";

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Makes the folder and any missing folder above it; the folders made are appended, outermost
// first. An existing folder is no error.
bool make_folders(const fs::path& folder, std::vector<fs::path>& made) {
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (part.empty() || partial == partial.root_path())
            continue;
        std::error_code error;
        const auto status = fs::symlink_status(partial, error);
        if (status.type() == fs::file_type::not_found) {
            if (::mkdir(partial.c_str(), 0777) != 0)
                return false;
            made.push_back(partial);
        } else if (!fs::is_directory(partial, error)) {
            return false;
        }
    }
    return true;
}

// TRUE when the stored path names a file inside the stored folder (links in the folders
// above the file resolved).
bool inside_folder(const std::string& path, const std::string& folder) {
    if (folder.empty())
        return false;
    const fs::path file = FileSystemPath(path);
    if (file.filename().empty() || file.filename() == "." || file.filename() == "..")
        return false;
    bool ok = false;
    return PathWithin(file.parent_path(), FileSystemPath(folder), ok) && ok;
}

// The file a stored path names, links resolved as far as the path exists, so that two ways of
// writing one path compare equal.
fs::path resolved(const std::string& stored) {
    const fs::path native = FileSystemPath(stored);
    std::error_code error;
    fs::path path = fs::weakly_canonical(native, error);
    return error ? native.lexically_normal() : path;
}

// Every file the project names: each page's picture, its other pictures and its links' files.
std::set<fs::path> files_named_by(const CProjectXml& xml) {
    std::set<fs::path> named;
    const auto add = [&named](const std::string& path) {
        if (!path.empty())
            named.insert(resolved(path));
    };
    for (int page = 0; page < xml.GetFileInfoCount(); ++page) {
        add(xml.GetCameraImageFullPath(page));
        for (int c = 0; c < xml.GetContentListCount(page); ++c) {
            add(xml.GetImagePath(page, c));
            for (int j = 0; j < xml.GetLinkItemCount(page, c); ++j)
                add(xml.GetLinkPath(page, c, j));
        }
    }
    return named;
}

// Deletes the files of the list that lie inside the folder, except those in `kept`; failures
// are ignored.
void delete_files_inside(const std::list<std::string>& paths, const std::string& folder,
                         const std::set<fs::path>& kept = {}) {
    for (const auto& path : paths) {
        if (!inside_folder(path, folder) || (!kept.empty() && kept.count(resolved(path)) != 0))
            continue;
        std::error_code error;
        const fs::path native = FileSystemPath(path);
        if (fs::symlink_status(native, error).type() != fs::file_type::directory)
            fs::remove(native, error);
    }
}

std::string default_install_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data != nullptr && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        base = fs::temp_directory_path().string();
    return FromNativePath(base + "/qk318");
}

} // namespace

CVaranoDoc::CVaranoDoc(DocumentHost& host) : m_host(host) {
    char buffer[MAX_PATH] = {};
    ReadRegistryValue("InstallPath", buffer);
    m_installPath = FromNativePath(buffer);
    while (!m_installPath.empty() && m_installPath.back() == '\\')
        m_installPath.pop_back();
    // A build that was never installed has no installation folder: the projects then go to
    // the user's data folder rather than to the root of the file system.
    if (m_installPath.empty())
        m_installPath = default_install_path();
}

// Framework steps.

BOOL CVaranoDoc::OnNewDocument() {
    if (!SaveModified())
        return FALSE;
    const BOOL wasModified = IsModified();
    SetModifiedFlag(FALSE);
    if (!m_host.HasMainWindow())
        return TRUE;

    // Until the new project is made, the open one is not closed: its pages and what they were
    // captured or added with stay, and so does the change that Save keeps them with.
    CNewContentDlg dialog(m_installPath);
    if (m_host.RunNewContentDialog(dialog) != IDOK) {
        if (wasModified)
            SetModifiedFlag(TRUE);
        return TRUE;
    }
    if (const unsigned refusal = ProjectNameRefusal(dialog.GetProjectName())) {
        ui::MessageBox(refusal, MB_OK);
        if (wasModified)
            SetModifiedFlag(TRUE);
        return FALSE;
    }
    const std::string path = FromNativePath(dialog.GetProjectFilePath());

    // The new project is made on disk before the open one is let go, so that a failure leaves
    // the open project as it was and nothing behind at the new place.
    CProjectXml xml;
    if (!CreateProjectFiles(path, xml)) {
        ui::MessageBox(3012, MB_OK);
        if (wasModified)
            SetModifiedFlag(TRUE);
        return FALSE;
    }
    m_host.AddToRecentFileList(path);
    m_host.DeactivateFrame();
    const std::string previousFolder = m_projectFolder;
    SetProjectPaths(path);
    m_xml.Swap(xml);
    m_host.PostReloadPageList();
    WriteRegistryValue("RECENT_LOADING_PATH", path);
    m_host.ActivateFrame(TRUE);
    DiscardAddedFilesIn(previousFolder);
    return TRUE;
}

BOOL CVaranoDoc::CreateProjectFiles(const std::string& path, CProjectXml& xml) {
    const std::string folder = GetFolderFromPath(path);
    const std::string title = GetFileTitleFromPath(path);
    std::vector<fs::path> made;
    bool ok = make_folders(FileSystemPath(folder), made);
    for (const char* sub : {"\\Sound", "\\Image", "\\DB", "\\Data"}) {
        if (ok)
            ok = make_folders(FileSystemPath(folder + sub), made);
    }
    ok = ok && SUCCEEDED(xml.CreateProject(title + ".nvp", title + ".ndb", folder)) &&
         SUCCEEDED(xml.Save(path));
    if (!ok) {
        // Only what this attempt made goes; a folder that was there before stays.
        std::error_code error;
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            fs::remove_all(*it, error);
    }
    return ok;
}

BOOL CVaranoDoc::OnOpenDocument(const std::string& nativeOrStoredPath) {
    const std::string path = FromNativePath(nativeOrStoredPath);
    const std::string previousTitle = m_title;
    SetTitle(std::string(kTitlePrefix) + "Untitled");
    m_openDeclined = false;
    m_openFailureShown = false;
    auto give_up = [&] {
        SetTitle(previousTitle);
        return FALSE;
    };
    if (IsModified()) {
        // Kept as it was at the user's word, or for want of a save: the other project was not
        // tried, so nothing is known against it.
        m_openDeclined = true;
        if (ui::MessageBox(3063, MB_YESNO) != IDYES)
            return give_up();
        OnSaveDocument(m_projectFilePath);
        // Pictures of a project that could not be saved are not given up for another one.
        if (IsModified())
            return give_up();
        m_openDeclined = false;
    }
    if (!same_text_ignoring_case(GetExtensionFromPath(path), ".nvp") || !FileOps::Exists(path))
        return give_up();
    // The other project is read beside the open one, which goes only once it has loaded: a
    // file that does not load leaves the open project whole, with its pages in every view, so
    // that whatever is captured next goes into a project that a save can keep.
    CProjectXml xml;
    if (FAILED(xml.InitializeControl(path))) {
        ui::MessageBox(3068, MB_OK);
        m_openFailureShown = true;
        return give_up();
    }
    WriteRegistryValue("RECENT_LOADING_PATH", path);
    m_host.AddToRecentFileList(path);
    m_host.DeactivateFrame();
    const std::string previousFolder = m_projectFolder;
    SetProjectPaths(path);
    m_xml.Swap(xml);
    if (m_workMode == 2)
        m_host.LoadRecognitionDatabase();
    m_host.ActivateFrame(TRUE);
    DiscardAddedFilesIn(previousFolder);
    return TRUE;
}

BOOL CVaranoDoc::OnSaveDocument(const std::string& path) {
    if (m_xml.IsEmpty()) {
        SetModifiedFlag(FALSE);
        return FALSE;
    }
    m_host.BeginWaitCursor();
    if (m_host.RunDatabaseUpdate(m_xml, m_dbFolder, m_projectName) != IDOK) {
        m_host.EndWaitCursor();
        ui::MessageBox(2150, MB_OK);
        return FALSE;
    }
    if (FAILED(m_xml.Save(FromNativePath(path)))) {
        m_host.EndWaitCursor();
        ui::MessageBox(2151, MB_OK);
        return FALSE;
    }
    m_host.EndWaitCursor();
    DeleteRemovedFiles();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CVaranoDoc::SaveModified() {
    if (!IsModified())
        return TRUE;
    switch (ui::MessageBox(3013, MB_YESNOCANCEL)) {
    case IDYES:
        if (m_host.HasMainWindow())
            m_host.SendFileSave();
        else
            SaveProject();
        // A save that failed keeps the project: what was not saved is not given up.
        return IsModified() ? FALSE : TRUE;
    case IDNO:
        return TRUE;
    default:
        return FALSE;
    }
}

void CVaranoDoc::SetModifiedFlag(BOOL modified) {
    m_modified = modified ? TRUE : FALSE;
    if (m_host.HasMainView())
        m_host.EnableToolbarButton(kSaveButton, m_modified != FALSE);
}

void CVaranoDoc::DeleteContents() {
    DiscardAddedFiles();
}

// Commands.

void CVaranoDoc::OnFileNew() {
    OnNewDocument();
}

void CVaranoDoc::OnFileOpen() {
    const std::string extension = ".nvp";
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.title = ui::LoadString(2124);
    request.filter = "Project Files(*" + extension + ")|*" + extension + "||";
    request.default_ext = extension;
    // Projects live in the projects folder, where a new project goes by default.
    request.initial_dir = GetProjectsFolder();
    const ui::FileDialogResult chosen = ui::ShowFileDialog(request);
    if (chosen.ok && !chosen.paths.empty())
        OnOpenDocument(chosen.paths.front());
}

std::string CVaranoDoc::GetProjectsFolder() {
    const std::string folder = m_installPath + "\\Project";
    std::vector<fs::path> made;
    make_folders(FileSystemPath(folder), made);
    return folder;
}

BOOL CVaranoDoc::SaveProject() {
    return OnSaveDocument(m_projectFilePath);
}

// The open project.

void CVaranoDoc::SetProjectPaths(const std::string& projectFilePath) {
    const std::string path = FromNativePath(projectFilePath);
    m_projectName = GetFileTitleFromPath(path);
    m_projectFolder = GetFolderFromPath(path);
    m_projectFilePath = path;
    m_soundFolder = m_projectFolder + "\\Sound";
    m_imageFolder = m_projectFolder + "\\Image";
    m_dbFolder = m_projectFolder + "\\DB";
    m_dataFolder = m_projectFolder + "\\Data";
    SetTitle(kTitlePrefix + m_projectName);
    m_projectOpen = TRUE;
}

void CVaranoDoc::SetTitle(const std::string& title) {
    m_title = title;
    m_host.SetTitle(title);
}

void CVaranoDoc::DiscardAddedFiles() {
    DiscardAddedFilesIn(m_projectFolder);
}

void CVaranoDoc::DiscardAddedFilesIn(const std::string& folder) {
    delete_files_inside(m_capturedFiles, folder);
    delete_files_inside(m_addedFiles, folder);
    m_capturedFiles.clear();
    m_addedFiles.clear();
    m_removedFiles.clear();
}

void CVaranoDoc::DeleteRemovedFiles() {
    // A file taken out with one page or link may still be named by another (an imported or
    // older project can share one file between pages): it stays while the project names it.
    if (!m_removedFiles.empty())
        delete_files_inside(m_removedFiles, m_projectFolder, files_named_by(m_xml));
    m_capturedFiles.clear();
    m_addedFiles.clear();
    m_removedFiles.clear();
}

std::string CVaranoDoc::GetNextImageFileName() {
    const std::string prefix = m_projectName.empty() ? "IMAGE" : m_projectName;
    for (;;) {
        ++m_pictureCounter;
        char number[16];
        std::snprintf(number, sizeof number, "%04d", m_pictureCounter);
        std::string name = prefix + number + ".jpg";
        if (!FileOps::ExistsInFolder(m_imageFolder, name))
            return name;
    }
}

// Registry values.

void CVaranoDoc::ReadRegistryValue(const std::string& name, char* buffer) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    char value[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof value;
    const LONG status =
        RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return;
    value[MAX_PATH - 1] = '\0';
    std::memcpy(buffer, value, std::strlen(value) + 1);
}

BOOL CVaranoDoc::WriteRegistryValue(const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const LONG status =
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

std::string CVaranoDoc::GetModuleFolder() {
    return GetProgramFolder();
}

void CVaranoDoc::SetToolbarTop(int top) {
    m_toolbarTop = top;
    WriteRegistryValue("IS_TOOLBAR_TOP", top == 1 ? "0" : "1");
}
