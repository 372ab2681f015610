// The whiteboard's panel and tool bars, and the board's save box, as the program shows them (on
// a clock of the test's, so that the board appears when the test says).

#include <project/board_dialogs.h>
#include <project/board_toolbars.h>

#include <platform/ui/timers.h>

#include "program_dialogs.h"

#include <functional>
#include <tuple>

namespace {

using program_dialogs::ProgramDialogs;
using test_support::PumpEvents;

// The whiteboard's panel, each of its tool bars over the board, and the board's save box.
TEST_F(ProgramDialogs, WhiteboardPanelAndBarsShowEveryControlWhole) {
    ui::ManualClock clock;
    auto* board = new CBoardBgLayerDlg;
    board->SetViewRect(RECT{0, 0, 400, 300});
    ASSERT_TRUE(board->Create());
    CBoardDlg* panel = board->GetPanel();
    Show(panel);
    Examine(panel, "whiteboard-panel");

    // The pen shows the board (after its timer): the width and colour bars open only then.
    panel->OnButton(1018);
    clock.Advance(100);
    PumpEvents();
    ASSERT_TRUE(board->IsShown());
    const std::tuple<UINT, std::function<wxFrame*()>, const char*> bars[] = {
        {1022, [&] { return panel->GetWidthBar(); }, "whiteboard-width"},
        {1023, [&] { return panel->GetColourBar(); }, "whiteboard-colour"},
        {1020, [&] { return panel->GetShapeBar(); }, "whiteboard-shape"},
        {1024, [&] { return panel->GetBackgroundBar(); }, "whiteboard-background"},
    };
    for (const auto& [button, bar, name] : bars) {
        panel->OnButton(button);
        ASSERT_TRUE(bar()->IsShown()) << name;
        Show(bar());
        Examine(bar(), name);
        panel->EndOpenBar();
        PumpEvents();
    }
    CheckModal([&] { panel->OnButton(1025); }, "whiteboard-save");
    delete board;
    PumpEvents();
    EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{});
}

} // namespace
