// Project archives through the embedded script interpreter.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <project/archive_dlg.h>

#include <project/file_ops.h>
#include <project/path_helpers.h>
#include <project/project_xml.h>
#include <project/varano_doc.h>

#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <climits>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

CArchiveProgressDlg* g_progressDialog = nullptr;

constexpr UINT kCaptionExport = 2071, kCaptionImport = 2070;
constexpr UINT kTextExport = 2147, kTextImport = 2148;
constexpr UINT_PTR kStartTimer = 0;

// The script's progress: (maximum, position) as two integers; 0 for anything else.
PyObject* ProgressProc(PyObject*, PyObject* args) {
    int maximum = 0, position = 0;
    if (!PyArg_ParseTuple(args, "ii", &maximum, &position)) {
        PyErr_Clear();
        return PyLong_FromLong(0);
    }
    if (g_progressDialog)
        g_progressDialog->SetProgress(maximum, position);
    return PyLong_FromLong(1);
}

PyMethodDef g_progressMethods[] = {
    {"progressProc", ProgressProc, METH_VARARGS, "Progress Control"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_progressModule = {
    PyModuleDef_HEAD_INIT,
    "progressProc",
    nullptr,
    -1,
    g_progressMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

void SetProgressDialog(CArchiveProgressDlg* dialog) {
    g_progressDialog = dialog;
}

// --- interpreter host -------------------------------------------------------------------------

ArchiveScriptHost::ArchiveScriptHost() {
    // An interpreter of our own that reads no user settings or environment; the script lies
    // beside the program. In the "C" locale, which the toolkit leaves the program in, file names
    // would be ASCII to the interpreter: UTF-8 mode lets names of any language through, whatever
    // the locale. Every start of the interpreter asks for it.
    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
    preconfig.utf8_mode = 1;
    PyStatus status = Py_PreInitialize(&preconfig);
    if (PyStatus_Exception(status))
        return;
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // The program's folder may be shared or read-only: no bytecode is written beside the script.
    config.write_bytecode = 0;
    status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status) || !Py_IsInitialized())
        return;
    if (PyObject* path = PySys_GetObject("path")) { // borrowed
        const std::string folder = FileSystemPath(GetProgramFolder()).string();
        if (PyObject* entry = PyUnicode_DecodeFSDefault(folder.c_str())) {
            PyList_Insert(path, 0, entry);
            Py_DECREF(entry);
        }
    }
    if (PyObject* name = PyUnicode_FromString("archiveMgr")) {
        _module = PyImport_Import(name);
        Py_DECREF(name);
    }
    if (_module) {
        _add = PyObject_GetAttrString(_module, "archiveAdd");
        _extract = PyObject_GetAttrString(_module, "archiveExt");
    }
    PyErr_Clear();
    if (PyObject* progress = PyModule_Create2(&g_progressModule, 1013)) {
        PyObject* dictionary = PyModule_GetDict(progress); // borrowed
        _progress = PyDict_GetItemString(dictionary, "progressProc");
        Py_XINCREF(_progress);
        Py_DECREF(progress);
    }
}

ArchiveScriptHost::~ArchiveScriptHost() {
    if (!Py_IsInitialized())
        return;
    Py_XDECREF(_module);
    Py_XDECREF(_add);
    Py_XDECREF(_extract);
    Py_XDECREF(_progress);
    Py_FinalizeEx();
}

BOOL ArchiveScriptHost::Add(const std::string& folder, const std::string& archive) {
    return Call(_add, folder, archive);
}

BOOL ArchiveScriptHost::Extract(const std::string& archive, const std::string& folder) {
    return Call(_extract, archive, folder);
}

BOOL ArchiveScriptHost::Call(PyObject* function, const std::string& source,
                             const std::string& target) {
    if (function == nullptr || _progress == nullptr)
        return FALSE;
    PyObject* args =
        Py_BuildValue("(NNO)", PyUnicode_DecodeFSDefault(FileSystemPath(source).c_str()),
                      PyUnicode_DecodeFSDefault(FileSystemPath(target).c_str()), _progress);
    if (args == nullptr) {
        PyErr_Clear();
        return FALSE;
    }
    PyObject* result = PyObject_CallObject(function, args);
    Py_DECREF(args);
    // Only True counts: False, None, a number or an exception is a failed job.
    const BOOL ok = result != nullptr && result == Py_True;
    Py_XDECREF(result);
    PyErr_Clear();
    return ok;
}

// --- progress dialog --------------------------------------------------------------------------

CArchiveProgressDlg::CArchiveProgressDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Project archive") {
    const QkRcDialog* layout = ui::FindDialog(136);
    SetClientSize(layout ? wxSize(layout->width, layout->height) : wxSize(360, 96));
    for (uint32_t i = 0; layout && i < layout->control_count; ++i) {
        const QkRcControl& c = layout->controls[i];
        if (c.id == IDC_PROGRESS)
            _gauge =
                new wxGauge(this, int(c.id), 100, wxPoint(c.x, c.y), wxSize(c.width, c.height));
        else if (c.id == IDC_TEXT)
            _text =
                new wxStaticText(this, int(c.id), "", wxPoint(c.x, c.y), wxSize(c.width, c.height));
    }
    if (!_gauge)
        _gauge = new wxGauge(this, int(IDC_PROGRESS), 100, wxPoint(16, 60), wxSize(328, 20));
    if (!_text)
        _text = new wxStaticText(this, int(IDC_TEXT), "", wxPoint(16, 16), wxSize(328, 36));
    ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) {
        if (id == kStartTimer)
            OnTimer();
        return LRESULT(0);
    });
    // Return must not close the dialog while the job is pending.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_RETURN && event.GetKeyCode() != WXK_NUMPAD_ENTER &&
            event.GetKeyCode() != WXK_ESCAPE)
            event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) { event.Veto(); });
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        Initialise();
        event.Skip();
    });
}

