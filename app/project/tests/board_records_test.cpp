// The board records' bytes, the tool choice and the tool bars' small rules.
#include <project/board_records.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BoardRecordsTest, RecordsHaveTheLibrarysByteLayout) {
    struct Case {
        const char* what;
        board::Record record;
        Bytes bytes;
    };
    const Case cases[] = {
        {"pointer", board::MakeToolInfo(0, 100), {6, 0, 0, 0, 100, 0}},
        {"pen", board::MakeToolInfo(200, 500, 1), {8, 0, 200, 0, 0xF4, 1, 1, 0}},
        {"marker", board::MakeToolInfo(300, 500, 2), {8, 0, 44, 1, 0xF4, 1, 2, 0}},
        {"eraser", board::MakeEraserTool(15), {8, 0, 100, 0, 0, 0, 15, 0}},
        // Byte 7: kind | 0x18, and 0x20 for the filled kind 4.
        {"ellipse", board::MakeShapeTool(1), {8, 0, 0x90, 1, 0, 0, 1, 0x19}},
        {"line", board::MakeShapeTool(2), {8, 0, 0x90, 1, 0, 0, 1, 0x1A}},
        {"triangle", board::MakeShapeTool(3), {8, 0, 0x90, 1, 0, 0, 1, 0x1B}},
        {"diamond", board::MakeShapeTool(4), {8, 0, 0x90, 1, 0, 0, 1, 0x3C}},
        {"opaque line",
         board::MakeLineInfo(5, board::LineColour(RGB(0x12, 0x34, 0x56), 0xFF)),
         {12, 0, 0, 0, 5, 0, 0, 0, 0x56, 0x34, 0x12, 0xFF}},
        {"marker line",
         board::MakeLineInfo(15, board::LineColour(RGB(255, 0, 0), 0x5F)),
         {12, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0xFF, 0x5F}},
        {"surface", board::MakeSurfaceInfo(0x00FFFFFF), {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.record.Bytes(), c.bytes) << c.what;
    EXPECT_EQ(board::MakeEnvironmentInfo(0, 0xFFFFFFFF).Bytes().size(), 0u)
        << "the environment record has no size field";
    EXPECT_EQ(board::MakeEnvironmentInfo(0, 0xFFFFFFFF).DWord(4), 0xFFFFFFFFu);
}

TEST(BoardRecordsTest, ValidationRefusesWrongSizesAndTypes) {
    struct Case {
        const char* what;
        bool (*check)(const Bytes&);
        Bytes bytes;
        bool ok;
    };
    const Case cases[] = {
        {"pointer", board::IsValidToolInfo, {6, 0, 0, 0, 100, 0}, true},
        {"pointer sized 8", board::IsValidToolInfo, {8, 0, 0, 0, 100, 0, 0, 0}, false},
        {"pen", board::IsValidToolInfo, board::MakeToolInfo(200, 500, 1).Bytes(), true},
        {"pen sized 6", board::IsValidToolInfo, {6, 0, 200, 0, 0xF4, 1}, false},
        {"brush", board::IsValidToolInfo, Bytes{14, 0, 0x5E, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         true},
        {"unknown tool", board::IsValidToolInfo, {8, 0, 201, 0, 0, 0, 0, 0}, false},
        {"size field says more than given", board::IsValidToolInfo, {8, 0, 200, 0, 0, 0}, false},
        {"empty", board::IsValidToolInfo, {}, false},
        {"line", board::IsValidLineInfo, board::MakeLineInfo(5, 0).Bytes(), true},
        {"line of type 1", board::IsValidLineInfo, {12, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}, false},
        {"line reserved set", board::IsValidLineInfo, board::MakeLineInfo(5, 0, 1).Bytes(), false},
        {"line sized 8", board::IsValidLineInfo, {8, 0, 0, 0, 5, 0, 0, 0}, false},
        {"surface", board::IsValidSurfaceInfo, board::MakeSurfaceInfo(0).Bytes(), true},
        {"surface of type 2", board::IsValidSurfaceInfo, {8, 0, 2, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.check(c.bytes), c.ok) << c.what;
}

TEST(BoardRecordsTest, WidthBelongsToTheSelectedDrawingMode) {
    board::BoardState state;
    EXPECT_EQ(state.CurrentWidth(), -1) << "mode 1 has no width";
    state.SetCurrentWidth(9);
    const int initial[] = {5, 15, 15, 15};
    for (int mode = 2; mode <= 5; ++mode) {
        state.selectedMode = mode;
        EXPECT_EQ(state.CurrentWidth(), initial[mode - 2]) << mode;
    }
    state.selectedMode = 3;
    state.SetCurrentWidth(7);
    state.selectedMode = 2;
    EXPECT_EQ(state.CurrentWidth(), 5);
    state.selectedMode = 3;
    EXPECT_EQ(state.CurrentWidth(), 7);

    state.Apply(4);
    EXPECT_EQ(state.appliedMode, 4);
    EXPECT_EQ(state.lastDrawingMode, 4);
    state.Apply(1);
    EXPECT_EQ(state.appliedMode, 1);
    EXPECT_EQ(state.lastDrawingMode, 4) << "mode 1 is no drawing mode";
}

TEST(BoardRecordsTest, PaletteHitsSwatchesOnlyInsideThem) {
    const COLORREF current = RGB(1, 2, 3);
    struct Case {
        int x, y;
        COLORREF expected;
    };
    const Case cases[] = {
        {30, 9, RGB(0, 0, 0)},        // first swatch, top edge of row 1
        {42, 21, RGB(0, 0, 0)},       // its right and bottom edges
        {46, 15, RGB(128, 128, 128)}, // second swatch
        {238, 15, RGB(128, 64, 0)},   // last swatch of row 1
        {30, 27, RGB(255, 255, 255)}, // row 2
        {250, 39, RGB(255, 128, 64)}, // last swatch of row 2, right edge
        {43, 15, current},            // the gap after the first swatch
        {45, 15, current},            //
        {29, 15, current},            // left of the palette
        {255, 15, current},           // right of it
        {35, 8, current},             // above row 1
        {35, 22, current},            // between the rows
        {35, 26, current},            //
        {35, 40, current},            // below row 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(board::PickPaletteColour(c.x, c.y, current), c.expected) << c.x << "," << c.y;
}

TEST(BoardRecordsTest, WidthStepsStayInOneToTwenty) {
    EXPECT_EQ(board::StepWidth(1, -1), 1);
    EXPECT_EQ(board::StepWidth(2, -1), 1);
    EXPECT_EQ(board::StepWidth(20, 1), 20);
    EXPECT_EQ(board::StepWidth(19, 1), 20);
    EXPECT_EQ(board::StepWidth(5, 1), 6);
}

} // namespace
