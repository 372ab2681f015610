// How long the record dialog keeps the teacher waiting: from the moment it is asked for to the
// moment its Record button starts a film (the button on and the graph running), and from a click
// on the other size to the same point. It is asked for as the main view asks for it: the live
// picture runs (at the program's first resolution), is stopped, and the dialog's own graph takes
// the camera. The camera is the driver's simulated camera, loaded from its module as the program
// loads it, under a virtual X server of the bench's own. Prints the median and the largest of each
// over several rounds, in milliseconds, beside the one second the teacher is promised, and the
// camera's first start (its sensor probed, once a program run), which the program has behind it
// when the teacher asks for the dialog.
#include <camera/camera_sources.h>
#include <camera/camera_wnd.h>
#include <camera/movie_dialog.h>

#include <platform/com.h>
#include <platform/ui/resources.h>

#include "wx_test_support.h"
#include "xvfb_display.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s median %7.1f ms   largest %7.1f ms   (%zu rounds, promise 1000 ms)\n", what,
                ms[ms.size() / 2], ms.back(), ms.size());
}

// Pumps the toolkit until Record starts a film; false after a minute.
bool UntilReady(CMovieRecDlg& dialog) {
    return test_support::PumpUntil([&] { return dialog.IsRecordReady(); }, 60);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    namespace fs = std::filesystem;
    char folder[] = "/tmp/qk318-bench-record-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("QK318_REGISTRY_DIR", (std::string(folder) + "/registry").c_str(), 1);
    setenv("QK318_SIMULATED_CAMERA", QK_PAGE_PICTURE, 1);
    setenv("QK318_AUDIO_SINK", "fakesink", 1);
    test_support::XvfbDisplay display;
    if (!display.Ok()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit())
        return 1;
    std::string error;
    if (!ui::LoadResourceLibrary(QK_RC_DIR, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    camera::RegisterCameraSources(QK_DRIVER_DIR);

    std::vector<double> open, shownToReady, sizes;
    int failures = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        auto* main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(128, 128), wxSize(1024, 768));
        auto* live = new CCameraWnd(main);
        main->Show();
        test_support::PumpEvents();
        const Clock::time_point first = Clock::now();
        if (live->StartCamera(1) != 0) {
            std::fprintf(stderr, "the live picture does not run\n");
            return 1;
        }
        std::printf("%-36s %7.1f ms\n", "camera's first start (live picture)", MsSince(first));
        for (int round = 0; round < rounds; ++round) {
            if (round > 0)
                live->StartCamera(1);
            test_support::PumpEvents();
            const Clock::time_point asked = Clock::now();
            live->StopPreview();
            auto* dialog = new CMovieRecDlg(main);
            dialog->Show();
            test_support::PumpUntil([&] { return dialog->IsShownOnScreen(); }, 60);
            const Clock::time_point shown = Clock::now();
            if (!UntilReady(*dialog)) {
                ++failures;
            } else {
                open.push_back(MsSince(asked));
                shownToReady.push_back(MsSince(shown));
                for (int choice : {CMovieRecDlg::IDC_SIZE_QVGA, CMovieRecDlg::IDC_SIZE_VGA}) {
                    const Clock::time_point clicked = Clock::now();
                    dialog->OnCommand(UINT(choice));
                    if (UntilReady(*dialog))
                        sizes.push_back(MsSince(clicked));
                    else
                        ++failures;
                }
            }
            dialog->OnCommand(CMovieRecDlg::IDC_CLOSE);
            dialog->Destroy();
            test_support::PumpEvents();
        }
        main->Destroy();
        test_support::PumpEvents();
    }
    if (!open.empty()) {
        Report("asked for -> Record ready", open);
        Report("dialog on the screen -> Record ready", shownToReady);
    }
    if (!sizes.empty())
        Report("size chosen -> Record ready", sizes);
    if (failures != 0)
        std::printf("%d rounds never got ready\n", failures);
    wxTheApp->OnExit();
    wxEntryCleanup();
    CoUninitialize();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return failures == 0 ? 0 : 1;
}
