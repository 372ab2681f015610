#include "../../core/base/tests/wait_until.h"
#include "board_fixtures.h"

#include <slateo/menu_item.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace board_test;
using BoardContentsInterface::ChangeFilePath;
using BoardManagerInterface::CMenuItem;
using BoardManagerInterface::CMenuItemExec;
namespace fs = std::filesystem;

namespace {

std::wstring change(const wchar_t* base, const wchar_t* path) {
    const int n = ChangeFilePath(base, path, nullptr, 0);
    std::wstring out(static_cast<size_t>(n) + 1, L'#');
    EXPECT_EQ(ChangeFilePath(base, path, out.data(), n + 1), n);
    EXPECT_EQ(out[n], L'\0');
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(ChangeFilePath, Resolves) {
    struct Case {
        const wchar_t* base;
        const wchar_t* path;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L"C:\\a\\b", L"..\\c\\.\\d", L"C:\\a\\c\\d"},
        {L"C:\\a", L"D:x", L"D:\\x"},
        {L"", L"..\\..\\x", L"..\\..\\x"},
        {L"C:\\", L"..", L"C:\\"},
        {L"C:\\a\\b\\", L"..", L"C:\\a\\"},
        {L"a\\b", L"..\\..\\..", L"..\\"},
        {L"C:\\a", L"...\\x", L"C:\\x"},
        {L"C:\\a\\b", L"\\\\server\\share", L"C:\\server\\share"},
        {L"rel", L"\\\\server/share", L"\\\\server\\share"},
        {L"/home/u/menu", L"tools/draw.sh", L"/home/u/menu\\tools\\draw.sh"},
        {L"C:\\a", L"./.hidden", L"C:\\a\\hidden"},
        {L"C:\\a", nullptr, L"C:\\a"},
        {nullptr, L"x", L"x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(change(c.base, c.path), c.result)
            << ::testing::PrintToString(std::wstring(c.base ? c.base : L"(null)")) << " + "
            << ::testing::PrintToString(std::wstring(c.path ? c.path : L"(null)"));
    EXPECT_EQ(ChangeFilePath(L"C:\\a\\b", L"..\\c\\.\\d", nullptr, 0), 8);
    EXPECT_EQ(ChangeFilePath(L"C:\\base", nullptr, nullptr, 0), 7);
}

TEST(ChangeFilePath, CopiesNoMoreThanTheOutputHolds) {
    wchar_t out[8];
    std::fill(std::begin(out), std::end(out), L'#');
    EXPECT_EQ(ChangeFilePath(L"C:\\a\\b", L"..\\c\\.\\d", out, 4), 8) << "the full length";
    EXPECT_EQ(std::wstring(out), L"C:\\");
    EXPECT_EQ(out[4], L'#');
    EXPECT_EQ(ChangeFilePath(L"C:\\a", L"b", out, 0), 6);
    EXPECT_EQ(out[0], L'C') << "no room: nothing written";
}

// A profile section as the menu items read it.
class SectionProfile : public IProfile {
public:
    SectionProfile(const fs::path& folder, const std::string& text) : folder_(folder.wstring()) {
        MemoryStream in(text);
        EXPECT_EQ(profile_.Load(in.s), 1);
    }
    const wchar_t* GetPath() override { return folder_.c_str(); }
    int GetValue(const wchar_t* key, wchar_t* buffer, int* size, int index) override {
        return profile_.GetData(L"Item", key, buffer, size, &index);
    }

private:
    std::wstring folder_;
    CSlProfile profile_;
};

struct Rgba {
    unsigned char r, g, b, a;
};

void write_png(const fs::path& path, int w, int h, const std::vector<Rgba>& pixels, bool alpha) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    ASSERT_NE(pb, nullptr);
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    guchar* data = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba& p = pixels[static_cast<size_t>(y * w + x) % pixels.size()];
            guchar* d = data + y * stride + x * n;
            d[0] = p.r;
            d[1] = p.g;
            d[2] = p.b;
            if (alpha)
                d[3] = p.a;
        }
    ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);
}

