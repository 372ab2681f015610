// Where a tip stands for the pointer, inside the window it explains.
#include <platform/ui/tool_tip.h>

#include <gtest/gtest.h>

namespace {

TEST(ToolTipPlace, StandsByThePointerAndInsideTheWindow) {
    // A window at 100, 50 of 800 x 600: its last column is 899, its last row 649.
    const wxRect area(100, 50, 800, 600);
    const int below = 20;
    const struct {
        const char* where;
        wxPoint pointer;
        wxSize size;
        wxPoint placed;
    } table[] = {
        // Near the window's left edge the tip starts at the pointer, not half its width before.
        {"left part", {120, 200}, {300, 30}, {120, 220}},
        {"right edge", {800, 200}, {300, 30}, {600, 220}},
        {"bottom edge", {300, 640}, {300, 30}, {300, 608}},
        {"bottom right corner", {890, 640}, {300, 30}, {600, 608}},
        // Larger than the window: its left and top edges show.
        {"wider than the window", {500, 200}, {900, 30}, {100, 220}},
        {"taller than the window", {300, 60}, {300, 700}, {300, 50}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.where);
        EXPECT_EQ(row.placed, ui::PlaceToolTip(row.pointer, row.size, area, below));
    }
}

} // namespace
