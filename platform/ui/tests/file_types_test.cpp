#include <platform/ui/file_types.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ino_t Inode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Keeps an environment variable and puts it back.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name))
            value_ = value, set_ = true;
    }
    ~SavedVariable() {
        if (set_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string value_;
    bool set_ = false;
};

class FileTypes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        type.mime_type = "application/x-lesson";
        type.description = "Lesson & notes";
        type.pattern = "*.les";
        type.id = "lessons";
        type.name = "Lessons";
        type.program = "/opt/lessons/bin/lessons";
    }
    std::string Package() const { return dir.file("data/mime/packages/lessons.xml"); }
    std::string Entry() const { return dir.file("data/applications/lessons.desktop"); }

    SavedVariable data_home{"XDG_DATA_HOME"}, home{"HOME"}, path{"PATH"};
    test_support::TempDir dir{"file-types"};
    ui::FileTypeRegistration type;
};

TEST_F(FileTypes, WritesTheTypeAndTheEntryOnceAndAgainWhenTheyDiffer) {
    bool changed = false;
    ASSERT_TRUE(ui::RegisterFileType(type, &changed));
    EXPECT_TRUE(changed);
    const std::string package = ReadText(Package());
    EXPECT_NE(std::string::npos, package.find("<mime-type type=\"application/x-lesson\">"));
    EXPECT_NE(std::string::npos, package.find("<comment>Lesson &amp; notes</comment>"));
    EXPECT_NE(std::string::npos, package.find("<glob pattern=\"*.les\"/>"));
    const std::string entry = ReadText(Entry());
    EXPECT_EQ(0u, entry.find("[Desktop Entry]\n"));
    EXPECT_NE(std::string::npos, entry.find("\nExec=/opt/lessons/bin/lessons %f\n"));
    EXPECT_NE(std::string::npos, entry.find("\nMimeType=application/x-lesson;\n"));
    EXPECT_NE(std::string::npos, entry.find("\nType=Application\n"));
    // Where the desktop's tool is installed, the type is in the folder's database.
    if (system("command -v update-mime-database >/dev/null 2>&1") == 0) {
        EXPECT_TRUE(fs::exists(dir.file("data/mime/application/x-lesson.xml")));
    }

    // The same registration leaves the files alone (a rewrite renames a new file into place).
    const ino_t entryFile = Inode(Entry()), packageFile = Inode(Package());
    ASSERT_TRUE(ui::RegisterFileType(type, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(entryFile, Inode(Entry()));
    EXPECT_EQ(packageFile, Inode(Package()));

    // The program moved: the entry follows, whole, with nothing left beside it.
    type.program = "/srv/lessons";
    ASSERT_TRUE(ui::RegisterFileType(type, &changed));
    EXPECT_TRUE(changed);
    EXPECT_NE(std::string::npos, ReadText(Entry()).find("\nExec=/srv/lessons %f\n"));
    EXPECT_FALSE(fs::exists(Entry() + ".new"));
    EXPECT_EQ(package, ReadText(Package()));
}

TEST_F(FileTypes, WithoutTheDesktopToolsTheFilesAreStillWritten) {
    setenv("PATH", dir.file("no-tools").c_str(), 1);
    bool changed = false;
    EXPECT_TRUE(ui::RegisterFileType(type, &changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(fs::exists(Package()));
    EXPECT_TRUE(fs::exists(Entry()));
    EXPECT_FALSE(fs::exists(dir.file("data/mime/application/x-lesson.xml")));
}

TEST_F(FileTypes, AFolderThatCannotBeMadeFailsTheRegistration) {
    std::ofstream(dir.file("data")) << "a file where the folder should be";
    bool changed = true;
    EXPECT_FALSE(ui::RegisterFileType(type, &changed));
    EXPECT_FALSE(changed);
}

TEST_F(FileTypes, TheDataFolderIsTheVariableOrTheHomesLocalShare) {
    struct Case {
        const char* data_home; // null: unset
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/data", "/home/a", "/x/data"},
        {nullptr, "/home/a", "/home/a/.local/share"},
        {"relative/data", "/home/a", "/home/a/.local/share"},
        {"", "/home/a", "/home/a/.local/share"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        c.data_home ? setenv("XDG_DATA_HOME", c.data_home, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(c.expected, ui::UserDataFolder()) << (c.data_home ? c.data_home : "(unset)");
    }
}

TEST_F(FileTypes, TheProgramsPathIsQuotedForTheExecLine) {
    const struct {
        std::string program;
        std::string exec;
    } cases[] = {
        {"/usr/bin/app", "Exec=/usr/bin/app %f"},
        {"/home/a b/app", "Exec=\"/home/a b/app\" %f"},
        {"/p/100%/app", "Exec=\"/p/100%%/app\" %f"},
        {"/p/\"q\"/$x", "Exec=\"/p/\\\\\"q\\\\\"/\\\\$x\" %f"},
    };
    for (const auto& c : cases) {
        type.program = c.program;
        EXPECT_NE(std::string::npos, ui::DesktopEntryText(type).find("\n" + c.exec + "\n"))
            << c.program << "\n"
            << ui::DesktopEntryText(type);
    }
    // A line break in a name cannot start a key of its own.
    type.name = "Two\nExec=evil";
    EXPECT_EQ(std::string::npos, ui::DesktopEntryText(type).find("\nExec=evil"));
}

} // namespace
