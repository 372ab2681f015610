#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/wx_resources.h>

#include <gtest/gtest.h>

#include "../../core/base/tests/temp_dir.h"

#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs first, while nothing is loaded yet: a folder without the library is an error, and so is a
// library that is not a resource library.
TEST(ResourceLibraryLoading, AMissingOrForeignLibraryIsAnError) {
    test_support::TempDir dir("qk318-rc");
    std::string error;
    EXPECT_FALSE(ui::LoadResourceLibrary(dir.path(), &error));
    EXPECT_NE(std::string::npos, error.find("QK318_RcDll.so")) << error;
    EXPECT_FALSE(ui::ResourceLibraryLoaded());
    EXPECT_EQ("", ui::LoadString(2002));
    EXPECT_TRUE(ui::LoadBitmap(130).IsEmpty());

    fs::copy_file(QK_FOREIGN_LIBRARY, dir.file("QK318_RcDll.so"));
    error.clear();
    EXPECT_FALSE(ui::LoadResourceLibrary(dir.path(), &error));
    EXPECT_NE(std::string::npos, error.find("not a resource library")) << error;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }
};

std::vector<UINT> ids(UINT first, UINT last) {
    std::vector<UINT> list;
    for (UINT id = first; id <= last; ++id)
        list.push_back(id);
    return list;
}

TEST_F(Resources, EveryStringOfTheProgramIsThere) {
    const std::vector<UINT> strings = {
        100,  2002, 2004, 2005, 2072, 2080, 2081, 2082, 2085, 2086, 2087, 2088, 2089, 2091, 2092,
        2094, 2102, 2121, 2122, 2123, 2124, 2142, 2144, 2145, 2146, 2149, 2152, 2153, 2157, 2158,
        2160, 3003, 3004, 3013, 3015, 3018, 3022, 3025, 3026, 3027, 3028, 3029, 3030, 3031, 3032,
        3037, 3038, 3053, 3054, 3056, 3057, 3058, 3059, 3060, 3061, 3062, 3064, 3067, 3069, 3070};
    ASSERT_EQ(60u, strings.size());
    for (UINT id : strings)
        EXPECT_FALSE(ui::LoadString(id).empty()) << id;
    EXPECT_EQ("", ui::LoadString(1));

    // A box by number shows the library's text and is recorded by its number.
    ui::MessageBoxRecorder recorder;
    ui::MessageBox(2002, MB_OK | MB_ICONSTOP);
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ(ui::LoadString(2002), recorder.Boxes()[0].text);
    EXPECT_EQ((std::vector<std::string>{"2002"}), recorder.Lines());
}

TEST_F(Resources, EveryBitmapOfTheProgramLoadsWithItsSize) {
    struct Group {
        std::vector<UINT> ids;
        int width, height; // 0: any size the picture has
    };
    std::vector<Group> groups = {
        {{130, 131, 500, 600}, 0, 42}, // tool-bar skin
        {ids(605, 728), 0, 42},        // tool-bar buttons and mode tabs
        {ids(876, 879), 0, 42},        // position button with the bar at the bottom
        {ids(736, 749), 158, 39},      // link buttons
        {ids(807, 812), 158, 39},      // pressed link buttons
        {ids(759, 766), 27, 27},       // previous and next picture
        {ids(767, 782), 30, 30},       // player
        {{783, 784, 320}, 16, 16},     // mute
        {{785}, 80, 8},                // volume channel
        {{797}, 669, 548},             // recording dialog background
        {ids(149, 152), 128, 29},      // capture button
        {ids(153, 156), 184, 21},      // add button
        {ids(157, 160), 100, 21},      // link files button
        {{133, 134, 244, 786}, 0, 0},  // splash and backgrounds
        {ids(161, 187), 0, 0},         // Make frame skin
        {ids(197, 200), 0, 0},         // input dialog buttons
        {ids(209, 212), 0, 0},
        {ids(750, 758), 0, 0}, // Teach frame skin and slider thumb
    };
    size_t count = 0;
    for (const Group& g : groups)
        for (UINT id : g.ids) {
            ui::Dib dib = ui::LoadBitmap(id);
            ASSERT_FALSE(dib.IsEmpty()) << id;
            if (g.width) {
                EXPECT_EQ(g.width, dib.Width()) << id;
            }
            if (g.height) {
                EXPECT_EQ(g.height, dib.Height()) << id;
            }
            ++count;
        }
    EXPECT_EQ(241u, count); // every bitmap the program names
    EXPECT_TRUE(ui::LoadBitmap(9999).IsEmpty());
    EXPECT_TRUE(ui::LoadBitmapResource(613).IsOk());
    EXPECT_FALSE(ui::LoadBitmapResource(9999).IsOk());
}