CArchiveProgressDlg::~CArchiveProgressDlg() {
    if (g_progressDialog == this)
        SetProgressDialog(nullptr);
}

void CArchiveProgressDlg::Initialise() {
    SetProgressDialog(this);
    const bool exporting = _kind == kExport;
    SetTitle(wxString::FromUTF8(
        ui::LoadString(exporting ? kCaptionExport : kCaptionImport).substr(0, 50)));
    _text->SetLabel(
        wxString::FromUTF8(ui::LoadString(exporting ? kTextExport : kTextImport).substr(0, 256)));
    // The text keeps to the dialog's width, on as many lines as it takes.
    _text->Wrap(GetClientSize().x - 2 * _text->GetPosition().x);
    ui::SetTimer(ui::HandleOf(this), kStartTimer, 1000);
}

void CArchiveProgressDlg::OnTimer() {
    ui::KillTimer(ui::HandleOf(this), kStartTimer);
    const bool ok = RunJob();
    if (IsModal())
        EndModal(ok ? wxID_OK : wxID_CANCEL);
    else
        SetReturnCode(ok ? wxID_OK : wxID_CANCEL);
}

bool CArchiveProgressDlg::RunJob() {
    SetProgressDialog(this);
    wxBusyCursor wait;
    const BOOL ok =
        _kind == kExport ? _host.Add(_source, _target) : _host.Extract(_source, _target);
    SetReturnCode(ok ? wxID_OK : wxID_CANCEL);
    return ok != FALSE;
}

void CArchiveProgressDlg::SetProgress(long maximum, long position) {
    // The whole range, not cut to 16 bits; the bar is repainted at once, and the user's input
    // waits until the job is done.
    _gauge->SetRange(int(std::clamp<long>(maximum, 0, INT_MAX)));
    _gauge->SetValue(int(std::clamp<long>(position, 0, std::max<long>(maximum, 0))));
    _gauge->Update();
}

