#include <platform/ui/file_operation.h>
#include <platform/ui/native_path.h>

#include <wx/app.h>
#include <wx/progdlg.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace ui {
namespace {

FileOperationProgress* installed = nullptr;

// The shell's simple progress: a bar and Cancel, no file names.
class ProgressWindow : public FileOperationProgress {
public:
    void Begin(size_t total) override {
        if (wxTheApp == nullptr)
            return;
        _dialog = std::make_unique<wxProgressDialog>(
            "Copying...", " ", int(total > 0 ? total : 1), nullptr,
            wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH);
    }
    bool Step(size_t done, size_t) override {
        return _dialog == nullptr || _dialog->Update(int(done));
    }
    void End() override { _dialog.reset(); }

private:
    std::unique_ptr<wxProgressDialog> _dialog;
};

// Links are copied as links, never followed into.
bool is_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    return !entry.is_symlink(ec) && entry.is_directory(ec);
}

FileOperationProgress& progress() {
    static ProgressWindow window;
    return installed != nullptr ? *installed : window;
}

// What one copy changed, so that a cancelled or failed copy can be taken back in reverse.
class Journal {
public:
    void Created(const fs::path& path) { _steps.push_back({path, {}}); }
    void Replaced(const fs::path& path, const fs::path& backup) {
        _steps.push_back({path, backup});
    }

    void Undo() {
        std::error_code ignored;
        for (auto step = _steps.rbegin(); step != _steps.rend(); ++step) {
            if (step->backup.empty()) {
                // Folders we made are removed only when empty: never what someone else put there.
                fs::remove(step->path, ignored);
            } else {
                fs::rename(step->backup, step->path, ignored);
            }
        }
        _steps.clear();
    }

    void Commit() {
        std::error_code ignored;
        for (const Step& step : _steps)
            if (!step.backup.empty())
                fs::remove(step.backup, ignored);
        _steps.clear();
    }

private:
    struct Step {
        fs::path path;
        fs::path backup; // empty: `path` was created
    };
    std::vector<Step> _steps;
};

// A free name beside `path` for the file being replaced, so putting it back is one rename.
fs::path backup_name(const fs::path& path) {
    for (int n = 0;; ++n) {
        fs::path candidate = path.parent_path() /
                             ("." + path.filename().string() + ".~replaced" + std::to_string(n));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

bool make_folders(const fs::path& folder, Journal& journal, std::error_code& ec) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        if (!fs::create_directory(*p, ec))
            return false;
        journal.Created(*p);
    }
    if (!fs::is_directory(folder, ec)) {
        if (!ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

} // namespace

void SetFileOperationProgress(FileOperationProgress* progress) {
    installed = progress;
}

FileOperationCanceller::FileOperationCanceller(size_t files) : _files(files) {
    SetFileOperationProgress(this);
}

FileOperationCanceller::~FileOperationCanceller() {
    SetFileOperationProgress(nullptr);
}

FileOperationResult CopyTree(const std::string& source, const std::string& target,
                             std::string* error) {
    auto fail = [&](const std::string& what, const std::error_code& ec) {
        if (error != nullptr)
            *error = what + (ec ? ": " + ec.message() : std::string());
        return FileOperationResult::Failed;
    };
    std::error_code ec;
    const fs::path from(NativePath(source)), to(NativePath(target));
    if (!fs::is_directory(from, ec))
        return fail("Cannot find the folder " + source, ec);

    // The whole list first, so the progress knows its end and a folder copied into itself is not
    // walked again.
    std::vector<fs::directory_entry> entries;
    size_t files = 0;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
        if (!is_folder(*it))
            ++files;
    }
    if (ec)
        return fail("Cannot read the folder " + source, ec);

    Journal journal;
    FileOperationProgress& report = progress();
    report.Begin(files);
    FileOperationResult result = FileOperationResult::Done;
    std::string failure;
    auto stop = [&](FileOperationResult why, const std::string& what) {
        result = why;
        failure = what;
    };
    if (!make_folders(to, journal, ec))
        stop(FileOperationResult::Failed,
             "Cannot create the folder " + target + ": " + ec.message());
    size_t done = 0;
    for (const fs::directory_entry& entry : entries) {
        if (result != FileOperationResult::Done)
            break;
        const fs::path dest = to / fs::relative(entry.path(), from, ec);
        if (ec) {
            stop(FileOperationResult::Failed, entry.path().string() + ": " + ec.message());
            break;
        }
        const fs::file_status dest_status = fs::symlink_status(dest, ec);
        if (is_folder(entry)) {
            if (fs::is_directory(dest_status))
                continue;
            if (!fs::exists(dest_status) && fs::create_directory(dest, ec)) {
                journal.Created(dest);
                continue;
            }
            stop(FileOperationResult::Failed,
                 "Cannot create the folder " + dest.string() +
                     (ec ? ": " + ec.message() : std::string(": a file has its name")));
            break;
        }
        if (fs::is_directory(dest_status)) {
            stop(FileOperationResult::Failed,
                 "Cannot replace the folder " + dest.string() + " with a file");
            break;
        }
        if (fs::exists(dest_status)) {
            const fs::path backup = backup_name(dest);
            fs::rename(dest, backup, ec);
            if (ec) {
                stop(FileOperationResult::Failed,
                     "Cannot replace " + dest.string() + ": " + ec.message());
                break;
            }
            journal.Replaced(dest, backup);
        }
        // Journalled before it is written, so that a half-written file goes too.
        journal.Created(dest);
        if (entry.is_symlink(ec))
            fs::copy_symlink(entry.path(), dest, ec);
        else
            fs::copy_file(entry.path(), dest, ec);
        if (ec) {
            stop(FileOperationResult::Failed,
                 "Cannot copy " + entry.path().string() + ": " + ec.message());
            break;
        }
        if (!report.Step(++done, files))
            stop(FileOperationResult::Aborted, {});
    }
    report.End();
    if (result == FileOperationResult::Done) {
        journal.Commit();
    } else {
        journal.Undo();
        if (error != nullptr)
            *error = failure;
    }
    return result;
}

} // namespace ui
