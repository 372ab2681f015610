#include <camera_pages/page_text_translator.h>

#include <platform/profile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct WindowsFolder {
    std::string path;
    WindowsFolder() {
        std::string pattern = "/tmp/translator_test_XXXXXX";
        path = mkdtemp(pattern.data());
        setenv("QK318_WINDOWS_DIR", path.c_str(), 1);
    }
    ~WindowsFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        unsetenv("QK318_WINDOWS_DIR");
    }
    void write(const std::string& name, const std::string& content) const {
        const fs::path file = fs::path(path) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << content;
    }
};

const char* kLanguageFile = "[KMCOLORPROPERTY_1042]\n"
                            "Brightness=밝기\n"
                            "Camera is working properly.=카메라가 정상입니다.\n"
                            "Empty=\n"
                            "[KMCAMERAPROPERTY_1042]\n"
                            "Contrast=대비\n";

} // namespace

TEST(PageTextTranslatorTest, TranslatesLineByLineWithinItsSection) {
    WindowsFolder windows;
    windows.write("TWAIN_32/km518/km518.lrc", kLanguageFile);
    setenv("LANG", "ko_KR.UTF-8", 1);
    PageTextTranslator translator;
    translator.set_file(TarvexLanguageFile("km518"));
    const std::string color = TarvexSection("KMCOLORPROPERTY");
    EXPECT_EQ(color, "KMCOLORPROPERTY_1042");
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"Brightness", "밝기"},
        {"Contrast", "Contrast"}, // the key of another section has no effect
        {"Brightness\nUntranslated", "밝기\nUntranslated"},
        {"Untranslated\nBrightness\n", "Untranslated\n밝기\n"},
        {"Empty", "Empty"}, // an empty value leaves the English text
        {"", ""},
        {"\n", "\n"},
        {"Camera is working properly.", "카메라가 정상입니다."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translator.translate_text(c.text, color), c.expected) << c.text;
    EXPECT_EQ(translator.translate_text("Contrast", TarvexSection("KMCAMERAPROPERTY")), "대비");

    // Without a file every text stays English.
    translator.set_file(windows.path + "/missing.lrc");
    EXPECT_EQ(translator.translate_text("Brightness", color), "Brightness");
}

TEST(PageTextTranslatorTest, WideTextsFromTheFileOfTheLanguage) {
    WindowsFolder windows;
    // One folder whatever the case the module spells its name in.
    windows.write("twain_32/Km518/KM518_1042.lrc", "[KMFEATUREPROPERTY]\nFeature=특수 효과\n");
    windows.write("twain_32/Km518/KM518_1033.lrc", "[KMFEATUREPROPERTY]\nFeature=Features\n");
    setenv("LANG", "ko_KR.UTF-8", 1);
    PageTextTranslatorW translator;
    translator.set_file(TarvpageLanguageFile(L"KM518"));
    EXPECT_EQ(translator.file(),
              profile::FromUtf8(windows.path) + L"\\TWAIN_32\\KM518\\KM518_1042.lrc");
    EXPECT_EQ(translator.translate_text(L"Feature", L"KMFEATUREPROPERTY"), L"특수 효과");
    EXPECT_EQ(translator.translate_text(L"Feature", L"KMPANTILTPROPERTY"), L"Feature");

    setenv("LANG", "en_US.UTF-8", 1);
    translator.set_file(TarvpageLanguageFile(L"KM518"));
    EXPECT_EQ(translator.translate_text(L"Feature", L"KMFEATUREPROPERTY"), L"Features");
}