class MenuItem : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::absolute(scratch_dir("menu_" + name)).lexically_normal();
        folder_ = dir_ / "menu";
        fs::create_directories(folder_);
        // The icon theme and the default web browser come from the test's own folders first.
        // Every test makes them alike: the desktop library reads the folders of the first.
        const fs::path data = dir_ / "data";
        fs::create_directories(data / "icons/hicolor/32x32/mimetypes");
        fs::create_directories(data / "icons/hicolor/32x32/apps");
        fs::create_directories(data / "applications");
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "bin");
        write_png(data / "icons/hicolor/32x32/mimetypes/text-plain.png", 4, 4, {{1, 2, 3, 255}},
                  true);
        write_png(data / "icons/hicolor/32x32/apps/test-browser.png", 4, 4, {{7, 8, 9, 255}}, true);
        const fs::path browser = dir_ / "bin/test-browser";
        std::ofstream(browser) << "#!/bin/sh\n";
        fs::permissions(browser, fs::perms::owner_all);
        std::ofstream(data / "applications/test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << browser.string()
            << " %u\nIcon=test-browser\nMimeType=x-scheme-handler/http;\n";
        std::ofstream(dir_ / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n";
        setenv("XDG_DATA_HOME", (dir_ / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (data.string() + ":/usr/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }

    std::unique_ptr<CMenuItemExec> item(const std::string& section, const wchar_t* name = L"x") {
        return std::make_unique<CMenuItemExec>(
            new SectionProfile(folder_, "[Item]\n" + section + "\n"), name);
    }

    fs::path dir_, folder_;
};

// Which picture an icon is: the test pictures are one pixel high and differ in width.
int width_of(HICON icon) {
    return icon ? icon->width : -1;
}

TEST_F(MenuItem, ActionInTheProfilesFolderEnablesTheItem) {
    std::ofstream(folder_ / "notes.txt") << "n";
    auto quoted = item("action = \"notes.txt\"\ndescription = Notes");
    EXPECT_EQ(quoted->IsEnabled(), 1);
    EXPECT_EQ(quoted->IsActived(), 0);
    ASSERT_NE(quoted->GetIcon(CMenuItem::Normal), nullptr) << "the text file's theme icon";
    EXPECT_EQ(quoted->GetIcon(CMenuItem::Normal)->colour[0], 0xFF010203u);

    auto none = item("description = Nothing");
    EXPECT_EQ(none->IsEnabled(), 0);
    EXPECT_EQ(none->Action(), 0);
    EXPECT_EQ(none->GetIcon(static_cast<CMenuItem::State>(4)), nullptr);
    EXPECT_EQ(none->GetIcon(static_cast<CMenuItem::State>(-1)), nullptr);

    CMenuItemExec empty(nullptr, L"x");
    EXPECT_EQ(empty.IsEnabled(), 0);
    EXPECT_EQ(empty.Action(), 0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(empty.GetIcon(static_cast<CMenuItem::State>(s)), nullptr);
}

TEST_F(MenuItem, Description) {
    auto it = item("description = Whiteboard");
    wchar_t buf[16];
    std::fill(std::begin(buf), std::end(buf), L'#');
    int length = 3;
    EXPECT_EQ(it->GetDescription(buf, &length), 1);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::wstring(buf, 4), L"Whi#") << "no terminator";
    length = 40;
    EXPECT_EQ(it->GetDescription(buf, &length), 1);
    EXPECT_EQ(length, 10);
    length = 0;
    EXPECT_EQ(it->GetDescription(nullptr, &length), 1);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(it->GetDescription(buf, nullptr), 1);
    EXPECT_EQ(std::wstring(buf), L"Whiteboard");
    EXPECT_EQ(it->GetDescription(nullptr, nullptr), 0);
}

TEST_F(MenuItem, IconEntriesByState) {
    for (int w = 1; w <= 4; ++w)
        write_png(folder_ / ("p" + std::to_string(w) + ".png"), w, 1, {{200, 100, 50, 255}}, true);
    struct Case {
        const char* icon;
        int widths[4];    // picture of each state
        bool disabled[4]; // shown in the disabled look
    };
    const Case cases[] = {
        {"\"p1.png\"", {1, 1, 1, 1}, {false, true, false, true}},
        {"\"p1.png\",\"p2.png\",\"p3.png\",\"p4.png\"", {1, 2, 3, 4}, {false, false, false, false}},
        {" \"p1.png\" , , \"p3.png\"", {1, 1, 3, 3}, {false, true, false, true}},
        {"\"p1.png\"0,0,", {1, 1, 1, 1}, {false, false, false, true}},
        {"\"p1.png\"\"p2.png\"", {1, 2, 1, 1}, {false, false, false, true}},
        {"\"missing.png\"", {2, 2, 2, 2}, {false, true, false, true}},
    };
    for (const Case& c : cases) {
        // The item's own name is the last resort for its icon when its target has none.
        auto it = item(std::string("action = gone.sh\nicon = ") + c.icon, L"p2.png");
        for (int s = 0; s < 4; ++s) {
            HICON icon = it->GetIcon(static_cast<CMenuItem::State>(s));
            EXPECT_EQ(width_of(icon), c.widths[s]) << c.icon << " state " << s;
            if (icon) {
                EXPECT_EQ(icon->colour[0] == 0xFFC86432u, !c.disabled[s])
                    << c.icon << " state " << s;
            }
        }
    }
}

TEST_F(MenuItem, AddressTakesTheDefaultBrowsersIcon) {
    auto web = item("action = http://example.invalid/page", L"web");
    EXPECT_EQ(web->IsEnabled(), 1);
    HICON icon = web->GetIcon(CMenuItem::Normal);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32) << "a theme icon at the desktop's large size";
    EXPECT_EQ(icon->colour[0], 0xFF070809u);
    ASSERT_NE(web->GetIcon(CMenuItem::Disabled), nullptr);
    EXPECT_EQ(web->GetIcon(CMenuItem::Disabled)->colour[0], 0xBF080808u);
}

TEST_F(MenuItem, DisabledLookIsGreyAndThreeQuartersOpaque) {
    write_png(folder_ / "alpha.png", 4, 1,
              {{200, 100, 50, 255}, {10, 20, 30, 128}, {255, 255, 255, 1}, {9, 9, 9, 0}}, true);
    write_png(folder_ / "opaque.png", 2, 1, {{90, 60, 30, 0}}, false);
    write_png(folder_ / "clear.png", 2, 1, {{0, 0, 0, 0}}, true);

    auto alpha = item("icon = \"alpha.png\"");
    HICON grey = alpha->GetIcon(CMenuItem::Disabled);
    ASSERT_NE(grey, nullptr);
    // (b + g + r) / 3 and the top byte of P/2 + P/4 of the whole word 0xAARRGGBB.
    const std::vector<DWORD> expected = {0xBF747474u, 0x60141414u, 0x01FFFFFFu, 0x00090909u};
    EXPECT_EQ(grey->colour, expected);
    EXPECT_EQ(grey->mask, (std::vector<BYTE>{0, 0, 0, 1})) << "the icon's own mask";

    // Without any alpha the mask decides: 127 where opaque, 0 where transparent.
    auto opaque = item("icon = \"opaque.png\"");
    EXPECT_EQ(opaque->GetIcon(CMenuItem::Disabled)->colour,
              (std::vector<DWORD>{0x7F3C3C3Cu, 0x7F3C3C3Cu}));
    auto clear = item("icon = \"clear.png\"");
    EXPECT_EQ(clear->GetIcon(CMenuItem::Disabled)->colour,
              (std::vector<DWORD>{0x00000000u, 0x00000000u}));
}

// Waits for a file that a started program writes (the program runs on its own, and renames the
// file into place whole).
std::string wait_for_file(const fs::path& path) {
    test_support::wait_until([&] { return fs::exists(path); });
    return read_file(path);
}

TEST_F(MenuItem, ActionStartsTheProgramWithoutAShell) {
    const fs::path record = dir_ / "record.txt";
    const fs::path script = folder_ / "rec.sh";
    std::ofstream(script) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > "
                          << record << ".tmp && mv " << record << ".tmp " << record << "\n";
    fs::permissions(script, fs::perms::owner_all);
    auto it = item("action = rec.sh\nparameters = x; touch y \"two words\"");
    ASSERT_EQ(it->Action(), 1);
    EXPECT_EQ(wait_for_file(record), folder_.string() + "\n[x;]\n[touch]\n[y]\n[two words]\n");
    EXPECT_FALSE(fs::exists(folder_ / "y")) << "no shell read the parameters";

    auto missing = item("action = gone.sh");
    EXPECT_EQ(missing->IsEnabled(), 1);
    EXPECT_EQ(missing->Action(), 0) << "nothing there to start";
}

TEST_F(MenuItem, DocumentsAndAddressesGoToTheDesktopsOpener) {
    // A stand-in opener on the path records what it was given.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path record = dir_ / "opened.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << record << ".tmp && mv "
                                    << record << ".tmp " << record << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

    std::ofstream(folder_ / "notes.txt") << "n";
    ASSERT_EQ(item("action = \"notes.txt\"")->Action(), 1);
    EXPECT_EQ(wait_for_file(record), (folder_ / "notes.txt").string() + "\n");
    fs::remove(record);
    ASSERT_EQ(item("action = http://example.invalid/page")->Action(), 1);
    EXPECT_EQ(wait_for_file(record), "http://example.invalid/page\n");
    setenv("PATH", path.c_str(), 1);
}

} // namespace
