#include "system_info_dialog.h"

#include "tarvex_pages.h"

#include <camera_pages/window_translation.h>

#include <platform/profile.h>
#include <platform/ui/dialog_keys.h>
#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

namespace tarvex {

namespace {

constexpr int kCpu = 1051, kSpeed = 1052, kNumber = 1054, kOs = 1055, kTotal = 1056,
              kAvailable = 1057;
const char* kSpeedLabel = "Speed:     ";

void fill(wxDialog* dialog, int id, const std::string& text) {
    if (auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id)))
        field->ChangeValue(wxString::FromUTF8(text));
}

std::string without_leading_blanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

} // namespace

SystemInfoDialog::SystemInfoDialog(wxWindow* parent, const CpuidFunction& cpuid, SpeedProbe probe)
    : speed_(std::make_shared<std::string>("0")) {
    const PageLayout& layout = SystemInfoLayout();
    dialog_ = new wxDialog(parent, wxID_ANY, "System Info", wxDefaultPosition,
                           wxSize(layout.width, layout.height));
    CreatePageControls(dialog_, layout);
    dialog_->SetAffirmativeId(1);
    dialog_->SetEscapeId(1);
    // Its one button is pressed by Return and by Escape, wherever the focus is.
    ui::AnswerDialogKeys(dialog_, {1, 1});

    PageTextTranslator translator;
    translator.set_file(TarvexLanguageFile(kModelString));
    TranslateWindow(translator, dialog_, TarvexSection("SYSINFODIALOG"));

    const CpuIdentity cpu = CpuIdentity::Read(cpuid);
    const MemoryStatus memory = ReadMemoryStatus();
    fill(dialog_, kCpu, "Cpu:     " + without_leading_blanks(cpu.name()));
    fill(dialog_, kSpeed, kSpeedLabel);
    fill(dialog_, kNumber, "Number:    " + ProcessorCountText());
    fill(dialog_, kOs, "OS:    " + OperatingSystemText());
    fill(dialog_, kTotal, "Total:    " + MemoryText(memory.total));
    fill(dialog_, kAvailable, "Available:    " + MemoryText(memory.available));

    ui::BindMessage(dialog_, WM_SPEED_MEASURED, [this](WPARAM, LPARAM) {
        Finish();
        return LRESULT(0);
    });
    // Counting takes a second or more: the dialog stays live meanwhile.
    const HWND window = ui::HandleOf(dialog_);
    worker_ = std::thread([cpu, probe = std::move(probe), speed = speed_, window] {
        *speed = SpeedText(cpu, probe);
        ui::PostMessage(window, WM_SPEED_MEASURED);
    });
}

SystemInfoDialog::~SystemInfoDialog() {
    if (worker_.joinable())
        worker_.join();
    if (dialog_)
        dialog_->Destroy();
}

void SystemInfoDialog::Finish() {
    if (!worker_.joinable())
        return;
    worker_.join();
    fill(dialog_, kSpeed, kSpeedLabel + *speed_);
}

int SystemInfoDialog::ShowModal() {
    return dialog_->ShowModal();
}

void ShowSystemInfo(wxWindow* parent) {
    SystemInfoDialog info(parent);
    info.ShowModal();
}

} // namespace tarvex
