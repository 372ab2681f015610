#include "test_support.h"

#include <crvbase/platform.h>

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Vudaviz;
using test_support::TempDir;
using test_support::write_file;

namespace {

// ---------------------------------------------------------------- paths

TEST(PlatformPaths, AbsolutePathsIncludeTheBackslashForms) {
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"\\x", true},  {"/x", true},     {"c:\\x", true}, {"c:/x", true},
        {".\\x", true}, {"./x", true},    {"x", false},    {"c:", false},
        {"c:x", false}, {"..\\x", false}, {"", false},     {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::is_absolute_path(c.path), c.absolute) << (c.path ? c.path : "null");
}

TEST(PlatformPaths, MakeAbsolutePathJoinsTheCurrentDirectory) {
    std::string out = "unchanged";
    EXPECT_FALSE(Platform::make_absolute_path(nullptr, &out));
    EXPECT_FALSE(Platform::make_absolute_path("", &out));
    EXPECT_FALSE(Platform::make_absolute_path("a", nullptr));
    EXPECT_TRUE(Platform::make_absolute_path("c:\\x", &out));
    EXPECT_EQ(out, "c:\\x");
    std::string cwd;
    ASSERT_EQ(Platform::get_current_directory(&cwd), RESULT_SUCCESS);
    EXPECT_EQ(cwd, std::filesystem::current_path().string());
    EXPECT_TRUE(Platform::make_absolute_path("a.txt", &out));
    EXPECT_EQ(out, cwd + "/a.txt");
    EXPECT_STREQ(Platform::get_path_delimiter(), "/");
    EXPECT_STREQ(Platform::get_search_path_delimiter(), ";");
    EXPECT_STREQ(Platform::get_line_delimiter(), "\r\n");
}

