#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/wx_resources.h>

#include <gtest/gtest.h>

#include "../../core/base/tests/temp_dir.h"

#include <wx/image.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
        100,  2002, 2004, 2005, 2072, 2080, 2081, 2082, 2085, 2086, 2087, 2088, 2089,
        2091, 2092, 2094, 2102, 2121, 2122, 2123, 2124, 2142, 2144, 2145, 2146, 2149,
        2152, 2153, 2157, 2158, 2160, 3003, 3004, 3013, 3015, 3018, 3022, 3025, 3026,
        3027, 3028, 3029, 3030, 3031, 3032, 3037, 3038, 3053, 3054, 3056, 3057, 3058,
        3059, 3060, 3061, 3062, 3064, 3067, 3069, 3070, 3071, 3094, 3095, 3096};
    ASSERT_EQ(64u, strings.size());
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

// The program's sources with comments and the insides of string and character literals blanked
// (a literal keeps its quotes), so that a number in a text or a comment is not taken for a call's.
std::string CodeOnly(const std::string& source) {
    std::string code = source;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code.compare(i, 2, "//") == 0) {
            for (; i < code.size() && code[i] != '\n'; ++i)
                code[i] = ' ';
        } else if (code.compare(i, 2, "/*") == 0) {
            const size_t end = std::min(code.find("*/", i + 2), code.size() - 2) + 2;
            for (; i < end; ++i)
                if (code[i] != '\n')
                    code[i] = ' ';
            --i;
        } else if (code[i] == '"' || code[i] == '\'') {
            const char quote = code[i];
            for (++i; i < code.size() && code[i] != quote; ++i) {
                if (code[i] == '\\')
                    code[i++] = ' ';
                if (i < code.size() && code[i] != '\n')
                    code[i] = ' ';
            }
        }
    }
    return code;
}

struct ShownNumber {
    UINT id;
    std::string where; // file:line
};

// A word (a name or a number) or one other character of code, with its line.
struct Token {
    std::string text;
    int line;
};

std::vector<Token> Tokens(const std::string& code) {
    std::vector<Token> tokens;
    int line = 1;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t i = 0; i < code.size();) {
        if (code[i] == '\n')
            ++line;
        if (std::isspace(static_cast<unsigned char>(code[i]))) {
            ++i;
        } else if (word(code[i])) {
            const size_t start = i;
            while (i < code.size() && word(code[i]))
                ++i;
            tokens.push_back({code.substr(start, i - start), line});
        } else {
            tokens.push_back({std::string(1, code[i++]), line});
        }
    }
    return tokens;
}

bool IsNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Every message number that the code under `root` shows: the first argument of each
// MessageBox(...) call, unless it is a text, with its numbers and its named constants (of a
// "constexpr UINT name = number, ..." anywhere in the code) taken, so that "ok ? 3056 : 3057"
// and a named constant count as well as a plain number. Test code is left out.
std::vector<ShownNumber> MessageNumbersShownUnder(const fs::path& root) {
    std::map<std::string, std::vector<Token>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        const std::string relative = fs::relative(path, root).string();
        if (!entry.is_regular_file() || relative.find("tests/") != std::string::npos ||
            relative.find("bench/") != std::string::npos ||
            (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        std::ifstream in(path);
        files[relative] = Tokens(CodeOnly(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    std::map<std::string, UINT> constants;
    for (const auto& [name, tokens] : files)
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i].text != "constexpr" ||
                (tokens[i + 1].text != "UINT" && tokens[i + 1].text != "unsigned" &&
                 tokens[i + 1].text != "int"))
                continue;
            // name = number, name = number, ... ;
            for (size_t k = i + 2;
                 k + 2 < tokens.size() && tokens[k + 1].text == "=" && IsNumber(tokens[k + 2].text);
                 k += 4) {
                constants[tokens[k].text] = UINT(std::stoul(tokens[k + 2].text));
                if (k + 3 >= tokens.size() || tokens[k + 3].text != ",")
                    break;
            }
        }

    std::vector<ShownNumber> shown;
    for (const auto& [name, tokens] : files)
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i].text != "MessageBox" || tokens[i + 1].text != "(")
                continue;
            // The first argument: up to the first comma or closing bracket outside brackets.
            std::vector<std::string> argument;
            int depth = 0;
            for (size_t k = i + 2; k < tokens.size(); ++k) {
                const std::string& t = tokens[k].text;
                if (depth == 0 && (t == "," || t == ")"))
                    break;
                depth += (t == "(" || t == "[" || t == "{") - (t == ")" || t == "]" || t == "}");
                argument.push_back(t);
            }
            if (std::find(argument.begin(), argument.end(), "\"") != argument.end())
                continue; // a text
            const std::string where = name + ":" + std::to_string(tokens[i].line);
            for (const std::string& t : argument) {
                if (IsNumber(t))
                    shown.push_back({UINT(std::stoul(t)), where});
                else if (const auto known = constants.find(t); known != constants.end())
                    shown.push_back({known->second, where});
            }
        }
    return shown;
}

