#include "process_setup.h"
#include "shell_windows.h"

#include <camera/camera_sources.h>
#include <platform/media/x_error_handlers.h>

#include <wx/module.h>

#include <filesystem>
#include <system_error>

namespace {

// The camera sources go to the media layer before the application starts, from the program's
// own folder.
class CameraSourcesModule : public wxModule {
public:
    bool OnInit() override {
        std::error_code failed;
        const std::filesystem::path program =
            std::filesystem::read_symlink("/proc/self/exe", failed);
        camera::RegisterCameraSources(failed ? std::string(".") : program.parent_path().string());
        return true;
    }
    void OnExit() override {}

private:
    wxDECLARE_DYNAMIC_CLASS(CameraSourcesModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(CameraSourcesModule, wxModule);

} // namespace

wxIMPLEMENT_APP_NO_MAIN(CVaranoApp);

int main(int argc, char** argv) {
    media::KeepXErrorHandlersToTheirThreads();
    PrepareProcess(EndProgramOnRequest);
    return wxEntry(argc, argv);
}
