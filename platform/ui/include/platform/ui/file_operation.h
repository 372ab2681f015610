// Copying a folder's tree as the desktop's file operations do: existing files are overwritten
// without asking, a progress window with a Cancel button is shown, and a cancelled or failed copy
// takes back everything it did, so the target is left as it was.
#pragma once

#include <platform/ui/win_ui.h>

#include <cstddef>
#include <string>

namespace ui {

// What a running file operation reports; Step returning false cancels it.
class PLATFORM_UI_API FileOperationProgress {
public:
    virtual ~FileOperationProgress() = default;
    // Before the first file: how many files there are to copy.
    virtual void Begin(size_t total) = 0;
    // After each copied file.
    virtual bool Step(size_t done, size_t total) = 0;
    // After the last file, or after a cancel.
    virtual void End() = 0;
};

// Installs the progress that file operations report to (not owned); null puts the progress
// window back.
PLATFORM_UI_API void SetFileOperationProgress(FileOperationProgress* progress);

// Test hook: cancels every file operation once `files` files are copied, as the user's Cancel
// would. Installs itself while it lives.
class PLATFORM_UI_API FileOperationCanceller : public FileOperationProgress {
public:
    explicit FileOperationCanceller(size_t files);
    ~FileOperationCanceller() override;
    FileOperationCanceller(const FileOperationCanceller&) = delete;
    FileOperationCanceller& operator=(const FileOperationCanceller&) = delete;

    void Begin(size_t total) override { _total = total; }
    bool Step(size_t done, size_t) override { return done < _files; }
    void End() override {}
    // The file count the last operation announced.
    size_t Total() const { return _total; }

private:
    size_t _files;
    size_t _total = 0;
};

enum class FileOperationResult {
    Done,    // everything was copied
    Aborted, // cancelled; the target is as it was
    Failed   // a file could not be read or written; the target is as it was
};

// Copies everything inside the folder `source` into the folder `target`, which is made (with its
// missing parents) when needed; either may be native or stored (native_path.h). `error` receives
// the reason of a failure.
PLATFORM_UI_API FileOperationResult CopyTree(const std::string& source, const std::string& target,
                                             std::string* error = nullptr);

} // namespace ui
