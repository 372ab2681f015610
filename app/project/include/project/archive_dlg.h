// Project archives: a whole project folder packed into one ".nxp" file and unpacked again. The
// packing is done by the script module `archiveMgr` (archiveMgr.py beside the program) in an
// embedded interpreter; the program hands it the two paths and a progress callback and shows a
// progress dialog while the job runs.
#pragma once

#include <platform/ui/win_ui.h>

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxGauge;
class wxStaticText;
class CVaranoDoc;
struct _object;
using PyObjectPtr = _object*;

// One interpreter with the script module and the native "progressProc" module, for one dialog.
class ArchiveScriptHost {
public:
    ArchiveScriptHost();
    ~ArchiveScriptHost();
    ArchiveScriptHost(const ArchiveScriptHost&) = delete;
    ArchiveScriptHost& operator=(const ArchiveScriptHost&) = delete;

    // TRUE only when the script's function returned a boolean.
    BOOL Add(const std::string& folder, const std::string& archive);
    BOOL Extract(const std::string& archive, const std::string& folder);

    bool HasModule() const { return _module != nullptr; }

private:
    BOOL Call(PyObjectPtr function, const std::string& source, const std::string& target);

    PyObjectPtr _module = nullptr;
    PyObjectPtr _add = nullptr;
    PyObjectPtr _extract = nullptr;
    PyObjectPtr _progress = nullptr;
};

class CArchiveProgressDlg : public wxDialog {
public:
    enum : UINT { IDC_PROGRESS = 1000, IDC_TEXT = 1001 };
    enum JobKind { kExport = 0, kImport = 1 };

    explicit CArchiveProgressDlg(wxWindow* parent);
    ~CArchiveProgressDlg() override;

    void SetSourcePath(const std::string& path) { _source = path; }
    void SetTargetPath(const std::string& path) { _target = path; }
    void SetJobKind(int kind) { _kind = kind; }
    int GetJobKind() const { return _kind; }

    // Caption and text by kind, the timer that starts the job.
    void Initialise();
    // Runs the job at once; the dialog's result is wxID_OK or wxID_CANCEL.
    bool RunJob();
    // The script's progress.
    void SetProgress(long maximum, long position);
    wxGauge* GetGauge() const { return _gauge; }
    const wxStaticText* GetText() const { return _text; }

private:
    void OnTimer();

    std::string _source;
    std::string _target;
    int _kind = kExport;
    wxGauge* _gauge = nullptr;
    wxStaticText* _text = nullptr;
    ArchiveScriptHost _host;
};

// The dialog the progress callback reaches; the dialog sets itself while it runs.
void SetProgressDialog(CArchiveProgressDlg* dialog);

// The main view's two commands around the dialog. Paths in stored form.
namespace ProjectArchive {

// Packs the open project into `pickedFolder`\<project name>.nxp (numbered when that exists) and
// tells the user the outcome (3056 or 3057). Without an open project it says so (3067) and writes
// nothing. TRUE on success.
BOOL Export(wxWindow* parent, const CVaranoDoc& doc, const std::string& pickedFolder);

// Asks for another project name, saying why (the text's number: 3061 when a project of that
// name exists, else ProjectNameRefusal's); `name` holds the refused name and takes the new one.
// FALSE when the user gives up.
using AskName = std::function<bool(std::string& name, UINT reason)>;
// Unpacks the archive into <install folder>\Project\<archive title>, renames the project file
// and database when another name had to be chosen, moves the project's links to the new folder,
// and tells the user the outcome (3070, 3058, 3059). Every name, the archive's and each one
// typed, is checked as New Project checks it, so nothing is written outside a new folder of its
// own in Project. An archive that holds no project fails as a broken one does. The path of the
// unpacked project file on success, empty otherwise.
std::string Import(wxWindow* parent, const std::string& archivePath,
                   const std::string& installFolder, const AskName& askName);

// Moves the project's pictures and file links that lie in its Data, Sound or Image folder to the
// same folders under `folder` (an unpacked project keeps the paths of the machine it was packed
// on); web addresses, folders and files outside the project stay as they are.
void RelinkProjectFiles(const std::string& projectFile, const std::string& folder);

} // namespace ProjectArchive
