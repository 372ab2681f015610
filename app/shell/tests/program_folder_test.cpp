// The program's folder as the build lays it out, copied to another place: nothing in it leads
// back into the checkout or the build tree, and it starts with both out of reach.
#include "program_fixture.h"

#include <cctype>
#include <fstream>
#include <set>

namespace {

using namespace program_test;

bool IsElf(const fs::path& file) {
    char magic[4] = {};
    std::ifstream(file, std::ios::binary).read(magic, sizeof magic);
    return std::string(magic, 4) == "\x7f"
                                    "ELF";
}

// The RUNPATH and RPATH entries `readelf -d` shows for a file, empty ones (the working folder)
// included.
std::vector<std::string> SearchPaths(const fs::path& file) {
    std::vector<std::string> paths;
    std::istringstream dynamic(RunOutput("readelf -d '" + file.string() + "'"));
    for (std::string line; std::getline(dynamic, line);) {
        if (line.find("(RUNPATH)") == std::string::npos &&
            line.find("(RPATH)") == std::string::npos)
            continue;
        const size_t open = line.find('['), close = line.rfind(']');
        const std::string list = line.substr(open + 1, close - open - 1);
        for (size_t start = 0;;) {
            const size_t end = list.find(':', start);
            paths.push_back(list.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return paths;
}

// The libraries `ldd` finds for a file: (name asked for, path found or the line said).
std::vector<std::pair<std::string, std::string>> Needed(const fs::path& file) {
    std::vector<std::pair<std::string, std::string>> needed;
    std::istringstream lines(RunOutput("ldd '" + file.string() + "' 2>&1"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, arrow, path;
        if (words >> name >> arrow && arrow == "=>") {
            std::getline(words >> std::ws, path);
            needed.emplace_back(name, path.substr(0, path.find(" (")));
        }
    }
    return needed;
}

// The folders to hide: the checkout and the build tree, the one inside the other counted once.
std::vector<std::string> OutOfReach(const std::string& checkout, const std::string& tree) {
    const auto inside = [](const std::string& path, const std::string& folder) {
        return path == folder || path.rfind(folder + "/", 0) == 0;
    };
    if (inside(tree, checkout))
        return {checkout};
    if (inside(checkout, tree))
        return {tree};
    return {checkout, tree};
}

// An installation on a machine that has a checkout at the build machine's path would read the
// checkout's files if a file of the folder named it: no file does, in what the program loads (the
// debug information, which names the folder it was compiled in, set aside).
TEST_F(ProgramTest, NoFileOfTheProgramFolderNamesTheCheckoutOrTheBuildTree) {
    const std::string checkout = fs::canonical(QK_SOURCE_DIR).string();
    const std::string tree = fs::canonical(fs::path(QK318_PROGRAM_FOLDER).parent_path()).string();
    const std::vector<std::string> named = OutOfReach(checkout, tree);
    const std::string stripped = dir_.path() + "/stripped";
    int files = 0, elves = 0;
    for (const auto& entry : fs::recursive_directory_iterator(QK318_PROGRAM_FOLDER)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string file = fs::relative(entry.path(), QK318_PROGRAM_FOLDER).string();
        fs::path read = entry.path();
        if (IsElf(entry.path())) {
            ++elves;
            int status = -1;
            const std::string said = RunOutput("objcopy --strip-debug '" + entry.path().string() +
                                                   "' '" + stripped + "' 2>&1",
                                               &status);
            ASSERT_EQ(0, status) << file << ": " << said;
            read = stripped;
        }
        const std::string content = ReadFile(read.string());
        ASSERT_FALSE(content.empty()) << file;
        for (const std::string& folder : named) {
            const size_t at = content.find(folder);
            if (at == std::string::npos)
                continue;
            // The whole string that names it, for the message.
            size_t start = at, end = at;
            while (start > 0 && std::isprint(static_cast<unsigned char>(content[start - 1])))
                --start;
            while (end < content.size() && std::isprint(static_cast<unsigned char>(content[end])))
                ++end;
            ADD_FAILURE() << file << " names " << folder << ": "
                          << content.substr(start, end - start);
        }
    }
    EXPECT_GE(elves, 5) << "the program, its modules and libraries";
    EXPECT_GT(files, elves) << "its files beside them";
}

TEST_F(ProgramTest, ACopyOfTheProgramFolderRunsWithTheBuildTreeOutOfReach) {
    const std::string checkout = fs::canonical(QK_SOURCE_DIR).string();
    const std::string tree = fs::canonical(fs::path(QK318_PROGRAM_FOLDER).parent_path()).string();
    const auto leadsBack = [&](const std::string& text) {
        return text.find(checkout) != std::string::npos || text.find(tree) != std::string::npos;
    };
    ASSERT_FALSE(leadsBack(dir_.path())) << "the temporary folder lies in the build tree";

    // The build tree's own files keep a search path without an empty entry, which would be
    // whatever folder a program runs from.
    std::vector<std::string> originals = {QK318_PROGRAM, QK318_RC_LIBRARY, USBKM518_MODULE,
                                          TARVEX_MODULE, TARVPAGE_MODULE};
    for (const auto& [name, path] : Needed(QK318_PROGRAM))
        if (leadsBack(path))
            originals.push_back(path);
    for (const std::string& file : originals)
        for (const std::string& path : SearchPaths(file))
            EXPECT_FALSE(path.empty()) << file << ": an empty RUNPATH entry";

    const fs::path copy = fs::path(dir_.path()) / "moved" / "QK318";
    fs::create_directories(copy.parent_path());
    fs::copy(QK318_PROGRAM_FOLDER, copy,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::vector<std::string> beside = {"QK318", "QK318_RcDll.so", "usbkm518.so", "Tarvex.so",
                                             "Tarvpage.so"};
    for (const std::string& file : beside)
        EXPECT_TRUE(fs::is_regular_file(copy / file)) << file;
    for (const char* file : {"indent.xsl", "archiveMgr.py", "QVGAProfile", "VGAProfile",
                             "image/main_orvantek.bmp", "lib/libplatform_ui.so"})
        EXPECT_TRUE(fs::is_regular_file(copy / file)) << file;

    // The program and its modules find the libraries under lib/, these each other beside
    // themselves; the system's libraries come from the system.
    std::set<std::string> own;
    for (const auto& entry : fs::directory_iterator(copy / "lib")) {
        own.insert(entry.path().filename().string());
        EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
    }
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
        if (!entry.is_regular_file() || !IsElf(entry.path()))
            continue;
        ++checked;
        const std::string file = fs::relative(entry.path(), copy).string();
        const bool library = file.rfind("lib/", 0) == 0;
        EXPECT_EQ(std::vector<std::string>{library ? "$ORIGIN" : "$ORIGIN/lib"},
                  SearchPaths(entry.path()))
            << file;
        // What the program and its modules load, the libraries' own needs included.
        if (library)
            continue;
        for (const auto& [name, path] : Needed(entry.path())) {
            EXPECT_EQ(std::string::npos, path.find("not found")) << file << ": " << name;
            EXPECT_FALSE(leadsBack(path)) << file << ": " << name << " => " << path;
            if (own.count(name)) {
                EXPECT_TRUE(fs::equivalent(copy / "lib" / name, path)) << file << ": " << path;
            }
        }
    }
    EXPECT_EQ(int(beside.size() + own.size()), checked);

    // Started with the checkout and the build tree covered by an empty folder in a mount
    // namespace of its own (which takes the right to mount; without it the copy starts with them
    // in place, and only what it maps shows where its files came from).
    const fs::path empty = fs::path(dir_.path()) / "empty";
    fs::create_directories(empty);
    std::string hide;
    for (const std::string& folder : OutOfReach(checkout, tree))
        hide += "mount --bind '" + empty.string() + "' '" + folder + "' || exit 126\n";
    std::ofstream(fs::path(dir_.path()) / "probe.sh") << hide << "ls -A '" << checkout << "'\n";
    int status = -1;
    const bool hidden =
        RunOutput("unshare -m /bin/sh '" + dir_.path() + "/probe.sh' 2>/dev/null", &status) == "" &&
        status == 0;
    if (!hidden) {
        hide.clear();
        std::printf("The build tree cannot be hidden here (no mount namespace): the copy runs "
                    "beside it.\n");
    }
    // The program is started through a launcher named like it; its own folder is the copy's.
    const fs::path launcher = fs::path(dir_.path()) / "launcher";
    fs::create_directories(launcher);
    std::ofstream(launcher / "hide.sh")
        << hide << "exec '" << (copy / "QK318").string() << "' \"$@\"\n";
    std::ofstream(launcher / "QK318")
        << "#!/bin/sh\nexec " << (hidden ? "unshare -m " : "") << "/bin/sh '"
        << (launcher / "hide.sh").string() << "' \"$@\"\n";
    fs::permissions(launcher / "QK318", fs::perms::owner_all);
    program_ = launcher.string();
    // The leak checker's suppressions and the file call watch go along, out of the tree.
    const std::string suppressions = dir_.path() + "/lsan_suppressions.txt";
    fs::copy_file(std::string(QK_TEST_SOURCE_DIR) + "/tests/lsan_suppressions.txt", suppressions);
    const std::string watch = dir_.path() + "/path_watch.so";
    fs::copy_file(QK318_PATH_WATCH, watch);
    output_ = dir_.path() + "/output.txt";

    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const pid_t pid =
        Start(display, true, {},
              {{"LSAN_OPTIONS", "suppressions=" + suppressions + ":print_suppressions=0"},
               {"LD_PRELOAD", watch}});
    ASSERT_FALSE(MainWindow(display).empty()) << ReadFile(output_);
    // The simulated camera's picture, through the copy's driver module, fills the camera window.
    const cv::Point centre(128 + 512, 128 + 42 + (768 - 42) / 2);
    const cv::Point centres[4] = {centre + cv::Point(-200, -150), centre + cv::Point(200, -150),
                                  centre + cv::Point(-200, 150), centre + cv::Point(200, 150)};
    EXPECT_TRUE(WaitFor([&] { return ShowsAt(Screen(display), centres, kQuadrants); }));
    EXPECT_TRUE(WaitFor([&] { return CountMessages("3022") > 0; }));
    EXPECT_EQ(std::vector<std::string>{"3022"}, Messages());

    // Its resource library, modules and libraries are the copy's; nothing comes from the tree.
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> loaded = beside;
    for (const std::string& library : own)
        loaded.push_back("lib/" + library);
    for (const std::string& file : loaded)
        EXPECT_NE(std::string::npos, maps.find(" " + (copy / file).string() + "\n")) << file;
    std::istringstream mapped(maps);
    for (std::string line; std::getline(mapped, line);)
        EXPECT_FALSE(leadsBack(line)) << line;

    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));
    const std::string output = ReadFile(output_);
    EXPECT_EQ(std::string::npos, output.find("Gtk-")) << output;
}

} // namespace
