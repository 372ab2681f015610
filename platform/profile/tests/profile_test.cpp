#include <platform/profile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = "/tmp/profile_test_XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string write(const std::string& name, const std::string& content) const {
        const std::string file = path + "/" + name;
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

std::string get(const char* section, const char* key, const char* def, const std::string& file,
                DWORD size = 256) {
    std::string buffer(size + 1, '#');
    const DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, file.c_str());
    EXPECT_EQ(buffer[n], '\0');
    return buffer.substr(0, n);
}

const char* kFile = "; a language file\r\n"
                    "[KMColorProperty_1042]\r\n"
                    "Brightness=밝기\r\n"
                    "  Contrast   =   대비  \r\n"
                    "Quoted=\"  kept blanks \"\r\n"
                    "Single='x'\r\n"
                    "Half=\"open\r\n"
                    "Gamma=first\r\n"
                    "gamma=second\r\n"
                    "Empty=\r\n"
                    "a=b=c\r\n"
                    "no equals sign\r\n"
                    "[Other]\r\n"
                    "Hue=elsewhere\r\n"
                    "[kmcolorproperty_1042]\r\n"
                    "Hue=in a second section of the name\r\n";

} // namespace

TEST(ProfileTest, ReadsValuesAsTheSystemReaderDoes) {
    TempFolder folder;
    const std::string file = folder.write("km.lrc", kFile);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string expected;
    } cases[] = {
        {"KMCOLORPROPERTY_1042", "BRIGHTNESS", "x", "밝기"},
        {"kmcolorproperty_1042", "contrast", "x", "대비"},
        {"KMColorProperty_1042", "Quoted", "x", "  kept blanks "},
        {"KMColorProperty_1042", "Single", "x", "x"},
        {"KMColorProperty_1042", "Half", "x", "\"open"},
        {"KMColorProperty_1042", "GAMMA", "x", "first"},
        {"KMColorProperty_1042", "Empty", "x", ""},
        {"KMColorProperty_1042", "a", "x", "b=c"},
        {"KMColorProperty_1042", "Hue", "Hue  ", "Hue"}, // the first section of a name only
        {"KMColorProperty_1042", "missing", "Default  text  ", "Default  text"},
        {"Missing", "Brightness", "English ", "English"},
        {"Other", "Hue", nullptr, "elsewhere"},
        {"Other", "Gamma", nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(c.section, c.key, c.def, file), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(get("Other", "Hue", "Gone ", folder.path + "/no-such.lrc"), "Gone");
}

TEST(ProfileTest, LimitsTheResultToTheBufferWithoutCuttingACharacter) {
    TempFolder folder;
    const std::string long_value(300, 'v');
    std::string korean; // three bytes a character
    for (int i = 0; i < 100; ++i)
        korean += "가";
    std::string long_line_key(100000, 'k');
    const std::string file =
        folder.write("limits.ini", "[S]\nlong=" + long_value + "\nkorean=" + korean + "\n" +
                                       long_line_key + "=found\n");
    EXPECT_EQ(get("S", "long", "", file, 256), std::string(255, 'v'));
    EXPECT_EQ(get("S", "long", "", file, 1), "");
    EXPECT_EQ(get("S", "korean", "", file, 256), korean.substr(0, 255)); // 85 whole characters
    EXPECT_EQ(get("S", "korean", "", file, 6), "가");
    EXPECT_EQ(get("S", long_line_key.c_str(), "", file), "found");
    EXPECT_EQ(GetPrivateProfileStringA("S", "long", "", nullptr, 0, file.c_str()), 0u);

    wchar_t wide[256];
    EXPECT_EQ(
        GetPrivateProfileStringW(L"s", L"KOREAN", L"", wide, 256, profile::FromUtf8(file).c_str()),
        100u);
    EXPECT_EQ(std::wstring(wide), std::wstring(100, L'가'));
    EXPECT_EQ(
        GetPrivateProfileStringW(L"s", L"long", L"", wide, 256, profile::FromUtf8(file).c_str()),
        255u);
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"none", L"Feature  ", wide, 256,
                                       profile::FromUtf8(file).c_str()),
              7u);
    EXPECT_EQ(std::wstring(wide), L"Feature");
}

