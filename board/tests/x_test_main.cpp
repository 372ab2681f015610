// Entry of the board's desktop tests: one virtual X server of the program's own, started before
// any test, with the screen the tests expect. The library opens its connection to it on first use.
#include "xvfb_display.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Kept to the end of the process; the server goes with the program.
    static auto* server = new test_support::XvfbDisplay("1600x900x24");
    if (!server->Ok()) {
        fprintf(stderr, "no virtual X server\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