TEST(PlatformPaths, SeqPathPicksAnElementOfASearchPath) {
    struct Case {
        const char* search_path;
        int index;
        unsigned long result;
        const char* element;
    } cases[] = {
        {"a;b;c", 2, RESULT_SUCCESS, "c"},    {"a;b;c", 3, RESULT_OUT_OF_BOUND, ""},
        {"a", 0, RESULT_SUCCESS, "a"},        {"a;;c", 1, RESULT_SUCCESS, ""},
        {"a;b", -1, RESULT_OUT_OF_BOUND, ""}, {"", 0, RESULT_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        std::string search_path = c.search_path;
        std::string out;
        EXPECT_EQ(Platform::get_seq_path(search_path, c.index, &out), c.result)
            << c.search_path << " " << c.index;
        EXPECT_EQ(out, c.element) << c.search_path << " " << c.index;
    }
    std::string search_path = "first;second";
    std::string out;
    EXPECT_EQ(Platform::get_first_path(search_path, &out), RESULT_SUCCESS);
    EXPECT_EQ(out, "first");
    EXPECT_EQ(Platform::get_seq_path(search_path, 0, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(PlatformPaths, FindFileTriesTheElementsInOrder) {
    TempDir dir;
    const std::string d1 = dir.file("d1"), d2 = dir.file("d2");
    std::filesystem::create_directories(d1);
    std::filesystem::create_directories(d2 + "/name.txt.d");
    write_file(d2 + "/name.txt", "2");
    std::string out;
    EXPECT_EQ(Platform::find_file(d1 + ";" + d2, "name.txt", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, d2 + "/name.txt");
    write_file(d1 + "/name.txt", "1");
    EXPECT_EQ(Platform::find_file(d1 + ";" + d2, "name.txt", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, d1 + "/name.txt");
    // An empty element is tried as "/name"; a directory is not a file.
    EXPECT_EQ(Platform::find_file(";", (d1 + "/name.txt").substr(1).c_str(), &out), RESULT_SUCCESS);
    EXPECT_EQ(out, d1 + "/name.txt");
    EXPECT_EQ(Platform::find_file(d2, "name.txt.d", &out), RESULT_NOT_FOUND);
    EXPECT_EQ(Platform::find_file(d1, "missing", &out), RESULT_NOT_FOUND);
    EXPECT_EQ(Platform::find_file("", "name.txt", &out), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------- files and directories

TEST(PlatformFiles, ExistenceAndDirectoryCreation) {
    TempDir dir;
    const std::string file = dir.file("f.txt"), sub = dir.file("sub");
    write_file(file, "x");
    EXPECT_EQ(Platform::file_exists(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Platform::file_exists(file.c_str()), RESULT_SUCCESS);
    EXPECT_EQ(Platform::file_exists(dir.path().c_str()), RESULT_FAILURE);
    EXPECT_EQ(Platform::file_exists(dir.file("none").c_str()), RESULT_FAILURE);
    EXPECT_EQ(Platform::directory_exists(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Platform::directory_exists(file.c_str()), RESULT_FAILURE);
    EXPECT_EQ(Platform::directory_exists(sub.c_str()), RESULT_FAILURE);
    EXPECT_EQ(Platform::mkdir(sub.c_str(), 0), RESULT_SUCCESS);
    EXPECT_EQ(Platform::directory_exists(sub.c_str()), RESULT_SUCCESS);
    EXPECT_EQ(Platform::mkdir(sub.c_str(), 0), RESULT_IO_ERROR);
    EXPECT_EQ(Platform::mkdir(dir.file("a/b").c_str(), 0), RESULT_IO_ERROR) << "one level only";
}

TEST(PlatformFiles, FileListHoldsRegularFilesWhoseNamesEndInThePattern) {
    TempDir dir;
    write_file(dir.file("a.xml"), "");
    write_file(dir.file("b.xml"), "");
    write_file(dir.file("c.txt"), "");
    std::filesystem::create_directories(dir.file("folder.xml"));

    std::vector<std::string> out{"stale"};
    EXPECT_EQ(Platform::get_file_list(dir.path().c_str(), ".xml", nullptr),
              RESULT_PRECONDITION_ERROR);
    for (const std::string& base : {dir.path(), dir.path() + "/"}) {
        ASSERT_EQ(Platform::get_file_list(base.c_str(), ".xml", &out), RESULT_SUCCESS);
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, (std::vector<std::string>{dir.file("a.xml"), dir.file("b.xml")})) << base;
    }
    ASSERT_EQ(Platform::get_file_list(dir.path().c_str(), nullptr, &out), RESULT_SUCCESS);
    EXPECT_EQ(out.size(), 3u) << "no pattern: every regular file";

    test_support::StderrCapture quiet;
    EXPECT_EQ(Platform::get_file_list(nullptr, ".xml", &out), RESULT_SUCCESS);
    EXPECT_TRUE(out.empty());
    out.push_back("stale");
    EXPECT_EQ(Platform::get_file_list(dir.file("missing").c_str(), ".xml", &out), RESULT_SUCCESS);
    EXPECT_TRUE(out.empty());
    const std::string warnings = quiet.text();
    EXPECT_NE(warnings.find("WARN  - NULL path: return empty file list."), std::string::npos);
    EXPECT_NE(warnings.find("Error checking files in '" + dir.file("missing")), std::string::npos);
}

TEST(PlatformFiles, DirListHoldsDirectoriesJoinedWithoutADelimiter) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("sub"));
    write_file(dir.file("file"), "");
    std::vector<std::string> out;
    EXPECT_EQ(Platform::get_dir_list(dir.path().c_str(), nullptr), RESULT_PRECONDITION_ERROR);
    const std::string base = dir.path() + "/";
    ASSERT_EQ(Platform::get_dir_list(base.c_str(), &out), RESULT_SUCCESS);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{base + ".", base + "..", base + "sub"}));
    EXPECT_EQ(Platform::get_dir_list(dir.file("missing/").c_str(), &out), RESULT_SUCCESS);
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- system properties

// A registry of its own and an environment without the property variables.
class SystemProperties : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QK318_REGISTRY_DIR", _registry.path().c_str(), 1);
        for (const char* name : kVariables)
            unsetenv(name);
    }
    void TearDown() override {
        for (const char* name : kVariables)
            unsetenv(name);
        unsetenv("QK318_REGISTRY_DIR");
    }

    void set_value(const char* name, const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vudaviz\\VIZI", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    void set_number(const char* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vudaviz\\VIZI", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                               static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
        RegSetValueExA(key, name, 0, REG_DWORD, bytes, 4);
        RegCloseKey(key);
    }
    static std::string property(int value) {
        std::string out;
        EXPECT_EQ(Platform::get_system_property(static_cast<Platform::SystemProperty>(value), &out),
                  RESULT_SUCCESS);
        return out;
    }

    static constexpr const char* kVariables[] = {
        "VUDAVIZ_CONFIG_PATH",       "VUDAVIZ_DATA_PATH",  "VUDAVIZ_AUDIO_PATH",
        "VUDAVIZ_IMAGES_PATH",       "VUDAVIZ_FACES_PATH", "VUDAVIZ_MODELSETS_PATH",
        "VUDAVIZ_SLAM_LANDMARK_PATH"};
    TempDir _registry;
};

TEST_F(SystemProperties, UserChoiceGoesInFrontOfTheInstalledLocation) {
    set_value("InstallPath", "r");
    struct Case {
        const char* what;
        int property;
        std::vector<std::pair<const char*, const char*>> environment;
        std::vector<std::pair<const char*, const char*>> registry;
        const char* expected;
    } cases[] = {
        {"install root", 0, {}, {}, "r"},
        {"config without variable", 1, {}, {}, "r/config"},
        {"config with empty variable", 1, {{"VUDAVIZ_CONFIG_PATH", ""}}, {}, ";r/config"},
        {"data from the variable",
         2,
         {{"VUDAVIZ_DATA_PATH", "x"}},
         {{"DataPath", "y"}},
         "x;r/data"},
        {"data from the registry", 2, {}, {{"DataPath", "y"}}, "y;r/data"},
        {"audio alone", 3, {}, {}, "r/audio"},
        {"faces with empty variable", 5, {{"VUDAVIZ_FACES_PATH", ""}}, {}, ";r/data/faces"},
        {"model sets, empty variable, registry value",
         6,
         {{"VUDAVIZ_MODELSETS_PATH", ""}},
         {{"ModelsetsPath", "m"}},
         "m;r/data/ruzade/default"},
        {"model sets, empty variable only",
         6,
         {{"VUDAVIZ_MODELSETS_PATH", ""}},
         {},
         ";r/data/ruzade/default"},
        {"landmarks from the variable alone",
         7,
         {{"VUDAVIZ_SLAM_LANDMARK_PATH", "s"}},
         {{"SlamLandmarkPath", "t"}},
         "s"},
        {"landmarks from the registry alone", 7, {}, {{"SlamLandmarkPath", "t"}}, "t"},
        {"landmarks installed", 7, {}, {}, "r/data/slam"},
    };
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.environment)
            setenv(name, value, 1);
        for (const auto& [name, value] : c.registry)
            set_value(name, value);
        EXPECT_EQ(property(c.property), c.expected) << c.what;
        for (const auto& [name, value] : c.environment)
            unsetenv(name);
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vudaviz\\VIZI", 0, KEY_ALL_ACCESS, &key);
        for (const auto& [name, value] : c.registry)
            RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

TEST_F(SystemProperties, InstallRootWithOrWithoutFinalDelimiter) {
    setenv("VUDAVIZ_DATA_PATH", "x", 1);
    for (const char* root : {"r", "r/"}) {
        set_value("InstallPath", root);
        EXPECT_EQ(property(2), "x;r/data") << root;
    }
    set_number("DataPath", 7);
    unsetenv("VUDAVIZ_DATA_PATH");
    EXPECT_EQ(property(2), "7;r/data") << "numbers are read as decimal text";
}

TEST_F(SystemProperties, WithoutAnInstallationTheBuiltInPlacesServe) {
    EXPECT_EQ(property(0), "c:\\VIZI");
    // They lie in the program's own folder, wherever it was copied.
    const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(Platform::get_installation_folder(), folder);
    EXPECT_EQ(property(1), folder + "/config;" + folder + "/config/local");
    EXPECT_EQ(property(2), folder + "/data");
    EXPECT_EQ(property(6), folder + "/data/ruzade/default");
    EXPECT_EQ(property(7), folder + "/data/slam");
    std::string out;
    EXPECT_EQ(Platform::get_system_property(static_cast<Platform::SystemProperty>(8), &out),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Platform::get_system_property(Platform::DATA_PATH, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(SystemProperties, FilesAreFoundAndPlacedAlongTheProperties) {
    TempDir install;
    set_value("InstallPath", install.path());
    std::filesystem::create_directories(install.file("data"));
    write_file(install.file("data/x.txt"), "x");

    std::string out;
    EXPECT_EQ(Platform::find_system_file(Platform::DATA_PATH, "x.txt", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, install.file("data/x.txt"));
    {
        test_support::StderrCapture quiet;
        EXPECT_EQ(Platform::find_system_file(Platform::DATA_PATH, "y.txt", &out), RESULT_NOT_FOUND);
        EXPECT_NE(quiet.text().find("Failed to find 'y.txt' in '" + install.file("data") + "'."),
                  std::string::npos);
    }
    EXPECT_EQ(Platform::find_system_or_regular_file(Platform::DATA_PATH, "x.txt", &out),
              RESULT_SUCCESS);
    EXPECT_EQ(out, install.file("data/x.txt"));
    const std::string regular = install.file("data/x.txt");
    EXPECT_EQ(Platform::find_system_or_regular_file(Platform::AUDIO_PATH, regular.c_str(), &out),
              RESULT_SUCCESS);
    EXPECT_EQ(out, regular);

    Platform::find_place_to_write(Platform::DATA_PATH, "new.txt", &out);
    EXPECT_EQ(out, install.file("data/new.txt"));
    Platform::find_place_to_write(Platform::DATA_PATH, "/abs/new.txt", &out);
    EXPECT_EQ(out, "/abs/new.txt");
    setenv("VUDAVIZ_SLAM_LANDMARK_PATH", "maps", 1);
    Platform::find_place_to_write(Platform::SLAM_LANDMARK_PATH, "m.txt", &out);
    EXPECT_EQ(out, "maps/m.txt");
}

// ---------------------------------------------------------------- time, process, console

TEST(PlatformTime, ClocksAdvanceWithSleep) {
    const double seconds = Platform::get_timestamp();
    const unsigned long ms = Platform::get_millisecond_time();
    const double us = Platform::get_microsecond_time();
    Platform::millisecond_sleep(20); // the time the clocks are to show
    EXPECT_GE(Platform::get_timestamp() - seconds, 0.019);
    EXPECT_GE(static_cast<uint32_t>(Platform::get_millisecond_time() - ms), 19u);
    EXPECT_GE(Platform::get_microsecond_time() - us, 19000.0);
    EXPECT_LE(Platform::get_millisecond_time(), 0xFFFFFFFFul);
    EXPECT_EQ(Platform::kill(0), RESULT_FAILURE);
    EXPECT_EQ(Platform::get_current_process_id(), static_cast<unsigned long>(getpid()));
}

unsigned int note_thread_id(void* argument) {
    *static_cast<unsigned long*>(argument) = Platform::get_current_thread_id();
    return 0;
}

TEST(PlatformTime, ThreadIdsMatchTheThreadObjects) {
    unsigned long seen = 0;
    std::unique_ptr<IThread> thread(Platform::create_thread(&note_thread_id, &seen, false));
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(thread->wait_for_exit(VIZI_INFINITE));
    EXPECT_EQ(seen, thread->get_id());
    EXPECT_NE(seen, Platform::get_current_thread_id());
}

TEST(PlatformConsole, LinesEndAtCarriageReturn) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved_in = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    EXPECT_FALSE(Platform::input_ready(stdin)) << "nothing typed yet";
    ASSERT_EQ(write(fds[1], "ab\r", 3), 3);
    EXPECT_TRUE(Platform::input_ready(stdin));
    EXPECT_FALSE(Platform::input_ready(stderr)) << "only the console's input";
    std::string line;
    EXPECT_FALSE(Platform::get_line(&line));
    EXPECT_FALSE(Platform::get_line(&line));
    EXPECT_TRUE(Platform::get_line(&line));
    EXPECT_EQ(line, "ab");
    close(fds[1]);
    dup2(saved_in, 0);
    close(saved_in);
}

} // namespace