// --- the view's commands ----------------------------------------------------------------------

namespace ProjectArchive {

namespace {

// A stored path inside a project's Data, Sound or Image folder, moved to the same folder of the
// project at `folder`; any other path as it is.
std::string Reroot(const std::string& path, const std::string& folder) {
    const std::string parent = GetFolderFromPath(path);
    const std::string sub = GetFileNameFromPath(parent);
    if (parent.empty() || (sub != "Data" && sub != "Sound" && sub != "Image"))
        return path;
    return folder + "\\" + sub + "\\" + GetFileNameFromPath(path);
}

constexpr UINT kTakenName = 3061, kNoProjectAtTop = 3096;

std::string TrimSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The project file at the top of the unpacked folder: <title>.nvp, else the first .nvp there;
// empty when none is a project file that can be read.
std::string FindUnpackedProject(const std::string& folder, const std::string& title) {
    std::vector<std::string> candidates{folder + "\\" + title + ".nvp"};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(folder), error))
        if (entry.path().extension() == ".nvp")
            candidates.push_back(FromNativePath(entry.path().string()));
    for (const std::string& candidate : candidates) {
        if (!std::filesystem::is_regular_file(FileSystemPath(candidate), error))
            continue;
        CProjectXml xml;
        if (SUCCEEDED(xml.InitializeControl(candidate)))
            return candidate;
    }
    return {};
}

// Whether a file named *.nvp stands directly in the folder, readable or not.
bool HasProjectFileAtTop(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(folder), error))
        if (entry.path().extension() == ".nvp" && entry.is_regular_file(error))
            return true;
    return false;
}

// The project file names itself and its database by file names in its folder; one written by
// hand may name others ("..\\..\\x.ndb"), and the program would then write there. Such names
// become the project file's own name and the database named after it.
void KeepStoredNamesInside(const std::string& projectFile, const std::string& folder) {
    CProjectXml xml;
    if (FAILED(xml.InitializeControl(projectFile)))
        return;
    const std::string project = xml.GetProjectFilePath(), database = xml.GetDBFilePath();
    const std::string inFolder = folder + "\\", inDatabase = folder + "\\DB\\";
    const auto plain = [](const std::string& path, const std::string& prefix) {
        return path.empty() || (path.compare(0, prefix.size(), prefix) == 0 &&
                                IsAcceptableProjectName(path.substr(prefix.size())));
    };
    if (plain(project, inFolder) && plain(database, inDatabase))
        return;
    xml.SetProjectName(GetFileNameFromPath(projectFile));
    xml.SetDBName(GetFileTitleFromPath(projectFile) + ".ndb");
    xml.Save(projectFile);
}

} // namespace

void RelinkProjectFiles(const std::string& projectFile, const std::string& folder) {
    CProjectXml xml;
    if (FAILED(xml.InitializeControl(projectFile)))
        return;
    bool changed = false;
    auto update = [&changed](const std::string& from, const std::string& to, auto&& set) {
        if (from != to) {
            set(to);
            changed = true;
        }
    };
    for (int page = 0; page < xml.GetFileInfoCount(); ++page)
        for (int image = 0; image < xml.GetContentListCount(page); ++image) {
            const std::string picture = xml.GetImagePath(page, image);
            update(picture, Reroot(picture, folder),
                   [&](const std::string& to) { xml.SetImagePath(page, image, to); });
            for (int item = 0; item < xml.GetLinkItemCount(page, image); ++item) {
                const UINT type = xml.GetIconType(page, image, item);
                if (type == 0 || type == 2 || type == 3)
                    continue;
                const std::string link = xml.GetLinkPath(page, image, item);
                update(link, Reroot(link, folder),
                       [&](const std::string& to) { xml.SetLinkPath(page, image, item, to); });
            }
        }
    if (changed)
        xml.Save(projectFile);
}

