// Test program entry for window tests: its own virtual X server, the toolkit started on it, then
// the tests on the main thread, which is the user-interface thread.

#include "wx_test_support.h"
#include "xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    test_support::XvfbDisplay display(std::getenv("QK_TEST_SCREEN") ? std::getenv("QK_TEST_SCREEN")
                                                                    : "1280x1024x24");
    if (!display.Ok()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    if (!wxEntryStart(wx_argc, wx_argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot start the toolkit on %s\n", display.Display().c_str());
        return 1;
    }
    int result;
    {
        // An active loop lets the tests run the toolkit's events without entering a main loop.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
