// The new-project dialog's rules, kept apart from its window: the name and parent folder the
// user gives and the project file path made from them. The window forwards its edits and
// buttons here and closes with IDOK when OnOK says so.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstddef>
#include <string>

class CNewContentDlg {
public:
    static constexpr UINT IDD = 103;
    static constexpr UINT IDC_NAME_EDIT = 11107;
    static constexpr UINT IDC_FOLDER_EDIT = 11108;
    static constexpr UINT IDC_BROWSE = 11109;
    // Characters the name edit takes.
    static constexpr size_t kNameLimit = 50;

    // installPath: the installation folder in stored form, without a final backslash.
    explicit CNewContentDlg(std::string installPath);

    // The folder edit starts at the installation folder's "Project" folder.
    void OnInitDialog();
    // The name edit changed; both edits' texts.
    void OnChangeName(const std::string& nameText, const std::string& folderText);
    // A folder was picked with the browse button (stored form).
    void OnFolderPicked(const std::string& folder);
    // The OK button with the name edit's text. TRUE: the dialog closes with IDOK. FALSE: a box
    // said why the name was refused (no project may be named so, or 3066: the project file
    // exists), and the dialog stays open for another name.
    BOOL OnOK(const std::string& nameText);

    const std::string& GetProjectName() const { return m_name; }
    // The parent folder, as the folder edit shows it.
    const std::string& GetFolder() const { return m_folder; }
    const std::string& GetProjectFilePath() const { return m_path; }

    // The project file of project name in its own folder inside folder; empty without a name.
    static std::string ComposeProjectFilePath(const std::string& folder, const std::string& name);

private:
    std::string m_installPath;
    std::string m_name;
    std::string m_folder;
    std::string m_path;
};