TEST(ProfileTest, WritingKeepsEveryOtherLine) {
    TempFolder folder;
    const std::string before = "; comment\r\n"
                               "[Driver Page]\r\n"
                               "  WindowHandle = 1a2b  \r\n"
                               "Other=1\r\n"
                               "\r\n"
                               "[Image_Para]\r\n"
                               "ImagePara_8=1,2,3,\r\n";
    const std::string file = folder.write("EffectResources/DriverPage.ini", before);
    const std::string windows_form = folder.path + "\\EFFECTRESOURCES\\driverpage.INI";

    ASSERT_TRUE(
        WritePrivateProfileStringA("driver page", "WINDOWHANDLE", "ff00", windows_form.c_str()));
    EXPECT_EQ(folder.read("EffectResources/DriverPage.ini"),
              "; comment\r\n[Driver Page]\r\nWINDOWHANDLE=ff00\r\nOther=1\r\n\r\n"
              "[Image_Para]\r\nImagePara_8=1,2,3,\r\n");

    ASSERT_TRUE(WritePrivateProfileStringA("Driver Page", "Added", "yes", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("New", "Key", "v", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Image_Para", "ImagePara_8", nullptr, file.c_str()));
    EXPECT_EQ(folder.read("EffectResources/DriverPage.ini"),
              "; comment\r\n[Driver Page]\r\nWINDOWHANDLE=ff00\r\nOther=1\r\nAdded=yes\r\n\r\n"
              "[Image_Para]\r\n[New]\r\nKey=v\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("Driver Page", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(folder.read("EffectResources/DriverPage.ini"),
              "; comment\r\n[Image_Para]\r\n[New]\r\nKey=v\r\n");
    EXPECT_EQ(get("new", "key", "", file), "v");

    // A new file is created; wide names reach the same file.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Sec", L"Key", L"값",
                                           profile::FromUtf8(folder.path + "/new.ini").c_str()));
    EXPECT_EQ(folder.read("new.ini"), "[Sec]\nKey=값\n");
    EXPECT_FALSE(
        WritePrivateProfileStringA("S", "K", "V", (folder.path + "/missing/dir/x.ini").c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "K", "V", file.c_str()));
}

TEST(ProfileTest, WindowsPathsResolveWithoutRegardToCase) {
    TempFolder folder;
    folder.write("Twain_32/Km518/km518.lrc", "[S]\nk=v\n");
    EXPECT_EQ(profile::ResolveWindowsPath(folder.path + "\\TWAIN_32\\KM518\\KM518.LRC"),
              folder.path + "/Twain_32/Km518/km518.lrc");
    EXPECT_EQ(profile::ResolveWindowsPath(folder.path + "\\twain_32\\KM518\\New.lrc"),
              folder.path + "/Twain_32/Km518/New.lrc");
    EXPECT_EQ(profile::ResolveWindowsPath(folder.path + "/none/Twain_32"),
              folder.path + "/none/Twain_32");
    EXPECT_EQ(get("s", "K", "", folder.path + "\\TWAIN_32\\km518\\KM518.lrc"), "v");
}

TEST(ProfileTest, WindowsFolderFromTheEnvironment) {
    setenv("QK318_WINDOWS_DIR", "/opt/windows", 1);
    char buffer[64];
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 12u);
    EXPECT_STREQ(buffer, "/opt/windows");
    EXPECT_EQ(GetWindowsDirectoryA(buffer, 12), 13u) << "too small: the size needed";
    wchar_t wide[64];
    EXPECT_EQ(GetWindowsDirectoryW(wide, 64), 12u);
    EXPECT_STREQ(wide, L"/opt/windows");
    unsetenv("QK318_WINDOWS_DIR");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 19u);
    EXPECT_STREQ(buffer, "/data/qk318/windows");
}

TEST(ProfileTest, LanguageFromTheLocale) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    struct Case {
        const char* lang;
        LANGID id;
    } cases[] = {
        {"ko_KR.UTF-8", 1042},
        {"en_US.UTF-8", 1033},
        {"en_GB.UTF-8", 2057},
        {"ja_JP.eucJP", 1041},
        {"zh_CN.GB18030", 2052},
        {"zh_TW.UTF-8", 1028},
        {"de_DE@euro", 1031},
        {"fr", 1036},
        {"C", 1033},
        {"POSIX", 1033},
        {"", 1033},
    };
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetSystemDefaultLangID(), c.id) << c.lang;
    }
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 1042) << "LC_ALL comes first";
    unsetenv("LC_ALL");
}