// Share of pixels in which two pictures of one size differ.
double difference(const ui::Dib& a, const ui::Dib& b) {
    int differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            differ += a.GetPixel(x, y) != b.GetPixel(x, y);
    return double(differ) / (a.Width() * a.Height());
}

TEST_F(Resources, TheFourStatesOfAButtonAreVisiblyDifferent) {
    // Normal, pressed, disabled, hover of tool-bar buttons, tabs and player buttons.
    for (UINT first : {605u, 613u, 617u, 625u, 632u, 660u, 680u, 704u, 708u, 716u, 759u, 775u, 876u,
                       149u, 209u}) {
        std::vector<ui::Dib> states;
        for (UINT id = first; id < first + 4; ++id)
            states.push_back(ui::LoadBitmap(id));
        for (size_t i = 0; i < 4; ++i)
            for (size_t j = i + 1; j < 4; ++j)
                EXPECT_GT(difference(states[i], states[j]), 0.2) << first + i << " / " << first + j;
    }
}

TEST_F(Resources, ShapedPicturesCarryTheirKeyColour) {
    const COLORREF red = RGB(255, 0, 0);
    // Mode tabs, the capture button and the splash are cut out along the pure red.
    for (UINT id : {617u, 621u, 625u, 716u, 720u, 725u, 149u, 133u}) {
        ui::Dib dib = ui::LoadBitmap(id);
        EXPECT_EQ(red, dib.GetPixel(0, 0)) << id;
        EXPECT_NE(red, dib.GetPixel(dib.Width() / 2, dib.Height() / 2)) << id;
    }
}

TEST_F(Resources, CursorsHaveTheirHotSpotsAndLoadAsToolkitCursors) {
    for (UINT id : {305u, 307u, 308u, 309u, 310u, 311u, 312u, 321u, 322u, 323u}) {
        ui::CursorResource cursor;
        ASSERT_TRUE(ui::LoadCursorResource(id, cursor)) << id;
        EXPECT_EQ(32, cursor.picture.Width());
        EXPECT_EQ(32, cursor.picture.Height());
        EXPECT_EQ(cursor.key, cursor.picture.GetPixel(0, cursor.picture.Height() - 1)) << id;
        EXPECT_TRUE(cursor.hot_x >= 0 && cursor.hot_x < 32 && cursor.hot_y >= 0 &&
                    cursor.hot_y < 32);
        EXPECT_TRUE(ui::LoadCursor(id).IsOk()) << id;
    }
    ui::CursorResource arrow;
    ASSERT_TRUE(ui::LoadCursorResource(323, arrow));
    EXPECT_EQ(1, arrow.hot_x);
    EXPECT_EQ(1, arrow.hot_y);
    ui::CursorResource none;
    EXPECT_FALSE(ui::LoadCursorResource(130, none)) << "a bitmap is not a cursor";
}

std::set<uint32_t> command_ids(const QkRcMenu& menu) {
    std::set<uint32_t> found;
    for (uint32_t i = 0; i < menu.item_count; ++i)
        if (menu.items[i].id != 0)
            found.insert(menu.items[i].id);
    return found;
}

TEST_F(Resources, MenusHoldTheirCommands) {
    struct Case {
        UINT menu;
        std::vector<uint32_t> commands;
    };
    std::vector<uint32_t> main = {57600, 57601, 57603, 57606, 57607, 57616, 57664, 57665, 32787,
                                  32788, 32789, 32790, 32791, 32793, 32794, 32795, 32797, 32798,
                                  32800, 32801, 32802, 32803, 32804, 32805, 32806, 32808, 32809,
                                  32810, 32811, 32812, 32813, 32817, 32819};
    for (const Case& c : {Case{128, main}, Case{137, {32774, 32775, 32776, 32777}},
                          Case{243, {32812, 32821}}, Case{306, {32815, 32816}}}) {
        const QkRcMenu* menu = ui::FindMenu(c.menu);
        ASSERT_NE(nullptr, menu) << c.menu;
        std::set<uint32_t> found = command_ids(*menu);
        for (uint32_t id : c.commands)
            EXPECT_TRUE(found.count(id)) << "menu " << c.menu << " lacks " << id;
    }
    std::unique_ptr<wxMenuBar> bar(ui::CreateMenuBar(128));
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(5u, bar->GetMenuCount());
    // Command numbers above the toolkit's id range come back from their stand-in ids.
    for (uint32_t id : main) {
        const int toolkit_id = ui::ToolkitCommandId(id);
        EXPECT_LT(toolkit_id, 0x7FFF);
        EXPECT_NE(nullptr, bar->FindItem(toolkit_id)) << id;
        EXPECT_EQ(id, ui::CommandFromToolkitId(toolkit_id));
    }
    EXPECT_EQ(1450u, ui::CommandFromToolkitId(ui::ToolkitCommandId(1450)));
    std::unique_ptr<wxMenu> context(ui::CreatePopupMenu(243, 0));
    ASSERT_NE(nullptr, context);
    EXPECT_NE(nullptr, context->FindItem(ui::ToolkitCommandId(32821)));
    EXPECT_EQ(nullptr, ui::CreatePopupMenu(243, 1));
    EXPECT_EQ(4u, ui::FindMenu(128)->accel_count);
    EXPECT_TRUE(ui::LoadAccelerators(128).IsOk());
}

