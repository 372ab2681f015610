// The System Info dialog: processor, speed, processor count, operating system and memory. The
// speed is measured on a worker thread, so the dialog keeps answering while it counts.
#pragma once

#include <camera_pages/system_info.h>

#include <platform/ui/win_ui.h>

#include <memory>
#include <string>
#include <thread>

class wxDialog;
class wxWindow;

namespace tarvex {

// Posted by the measuring thread to the dialog when the speed text is ready.
inline constexpr UINT WM_SPEED_MEASURED = WM_USER + 200;

class SystemInfoDialog {
public:
    SystemInfoDialog(wxWindow* parent, const CpuidFunction& cpuid = HardwareCpuid,
                     SpeedProbe probe = HardwareSpeedProbe());
    // Waits for a measurement still running, then the dialog goes.
    ~SystemInfoDialog();
    SystemInfoDialog(const SystemInfoDialog&) = delete;
    SystemInfoDialog& operator=(const SystemInfoDialog&) = delete;

    wxDialog* dialog() const { return dialog_; }
    bool measuring() const { return worker_.joinable(); }
    int ShowModal();

private:
    void Finish();

    wxDialog* dialog_ = nullptr;
    std::shared_ptr<std::string> speed_;
    std::thread worker_;
};

} // namespace tarvex