BOOL Export(wxWindow* parent, const CVaranoDoc& doc, const std::string& pickedFolder) {
    // The document's folder without a project is no project's: nothing is packed or written.
    if (!doc.IsProjectOpen() || doc.GetProjectFolder().empty()) {
        ui::MessageBox(3067);
        return FALSE;
    }
    const std::string name =
        FileOps::GetUniqueFileName(pickedFolder, doc.GetProjectName() + ".nxp");
    std::string folder = doc.GetProjectFolder();
    CArchiveProgressDlg dialog(parent);
    dialog.SetSourcePath(folder);
    dialog.SetTargetPath(pickedFolder + "\\" + name);
    dialog.SetJobKind(CArchiveProgressDlg::kExport);
    const bool ok = dialog.ShowModal() == wxID_OK;
    ui::MessageBox(ok ? 3056 : 3057);
    return ok ? TRUE : FALSE;
}

std::string Import(wxWindow* parent, const std::string& archivePath,
                   const std::string& installFolder, const AskName& askName) {
    std::error_code error;
    if (archivePath.empty() ||
        !std::filesystem::is_regular_file(FileSystemPath(archivePath), error)) {
        ui::MessageBox(3070);
        return {};
    }
    const std::string title = GetFileTitleFromPath(archivePath);
    const std::string projects = installFolder + "\\Project\\";
    std::filesystem::create_directories(FileSystemPath(projects), error);
    // The archive's own name first, then each name the user gives, until one is a project name
    // and makes a new folder: an existing project is never unpacked over, and a name with a
    // separator or ".." would put the project outside the projects folder.
    std::string name = title;
    for (;;) {
        name = TrimSpaces(name);
        UINT reason = ProjectNameRefusal(name);
        if (reason == 0) {
            error.clear();
            if (std::filesystem::create_directory(FileSystemPath(projects + name), error))
                break;
            if (error && error != std::errc::file_exists) {
                // Not a taken name (no room, no right to write): another name would not help.
                ui::MessageBox(3059);
                return {};
            }
            reason = kTakenName;
        }
        if (!askName || !askName(name, reason))
            return {};
    }
    const std::string target = projects + name;
    CArchiveProgressDlg dialog(parent);
    dialog.SetSourcePath(archivePath);
    dialog.SetTargetPath(target);
    dialog.SetJobKind(CArchiveProgressDlg::kImport);
    // The project file is normally named like the archive; an archive renamed or numbered on
    // export still holds its project under the project's own name. An archive without a readable
    // project file is no project: it fails as a broken archive does.
    std::string project;
    const bool unpacked = dialog.ShowModal() == wxID_OK;
    if (unpacked)
        project = FindUnpackedProject(target, title);
    if (project.empty()) {
        // A folder packed by hand with the folder itself holds its project one level down: the
        // box says where the project file must stand.
        const bool noneAtTop = unpacked && !HasProjectFileAtTop(target);
        FileOps::Delete(target);
        ui::MessageBox(noneAtTop ? kNoProjectAtTop : 3059);
        return {};
    }
    const std::string projectTitle = GetFileTitleFromPath(project);
    if (name != title && projectTitle != name) {
        const std::string renamed = target + "\\" + name + ".nvp";
        FileOps::Move(project, renamed);
        FileOps::Move(target + "\\DB\\" + projectTitle + ".ndb", target + "\\DB\\" + name + ".ndb");
        CProjectXml xml;
        if (SUCCEEDED(xml.InitializeControl(renamed))) {
            xml.SetProjectName(name + ".nvp");
            xml.SetDBName(name + ".ndb");
            xml.Save(renamed);
        }
        project = renamed;
    } else {
        KeepStoredNamesInside(project, target);
    }
    RelinkProjectFiles(project, target);
    ui::MessageBox(3058);
    return project;
}

} // namespace ProjectArchive