TEST_F(Resources, DialogsHoldTheirControls) {
    struct Case {
        UINT dialog;
        std::vector<UINT> controls;
    };
    std::vector<UINT> editor = ids(11175, 11198);
    editor.push_back(11200);
    editor.push_back(11201);
    for (const Case& c :
         {Case{100, {1, 1029}}, Case{101, editor}, Case{102, {1, 2, 1484, 1485, 1486, 1487, 1488}},
          Case{103, {1, 2, 11107, 11108, 11109}}, Case{107, {1, 2, 1002, 1028}}, Case{106, {}},
          Case{132, {}}, Case{138, {1003}}}) {
        const QkRcDialog* dialog = ui::FindDialog(c.dialog);
        ASSERT_NE(nullptr, dialog) << c.dialog;
        EXPECT_GT(dialog->width, 0);
        for (UINT id : c.controls) {
            const QkRcControl* control = ui::FindControl(*dialog, id);
            ASSERT_NE(nullptr, control) << "dialog " << c.dialog << " lacks " << id;
            EXPECT_GT(control->width, 0);
            EXPECT_LE(control->x + control->width, dialog->width) << id;
            EXPECT_LE(control->y + control->height, dialog->height) << id;
        }
    }
    // The recording dialog's preview and the editor's canvas have the sizes their owners set.
    const QkRcControl* preview = ui::FindControl(*ui::FindDialog(102), 1484);
    EXPECT_EQ(640, preview->width);
    EXPECT_EQ(480, preview->height);
    const QkRcControl* canvas = ui::FindControl(*ui::FindDialog(101), 11198);
    EXPECT_EQ(800, canvas->width);
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ResourceGenerator, GivesTheSameBytesTwice) {
    test_support::TempDir dir("qk318-rcgen");
    for (const char* run : {"first", "second"}) {
        const std::string command = std::string(QK_RC_GENERATOR) + " " + QK_RC_TABLE + " " +
                                    QK_RC_FONT + " " + dir.file(run);
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }
    for (const char* file : {"bitmaps.bin", "bitmap_index.inc", "image/main_orvantek.bmp"}) {
        const std::string first = contents(fs::path(dir.file("first")) / file);
        EXPECT_FALSE(first.empty()) << file;
        EXPECT_TRUE(first == contents(fs::path(dir.file("second")) / file)) << file;
        // And the library was built from exactly these.
        EXPECT_TRUE(first == contents(fs::path(QK_RC_DIR) / file)) << file;
    }
    // The program folder's picture is a bitmap file that others read.
    wxImage picture(wxString::FromUTF8(dir.file("first") + "/image/main_orvantek.bmp"),
                    wxBITMAP_TYPE_BMP);
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(640, picture.GetWidth());
    EXPECT_EQ(480, picture.GetHeight());
}

TEST(ResourceGenerator, RefusesABrokenTable) {
    test_support::TempDir dir("qk318-rcgen");
    std::ofstream(dir.file("bad.tbl")) << "130 12x42 gradient - - FFFFFF 2D4B7A -\n"
                                          "130 12x42 gradient - - FFFFFF 2D4B7A -\n";
    const std::string command = std::string(QK_RC_GENERATOR) + " " + dir.file("bad.tbl") + " " +
                                QK_RC_FONT + " " + dir.file("out") + " 2>/dev/null";
    EXPECT_NE(0, std::system(command.c_str()));
}

} // namespace
