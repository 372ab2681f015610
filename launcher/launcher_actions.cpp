#include "launcher_actions.h"

#include "launcher_ids.h"
#include "launcher_resources.h"

#include <platform/registry.h>
#include <platform/ui/file_operation.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/shell.h>

#include <algorithm>
#include <vector>

namespace launcher {

const char kPdfReaderAddress[] = "https://get.adobe.com/reader/";

namespace {

void show_message(UINT id) {
    ui::ShowMessageBox({id, LoadString(id), MB_OK});
}

} // namespace

std::string LauncherFolder() {
    return ui::ProgramFolder();
}

std::string SetupPath(const std::string& folder) {
    return folder + "/Setup.exe";
}

std::string ManualPath(const std::string& folder) {
    return folder + "/Doc/Pellafin_Manual.pdf";
}

std::string SampleSource(const std::string& folder) {
    return folder + "/Sample";
}

std::string ReadInstallPath() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORVANTEK\\QK318", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return {};
    // The value's size first, so that a long folder is read whole.
    DWORD type = 0, size = 0;
    std::string value;
    if (RegQueryValueExA(key, "InstallPath", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::vector<BYTE> data(size + 1, 0);
        if (RegQueryValueExA(key, "InstallPath", nullptr, &type, data.data(), &size) ==
            ERROR_SUCCESS)
            value.assign(reinterpret_cast<const char*>(data.data()),
                         std::find(data.begin(), data.begin() + size, BYTE(0)) - data.begin());
    }
    RegCloseKey(key);
    return value;
}

std::string SampleTarget(const std::string& install_path) {
    std::string folder = install_path;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // Exactly one separator between the folder and what follows, however it was stored.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        folder.clear();
    return folder + "/Project/Sample";
}

bool RunShellCommand(UINT command, const std::string& folder) {
    switch (command) {
    case IDC_INSTALL:
        ui::ShellOpen(SetupPath(folder));
        return true;
    case IDC_MANUAL:
        ui::ShellOpen(ManualPath(folder));
        return true;
    case IDC_PDF_READER:
        ui::ShellOpen(kPdfReaderAddress);
        return true;
    default:
        return false;
    }
}

UINT InstallSamples(const std::string& folder) {
    const std::string install_path = ReadInstallPath();
    if (install_path.empty()) {
        show_message(IDS_INSTALL_FIRST);
        return IDS_INSTALL_FIRST;
    }
    std::string error;
    const ui::FileOperationResult result =
        ui::CopyTree(SampleSource(folder), SampleTarget(install_path), &error);
    if (result == ui::FileOperationResult::Done) {
        show_message(IDS_SAMPLES_CREATED);
        return IDS_SAMPLES_CREATED;
    }
    // A copy that failed took itself back like a cancelled one: the user learns why, and that
    // nothing was created.
    if (result == ui::FileOperationResult::Failed)
        ui::MessageBox(error);
    show_message(IDS_SAMPLES_CANCELED);
    return IDS_SAMPLES_CANCELED;
}

} // namespace launcher