TEST_F(Resources, EveryMessageNumberTheProgramShowsHasAText) {
    const std::vector<ShownNumber> shown = MessageNumbersShownUnder(QK_APP_DIR);
    std::set<UINT> ids;
    for (const ShownNumber& box : shown) {
        ids.insert(box.id);
        EXPECT_FALSE(ui::LoadString(box.id).empty())
            << "message " << box.id << " shown at " << box.where << " has no text";
    }
    // The scan reads each form a number is shown in: plain, chosen, named.
    ASSERT_FALSE(ids.empty()) << "no message box found under " << QK_APP_DIR;
    for (UINT id : {3063u, 3068u, 3003u, 3004u, 3056u, 3057u, 3017u, 3025u})
        EXPECT_EQ(1u, ids.count(id)) << id;
    EXPECT_GE(ids.size(), 35u);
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

TEST_F(Resources, ButtonsCutAlongWhiteKeepTheirWhiteGlyphs) {
    // Buttons drawn with white as their transparent colour (the alternate pictures' Add, Teach
    // mode's player): no pixel of their faces is the pure white that is cut away, or their white
    // captions and signs show what lies behind the button.
    const COLORREF white = RGB(255, 255, 255);
    std::vector<UINT> ids;
    for (UINT id = 145; id <= 148; ++id)
        ids.push_back(id);
    for (UINT id = 771; id <= 784; ++id)
        ids.push_back(id);
    for (UINT id : ids) {
        const ui::Dib dib = ui::LoadBitmap(id);
        ASSERT_FALSE(dib.IsEmpty()) << id;
        int cut = 0;
        for (int y = 0; y < dib.Height(); ++y)
            for (int x = 0; x < dib.Width(); ++x)
                cut += dib.GetPixel(x, y) == white;
        EXPECT_EQ(0, cut) << id;
    }
}

TEST_F(Resources, ThePanelsCutAlongTheKeyColourShowNoPinkBesideThem) {
    // The splash and the whiteboard's panel are cut along the pure red; a soft pixel of a drawing
    // that ran past the edge is a blend with the red, is not cut, and shows as a pink speck
    // beside the window. Their own colours are blues, greys and white.
    const COLORREF red = RGB(255, 0, 0);
    for (UINT id : {133u, 873u}) {
        ui::Dib dib = ui::LoadBitmap(id);
        int pink = 0;
        for (int y = 0; y < dib.Height(); ++y)
            for (int x = 0; x < dib.Width(); ++x) {
                const COLORREF c = dib.GetPixel(x, y);
                if (c != red && int(GetRValue(c)) > std::max(GetGValue(c), GetBValue(c)) + 48)
                    ++pink;
            }
        EXPECT_EQ(0, pink) << id;
    }
}

TEST_F(Resources, TheWhiteboardBarsPicturesDrawTheirCirclesWhole) {
    // The width and shape bars' backgrounds run from colour to colour downwards; a circle run
    // past an edge is cut there, and the edge then shows its colour beside the gradient's.
    for (UINT id : {874u, 875u}) {
        const ui::Dib dib = ui::LoadBitmap(id);
        ASSERT_FALSE(dib.IsEmpty()) << id;
        const int w = dib.Width(), h = dib.Height();
        int cut = 0;
        for (int y = 0; y < h; ++y)
            cut += dib.GetPixel(w - 1, y) != dib.GetPixel(0, y);
        for (int x = 0; x < w; ++x)
            cut += dib.GetPixel(x, h - 1) != dib.GetPixel(0, h - 1);
        EXPECT_EQ(0, cut) << id;
    }
}

TEST_F(Resources, TheMakeFramesCaptionsHaveNoLineThroughThem) {
    // "Pages" and "Links" are long flat pieces like the frame's edges, but no line runs through
    // them: beside the text their middle row is their background.
    for (UINT id : {178u, 187u}) {
        const ui::Dib dib = ui::LoadBitmap(id);
        ASSERT_FALSE(dib.IsEmpty()) << id;
        for (int x : {1, dib.Width() - 2})
            EXPECT_EQ(dib.GetPixel(x, 1), dib.GetPixel(x, dib.Height() / 2)) << id << " at " << x;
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
    for (const Case& c : {Case{128, main}, Case{137, {32776, 32777}}, Case{243, {32812, 32821}},
                          Case{306, {32815, 32816}}}) {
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

// The underlined letters of one menu's items, each once: a letter that two items share only
// moves the highlight between them.
void ExpectUniqueMnemonics(const wxMenu& menu, const std::string& name) {
    std::map<char, std::string> taken;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        const std::string label = item->GetItemLabel().utf8_string();
        for (size_t at = label.find('&'); at != std::string::npos && at + 1 < label.size();
             at = label.find('&', at + 2)) {
            if (label[at + 1] == '&')
                continue;
            const char letter = char(std::tolower(static_cast<unsigned char>(label[at + 1])));
            const auto [kept, fresh] = taken.emplace(letter, label);
            EXPECT_TRUE(fresh) << name << ": '" << letter << "' in " << label << " and "
                               << kept->second;
            break;
        }
        if (const wxMenu* sub = item->GetSubMenu())
            ExpectUniqueMnemonics(*sub, name + " > " + label);
    }
}

TEST_F(Resources, EachMenusUnderlinedLettersAreItsOwn) {
    std::unique_ptr<wxMenuBar> bar(ui::CreateMenuBar(128));
    ASSERT_NE(nullptr, bar);
    std::map<char, std::string> titles;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        const std::string title = bar->GetMenuLabel(i).utf8_string();
        const size_t at = title.find('&');
        ASSERT_NE(std::string::npos, at) << title << " has no letter";
        EXPECT_TRUE(
            titles.emplace(char(std::tolower(static_cast<unsigned char>(title[at + 1]))), title)
                .second)
            << title;
        ExpectUniqueMnemonics(*bar->GetMenu(i), title);
    }
    for (UINT id : {137u, 243u, 306u}) {
        std::unique_ptr<wxMenu> context(ui::CreatePopupMenu(id, 0));
        ASSERT_NE(nullptr, context) << id;
        ExpectUniqueMnemonics(*context, "menu " + std::to_string(id));
    }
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
