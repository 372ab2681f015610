#include "project/new_content_dlg.h"

#include "project/file_ops.h"
#include "project/path_helpers.h"

#include <platform/ui/message_box.h>

#include <utility>

namespace {

std::string trim_spaces(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

CNewContentDlg::CNewContentDlg(std::string installPath) : m_installPath(std::move(installPath)) {}

void CNewContentDlg::OnInitDialog() {
    m_folder = m_installPath + "\\" + "Project\\";
}

void CNewContentDlg::OnChangeName(const std::string& nameText, const std::string& folderText) {
    m_name = nameText;
    m_folder = folderText;
    m_path = ComposeProjectFilePath(m_folder, m_name);
}

void CNewContentDlg::OnFolderPicked(const std::string& folder) {
    m_folder = folder;
    m_path = ComposeProjectFilePath(m_folder, m_name);
}

BOOL CNewContentDlg::OnOK(const std::string& nameText) {
    m_name = trim_spaces(nameText);
    // Refused here, where the name can be typed again, with the reason it was refused for.
    if (const unsigned refusal = ProjectNameRefusal(m_name)) {
        m_path.clear();
        ui::MessageBox(refusal, MB_OK);
        return FALSE;
    }
    m_path = ComposeProjectFilePath(m_folder, m_name);
    if (FileOps::Exists(m_path)) {
        ui::MessageBox(3066, MB_OK);
        return FALSE;
    }
    return TRUE;
}

std::string CNewContentDlg::ComposeProjectFilePath(const std::string& folder,
                                                   const std::string& name) {
    if (name.empty())
        return std::string();
    const bool ends_in_separator = !folder.empty() && folder.back() == '\\';
    return folder + (ends_in_separator ? "" : "\\") + name + "\\" + name + ".nvp";
}
