// Project archives: the real script packs and unpacks a project tree; fixture scripts show what
// counts as success; hostile archives are refused before anything is written.
#include <project/archive_dlg.h>

#include <project/page_recognizer.h>
#include <project/path_helpers.h>
#include <project/project_xml.h>
#include <project/rx_trainer.h>
#include <project/varano_doc.h>

#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>

#include <gtest/gtest.h>

#include "large_project.h"
#include "run_output.h"
#include "scripted_host.h"
#include "temp_dir.h"
#include "training_fixture.h"
#include "wx_test_support.h"

#include <wx/app.h>
#include <wx/gauge.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// Every folder and file under `root` with the files' bytes ("" for a folder).
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            tree[name + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            tree[name] = bytes.str();
        }
    }
    return tree;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using test_support::RunOutput;

class ArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }
    // The program's script and style sheet in a program folder of the test's own, which must
    // stay as it is.
    void SetUp() override {
        for (const char* file : {"archiveMgr.py", "indent.xsl"})
            fs::copy_file(fs::path(QK318_PROGRAM_DIR) / file, fs::path(program.path()) / file);
        SetProgramFolder(FromNativePath(program.path()) + "\\");
    }
    void TearDown() override { SetProgramFolder(""); }

    // A project as the program leaves it: pages, database, a sound, an empty Data folder.
    fs::path MakeProject(const std::string& name) {
        const fs::path folder = fs::path(dir.path()) / "projects" / name;
        CProjectXml xml;
        EXPECT_TRUE(SUCCEEDED(
            xml.CreateProject(name + ".nvp", name + ".ndb", FromNativePath(folder.string()))));
        fs::create_directories(folder);
        // One page whose picture and links lie in the project, and one web link.
        const std::string stored = FromNativePath(folder.string());
        EXPECT_EQ(S_OK, xml.AddFileInfo("page1.jpg"));
        EXPECT_EQ(S_OK, xml.AddContentPage(0, 8, stored + "\\Image\\page1.jpg"));
        const std::pair<std::string, UINT> links[] = {{stored + "\\Data\\notes.pdf", 1},
                                                      {stored + "\\Sound\\Lesson0001_0.wma", 5},
                                                      {"http://example.org/Data/x.pdf", 2}};
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(S_OK, xml.AddLinkItem(0, 0, slot, links[slot].first));
            EXPECT_EQ(S_OK, xml.SetIconType(0, 0, slot, links[slot].second));
        }
        EXPECT_TRUE(SUCCEEDED(xml.Save(FromNativePath((folder / (name + ".nvp")).string()))));
        std::string picture(70000, '\0');
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = char((i * 7919) >> 3);
        Write(folder / "Image" / "page1.jpg", picture);
        Write(folder / "Image" / "page2.jpg", picture.substr(1000));
        Write(folder / "DB" / (name + ".ndb"), "models");
        Write(folder / "Sound" / "Lesson0001_0.wma", std::string(5000, 'w'));
        fs::create_directories(folder / "Data");
        return folder;
    }

    // A script module of the test's own in place of the program's.
    void UseScript(const std::string& body) {
        script = std::make_unique<test_support::TempDir>("archive-script");
        std::ofstream(script->path() + "/archiveMgr.py") << body;
        SetProgramFolder(FromNativePath(script->path()) + "\\");
    }

    // An import through its progress dialog, whose clock moves on once the dialog's loop runs.
    std::string Import(const fs::path& archive, const fs::path& install,
                       const ProjectArchive::AskName& ask = nullptr) {
        ui::ManualClock clock;
        wxTheApp->CallAfter([&] { clock.Advance(1000); });
        return ProjectArchive::Import(nullptr, FromNativePath(archive.string()),
                                      FromNativePath(install.string()), ask);
    }

    bool Run(int kind, const std::string& source, const std::string& target) {
        CArchiveProgressDlg dialog(nullptr);
        dialog.SetJobKind(kind);
        dialog.SetSourcePath(FromNativePath(source));
        dialog.SetTargetPath(FromNativePath(target));
        const bool ok = dialog.RunJob();
        maximum = dialog.GetGauge()->GetRange();
        position = dialog.GetGauge()->GetValue();
        return ok;
    }

    test_support::TempDir dir{"archive"};
    test_support::TempDir program{"archive-program"};
    std::unique_ptr<test_support::TempDir> script;
    int maximum = -1, position = -1;
    ui::MessageBoxRecorder boxes;
};

// The XML work of an import on large projects takes time in proportion to the pages: the
// project opens, its pages are listed as the thumbnail strip lists them, and its paths are
// relinked into the new folder and saved (eight thousand pages took most of a minute when each
// page was found by a search of the whole document).
TEST_F(ArchiveTest, ALargeProjectOpensListsAndRelinksInLinearTime) {
    const fs::path file = fs::path(dir.path()) / "Big.nvp";
    const std::string stored = FromNativePath(file.string());
    const std::string target = FromNativePath(dir.path()) + "\\Big";
    constexpr int kPages = 8000;
    const double growth = large_project::growth_per_page(100, kPages, [&](int pages, auto start) {
        Write(file, large_project::text(pages));
        start();
        CProjectXml xml;
        ASSERT_EQ(S_OK, xml.InitializeControl(stored));
        ASSERT_EQ(pages, xml.GetFileInfoCount());
        for (int page = 0; page < pages; ++page)
            ASSERT_FALSE(xml.GetCameraImageName(page).empty() ||
                         xml.GetCameraImageFullPath(page).empty());
        ProjectArchive::RelinkProjectFiles(stored, target);
    });
    EXPECT_LT(growth, large_project::kLinearGrowth)
        << "a whole-document search per page grows it some eighty times";
    CProjectXml relinked;
    ASSERT_EQ(S_OK, relinked.InitializeControl(stored));
    const int last = kPages - 1;
    EXPECT_EQ(target + "\\Image\\c" + std::to_string(last) + ".jpg",
              relinked.GetImagePath(last, 0));
    EXPECT_EQ(target + "\\Data\\d" + std::to_string(last) + ".doc",
              relinked.GetLinkPath(last, 0, 0));
    EXPECT_EQ("http://x", relinked.GetLinkPath(last, 0, 1));
}

TEST_F(ArchiveTest, ExportAndImportGiveTheSameTreeByteForByte) {
    const fs::path project = MakeProject("Lesson");
    const std::string archive = dir.path() + "/Lesson.nxp";
    ASSERT_TRUE(Run(CArchiveProgressDlg::kExport, project.string(), archive));
    // Eight folders and files in all: the bar ends full.
    EXPECT_EQ(maximum, int(Tree(project).size()));
    EXPECT_EQ(position, maximum);
    EXPECT_NE(RunOutput("unzip -t '" + archive + "'").find("No errors detected"),
              std::string::npos);
    // No temporary file is left beside the archive.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    const fs::path unpacked = fs::path(dir.path()) / "unpacked";
    ASSERT_TRUE(Run(CArchiveProgressDlg::kImport, archive, unpacked.string()));
    EXPECT_EQ(Tree(unpacked), Tree(project));
    EXPECT_TRUE(fs::is_directory(unpacked / "Data"));
}

// Other unpacking tools make what the project folder held: folders as folders with the modes
// they had (a folder stored as a plain private file cannot be entered), every file whole. The
// program still imports archives whose folders were stored that way.
TEST_F(ArchiveTest, OtherToolsUnpackAnExportIntoFoldersThatCanBeEntered) {
    const fs::path project = MakeProject("Lesson");
    fs::create_directories(project / "Data" / "Week 1");
    Write(project / "Data" / "Week 1" / "notes.txt", "notes");
    fs::permissions(project / "Data", fs::perms(0750));
    const std::string archive = dir.path() + "/Lesson.nxp";
    ASSERT_TRUE(Run(CArchiveProgressDlg::kExport, project.string(), archive));
    // As stored: "drwxr-x---" for Data, the mode and type of every folder as it is on disk.
    const std::string listing = RunOutput("unzip -Z '" + archive + "'");
    for (const auto& entry : fs::recursive_directory_iterator(project)) {
        if (!entry.is_directory())
            continue;
        const std::string name = fs::relative(entry.path(), project).string() + "/";
        const std::string mode =
            RunOutput("stat -c %A '" + entry.path().string() + "'").substr(0, 10);
        std::istringstream lines(listing);
        std::string line, stored;
        while (std::getline(lines, line))
            if (line.size() > name.size() &&
                line.compare(line.size() - name.size() - 1, std::string::npos, " " + name) == 0)
                stored = line.substr(0, 10);
        EXPECT_EQ(stored, mode) << name << "\n" << listing;
    }
    const mode_t saved = umask(022);
    for (const char* tool : {"unzip -q '%a' -d '%d'", "bsdtar -xf '%a' -C '%d'"}) {
        SCOPED_TRACE(tool);
        const fs::path out =
            fs::path(dir.path()) / (std::string("by-") + (tool[0] == 'u' ? "unzip" : "bsdtar"));
        fs::create_directories(out);
        std::string command = tool;
        command.replace(command.find("%a"), 2, archive);
        command.replace(command.find("%d"), 2, out.string());
        int status = -1;
        const std::string said = RunOutput(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << said;
        EXPECT_EQ(Tree(out), Tree(project));
        for (const auto& entry : fs::recursive_directory_iterator(project)) {
            const fs::path copy = out / fs::relative(entry.path(), project);
            const fs::file_status status = fs::symlink_status(copy);
            EXPECT_EQ(status.type(), entry.status().type()) << copy;
            EXPECT_EQ(status.permissions(), entry.status().permissions()) << copy;
        }
    }
    umask(saved);

    // An archive from before, its folders stored as private files: the program's import still
    // makes them folders.
    const std::string older = dir.path() + "/Older.nxp";
    int status = -1;
    const std::string made =
        RunOutput("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                  "[z.writestr(zipfile.ZipInfo(n),'') for n in ('DB/','Data/','Image/')]; "
                  "z.writestr('Older.nvp','p'); z.writestr('Image/page1.jpg','j'); z.close()\" '" +
                      older + "' 2>&1",
                  &status);
    ASSERT_EQ(status, 0) << made;
    const fs::path unpacked = fs::path(dir.path()) / "older";
    ASSERT_TRUE(Run(CArchiveProgressDlg::kImport, older, unpacked.string()));
    EXPECT_EQ(Tree(unpacked), (std::map<std::string, std::string>{{"DB/", ""},
                                                                  {"Data/", ""},
                                                                  {"Image/", ""},
                                                                  {"Image/page1.jpg", "j"},
                                                                  {"Older.nvp", "p"}}));
}

TEST_F(ArchiveTest, AnArchiveInsideTheProjectDoesNotPackItself) {
    const fs::path project = MakeProject("Lesson");
    const std::string archive = (project / "Lesson.nxp").string();
    const auto before = Tree(project);
    ASSERT_TRUE(Run(CArchiveProgressDlg::kExport, project.string(), archive));
    std::string listing = RunOutput("unzip -Z1 '" + archive + "'");
    EXPECT_NE(listing.find("Lesson.nvp"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Lesson.nxp"), std::string::npos) << listing;
    EXPECT_EQ(maximum, int(before.size()));
}

TEST_F(ArchiveTest, OnlyTrueCountsAsSuccess) {
    const fs::path project = MakeProject("Lesson");
    struct Case {
        const char* result;
        bool ok;
    };
    const Case cases[] = {
        {"True", true},
        {"False", false},
        {"None", false},
        {"1", false},
        {"1 / 0", false},
        {"'yes'", false},
        // The callback answers 0 to bad arguments and 1 to good ones.
        {"progress('a', 1) == 0 and progress(3, 1) == 1", true},
    };
    for (const Case& c : cases) {
        UseScript(std::string("def archiveAdd(source, target, progress):\n    return ") + c.result +
                  "\n\ndef archiveExt(source, target, progress):\n    return True\n");
        EXPECT_EQ(Run(CArchiveProgressDlg::kExport, project.string(), dir.path() + "/a.nxp"), c.ok)
            << c.result;
    }
    // A module without the function fails without calling anything.
    UseScript("def archiveExt(source, target, progress):\n    return True\n");
    EXPECT_FALSE(Run(CArchiveProgressDlg::kExport, project.string(), dir.path() + "/a.nxp"));
    EXPECT_TRUE(Run(CArchiveProgressDlg::kImport, dir.path() + "/a.nxp", dir.path() + "/b"));
}

TEST_F(ArchiveTest, TheBarTakesTheWholeRange) {
    UseScript("def archiveAdd(source, target, progress):\n"
              "    progress(100000, 70000)\n"
              "    return True\n");
    ASSERT_TRUE(Run(CArchiveProgressDlg::kExport, dir.path(), dir.path() + "/a.nxp"));
    EXPECT_EQ(maximum, 100000);
    EXPECT_EQ(position, 70000);
}

// The archive is a file like any the user saves: its mode follows the umask. Packing writes
// nothing into the program's folder (no compiled script beside it).
TEST_F(ArchiveTest, TheArchiveTakesTheUmaskAndTheProgramFolderStaysAsItIs) {
    const fs::path project = MakeProject("Lesson");
    const auto names = [this] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(program.path()))
            names.push_back(fs::relative(entry.path(), program.path()).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto programFiles = names();
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        const std::string archive = dir.path() + "/Lesson-" + std::to_string(mask) + ".nxp";
        const mode_t saved = umask(mask);
        const bool ok = Run(CArchiveProgressDlg::kExport, project.string(), archive);
        umask(saved);
        ASSERT_TRUE(ok) << mask;
        EXPECT_EQ(fs::status(archive).permissions(), fs::perms(0666 & ~mask)) << mask;
    }
    EXPECT_EQ(names(), programFiles);
}

// A job that fails ends the modal dialog as Cancel and the user is told; the command returns
// with nothing left open.
TEST_F(ArchiveTest, AFailedExportEndsTheDialogAndSaysSo) {
    const fs::path project = MakeProject("Lesson");
    ScriptedHost host;
    CVaranoDoc doc(host);
    doc.SetProjectPaths(FromNativePath((project / "Lesson.nvp").string()));
    const struct {
        const char* what;
        const char* script; // null: the program's own
        const char* picked;
    } cases[] = {
        {"a folder that is not there", nullptr, "missing/folder"},
        {"a script that raises",
         "def archiveAdd(source, target, progress):\n"
         "    progress(2, 1)\n"
         "    raise OSError('disk full')\n",
         "out"},
        {"a script that does not import", "raise ImportError('broken')\n", "out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.script)
            UseScript(c.script);
        fs::create_directories(fs::path(dir.path()) / "out");
        boxes.Clear();
        ui::ManualClock clock;
        wxTheApp->CallAfter([&] { clock.Advance(1000); });
        EXPECT_FALSE(
            ProjectArchive::Export(nullptr, doc, FromNativePath(dir.path() + "/" + c.picked)));
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3057});
        EXPECT_TRUE(wxTopLevelWindows.empty());
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "out" / "Lesson.nxp"));
    }
}

// With no project open there is nothing to pack (the document's empty folder once packed the
// program's own folder into a nameless ".nxp"): the user is told, and nothing is written.
TEST_F(ArchiveTest, WithNoProjectOpenExportSaysSoAndWritesNothing) {
    ScriptedHost host;
    CVaranoDoc doc(host);
    const fs::path picked = fs::path(dir.path()) / "out";
    fs::create_directories(picked);
    EXPECT_FALSE(ProjectArchive::Export(nullptr, doc, FromNativePath(picked.string())));
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3067});
    EXPECT_TRUE(fs::is_empty(picked));
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

TEST_F(ArchiveTest, HostileMembersAreRefusedAndTheNewFolderGoes) {
    for (const char* member : {"../x", "/etc/x", "a/../../x", "..\\x", "C:\\x", "\\x"}) {
        const std::string archive = dir.path() + "/evil.nxp";
        // A harmless member first: nothing at all may be written.
        int status = -1;
        const std::string made = RunOutput(
            "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
            "z.writestr('Evil/Evil.nvp','p'); z.writestr(zipfile.ZipInfo(sys.argv[2]),'x'); "
            "z.close()\" '" +
                archive + "' '" + member + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        const fs::path install = fs::path(dir.path()) / "install";
        fs::create_directories(install / "Project");
        boxes.Clear();
        const std::string project = Import(archive, install);
        EXPECT_TRUE(project.empty()) << member;
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3059}) << member;
        EXPECT_FALSE(fs::exists(install / "Project" / "evil")) << member;
        EXPECT_FALSE(fs::exists(install / "x")) << member;
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "x")) << member;
        EXPECT_FALSE(fs::exists(install / "Project" / "x")) << member;
    }
}

// Every folder and file under `root` but those under `skip`.
std::map<std::string, std::string> TreeWithout(const fs::path& root, const std::string& skip) {
    std::map<std::string, std::string> tree = Tree(root);
    std::erase_if(tree, [&](const auto& entry) { return entry.first.rfind(skip, 0) == 0; });
    return tree;
}

// A zip archive at `path` holding the members (name, bytes), made by the system's Python.
void MakeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members,
             const fs::path& scratch) {
    std::string command = "/usr/bin/python3 -c \"import zipfile,sys; "
                          "z=zipfile.ZipFile(sys.argv[1],'w'); "
                          "[z.writestr(n, open(f,'rb').read()) for n, f in "
                          "zip(sys.argv[2::2], sys.argv[3::2])]; z.close()\" '" +
                          path.string() + "'";
    int count = 0;
    for (const auto& [name, bytes] : members) {
        const fs::path file = scratch / ("member" + std::to_string(count++));
        Write(file, bytes);
        command += " '" + name + "' '" + file.string() + "'";
    }
    int status = -1;
    const std::string said = RunOutput(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
}

// Whatever the name box is given, the project goes into a new folder of its own inside the
// projects folder: a name that would lead elsewhere is refused with the reason and asked for
// again, and nothing is written anywhere else.
TEST_F(ArchiveTest, ImportNamesThatWouldLeaveTheProjectsFolderAreAskedForAgain) {
    const fs::path project = MakeProject("Lesson");
    const fs::path archive = fs::path(dir.path()) / "Lesson.nxp";
    ASSERT_TRUE(Run(CArchiveProgressDlg::kExport, project.string(), archive.string()));
    const fs::path install = fs::path(dir.path()) / "qk318";
    fs::create_directories(install / "Project" / "Lesson");
    const std::string outside = FromNativePath(dir.path() + "/outside");
    // Each with the reason it is refused for.
    const std::pair<std::string, UINT> refused[] = {
        {"../x", 3071},  {"../../../../../outsideX", 3071},
        {"a/b", 3071},   {"..", 3095},
        {" .. ", 3095},  {".", 3095},
        {outside, 3071}, {"x\\..\\..\\y", 3071},
        {"a:b", 3071},   {"", 3094},
        {"   ", 3094}};
    const std::string good = "Lesson 2";
    for (const auto& [bad, why] : refused) {
        SCOPED_TRACE("'" + bad + "'");
        const auto before = Tree(dir.path());
        for (const bool giveUp : {true, false}) {
            std::vector<std::pair<std::string, UINT>> asked; // name offered, reason
            boxes.Clear();
            const std::string imported =
                Import(archive, install, [&](std::string& name, UINT reason) {
                    asked.emplace_back(name, reason);
                    if (asked.size() == 2 && giveUp)
                        return false;
                    name = asked.size() == 1 ? bad : good;
                    return true;
                });
            ASSERT_GE(asked.size(), 2u);
            EXPECT_EQ(asked[0], std::make_pair(std::string("Lesson"), 3061u));
            // Offered again as typed (the spaces around it cut), with why it was refused.
            const auto first = bad.find_first_not_of(' ');
            const std::string trimmed =
                first == std::string::npos
                    ? std::string()
                    : bad.substr(first, bad.find_last_not_of(' ') - first + 1);
            EXPECT_EQ(asked[1], std::make_pair(trimmed, why));
            if (giveUp) {
                EXPECT_TRUE(imported.empty());
                EXPECT_EQ(boxes.Ids(), std::vector<UINT>{});
                EXPECT_EQ(Tree(dir.path()), before);
                continue;
            }
            EXPECT_EQ(asked.size(), 2u);
            EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3058});
            const fs::path copy = install / "Project" / good;
            EXPECT_EQ(ToNativePath(imported), (copy / (good + ".nvp")).string());
            EXPECT_TRUE(fs::is_regular_file(copy / "Image" / "page1.jpg"));
            EXPECT_EQ(TreeWithout(dir.path(), "qk318/Project/" + good), before);
            fs::remove_all(copy);
        }
    }
}

// The archive's own name is held to the same rule: one that is no project's name is asked for
// before anything is unpacked.
TEST_F(ArchiveTest, AnArchiveWhoseNameIsNoProjectNameAsksForOne) {
    const fs::path project = MakeProject("Lesson");
    const fs::path packed = fs::path(dir.path()) / "packed.nxp";
    ASSERT_TRUE(Run(CArchiveProgressDlg::kExport, project.string(), packed.string()));
    const fs::path install = fs::path(dir.path()) / "qk318";
    fs::create_directories(install / "Project");
    // The title is the file name without its last four characters.
    const std::tuple<const char*, const char*, UINT> files[] = {
        {"...nxp", "..", 3095}, {"..nxp", ".", 3095}, {"a:b.nxp", "a:b", 3071}, {".nxp", "", 3094}};
    for (const auto& [file, title, why] : files) {
        SCOPED_TRACE(file);
        const fs::path archive = fs::path(dir.path()) / "archives" / file;
        fs::create_directories(archive.parent_path());
        fs::copy_file(packed, archive, fs::copy_options::overwrite_existing);
        const auto before = Tree(dir.path());
        std::vector<std::pair<std::string, UINT>> asked;
        boxes.Clear();
        const std::string imported = Import(archive, install, [&](std::string& name, UINT reason) {
            asked.emplace_back(name, reason);
            name = "Named";
            return true;
        });
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, UINT>>{{title, why}}));
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3058});
        const fs::path named = install / "Project" / "Named";
        EXPECT_EQ(ToNativePath(imported), (named / "Named.nvp").string());
        EXPECT_TRUE(fs::exists(named / "DB" / "Named.ndb"));
        EXPECT_EQ(TreeWithout(dir.path(), "qk318/Project/Named"), before);
        fs::remove_all(named);
    }
}

// An archive that unpacks well but holds no project is not imported and leaves nothing behind;
// the box says that no project file stands at its top (3096) when none does, as in a folder
// zipped by hand with the folder itself, and that the import failed (3059) when one there cannot
// be read.
TEST_F(ArchiveTest, AnArchiveWithoutAProjectIsNotImported) {
    const std::string project =
        "<?xml version=\"1.0\"?><QUILLProject xmlns=\"urn:QUILLProject\" ProjectName=\"Sub.nvp\" "
        "DBName=\"Sub.ndb\"/>";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;
        UINT box;
    } cases[] = {
        {"a text file alone", {{"readme.txt", "read me"}}, 3096},
        {"a project file that is none",
         {{"nonvp.nvp", "not a project"}, {"Image/a.jpg", "j"}},
         3059},
        {"a project folder inside", {{"Sub/Sub.nvp", project}, {"Sub/DB/Sub.ndb", "models"}}, 3096},
        {"nothing", {}, 3096},
    };
    const fs::path install = fs::path(dir.path()) / "qk318";
    fs::create_directories(install / "Project" / "Other");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = fs::path(dir.path()) / "nonvp.nxp";
        fs::remove(archive);
        MakeZip(archive, c.members, fs::path(dir.path()) / "scratch");
        const auto before = Tree(install);
        boxes.Clear();
        EXPECT_EQ(Import(archive, install), "");
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{c.box});
        EXPECT_EQ(Tree(install), before);
        EXPECT_TRUE(wxTopLevelWindows.empty());
    }
}

// A project file written by hand may name its database or itself outside its folder; the
// imported project names both inside its own folder.
TEST_F(ArchiveTest, AnImportedProjectKeepsItsDatabaseInsideItsFolder) {
    const fs::path project = MakeProject("Lesson");
    const std::string file = FromNativePath((project / "Lesson.nvp").string());
    const std::pair<const char*, const char*> names[] = {
        {"Lesson.nvp", "..\\..\\..\\escaped.ndb"},
        {"..\\..\\Lesson.nvp", "Lesson.ndb"},
        {"Lesson.nvp", "/tmp/escaped.ndb"},
    };
    for (const auto& [projectName, databaseName] : names) {
        SCOPED_TRACE(std::string(projectName) + " " + databaseName);
        CProjectXml xml;
        ASSERT_EQ(S_OK, xml.InitializeControl(file));
        ASSERT_TRUE(SUCCEEDED(xml.SetProjectName(projectName)));
        ASSERT_TRUE(SUCCEEDED(xml.SetDBName(databaseName)));
        ASSERT_TRUE(SUCCEEDED(xml.Save(file)));
        const fs::path archive = fs::path(dir.path()) / "Lesson.nxp";
        ASSERT_TRUE(Run(CArchiveProgressDlg::kExport, project.string(), archive.string()));
        const fs::path install = fs::path(dir.path()) / "qk318";
        fs::remove_all(install);
        const std::string imported = Import(archive, install);
        ASSERT_FALSE(imported.empty());
        CProjectXml back;
        ASSERT_EQ(S_OK, back.InitializeControl(imported));
        const std::string folder = FromNativePath((install / "Project" / "Lesson").string());
        EXPECT_EQ(back.GetProjectFilePath(), folder + "\\Lesson.nvp");
        EXPECT_EQ(back.GetDBFilePath(), folder + "\\DB\\Lesson.ndb");
    }
}

TEST_F(ArchiveTest, ExportNumbersTheNameAndImportRenamesAProjectThatExists) {
    const fs::path project = MakeProject("Lesson");
    ScriptedHost host;
    CVaranoDoc doc(host);
    doc.SetProjectPaths(FromNativePath((project / "Lesson.nvp").string()));
    const fs::path picked = fs::path(dir.path()) / "out";
    Write(picked / "Lesson.nxp", "an older archive");
    ui::ManualClock clock;
    wxTheApp->CallAfter([&] { clock.Advance(1000); });
    ASSERT_TRUE(ProjectArchive::Export(nullptr, doc, FromNativePath(picked.string())));
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3056});
    ASSERT_TRUE(fs::exists(picked / "Lesson_0.nxp"));

    // "Lesson" exists among the projects: the user names the new one "Copy".
    const fs::path install = fs::path(dir.path()) / "install";
    fs::create_directories(install / "Project" / "Lesson_0");
    int asked = 0;
    wxTheApp->CallAfter([&] { clock.Advance(1000); });
    const std::string imported = ProjectArchive::Import(
        nullptr, FromNativePath((picked / "Lesson_0.nxp").string()),
        FromNativePath(install.string()), [&](std::string& name, UINT reason) {
            ++asked;
            EXPECT_EQ(name, "Lesson_0");
            EXPECT_EQ(reason, 3061u);
            name = "Copy";
            return true;
        });
    EXPECT_EQ(asked, 1);
    const fs::path copy = install / "Project" / "Copy";
    EXPECT_EQ(ToNativePath(imported), (copy / "Copy.nvp").string());
    EXPECT_TRUE(fs::exists(copy / "DB" / "Copy.ndb"));
    EXPECT_FALSE(fs::exists(copy / "Lesson.nvp"));
    CProjectXml xml;
    ASSERT_TRUE(SUCCEEDED(xml.InitializeControl(imported)));
    EXPECT_EQ(GetFileNameFromPath(xml.GetProjectFilePath()), "Copy.nvp");
    EXPECT_EQ(GetFileNameFromPath(xml.GetDBFilePath()), "Copy.ndb");
    // The links follow the project to its new folder; the web address stays.
    const std::string stored = FromNativePath(copy.string());
    EXPECT_EQ(xml.GetImagePath(0, 0), stored + "\\Image\\page1.jpg");
    EXPECT_EQ(xml.GetLinkPath(0, 0, 0), stored + "\\Data\\notes.pdf");
    EXPECT_EQ(xml.GetLinkPath(0, 0, 1), stored + "\\Sound\\Lesson0001_0.wma");
    EXPECT_EQ(xml.GetLinkPath(0, 0, 2), "http://example.org/Data/x.pdf");
    EXPECT_EQ(boxes.Ids(), (std::vector<UINT>{3056, 3058}));

    // A path that is no archive file.
    boxes.Clear();
    EXPECT_TRUE(ProjectArchive::Import(nullptr, FromNativePath(dir.path()),
                                       FromNativePath(install.string()), nullptr)
                    .empty());
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3070});
}

// A project named in another language goes out and comes back under another such name whatever
// locale the user runs the program in: its pages, links and recognition database unchanged.
class ArchiveLocaleTest : public ArchiveTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"})
            if (const char* value = std::getenv(name))
                saved_[name] = value;
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", GetParam(), 1);
        if (std::setlocale(LC_ALL, "") == nullptr) {
            // A locale the system lacks is made in the test's folder.
            const std::string locale = GetParam();
            const size_t dot = locale.find('.');
            const std::string made = RunOutput("localedef -i " + locale.substr(0, dot) + " -f " +
                                               locale.substr(dot + 1) + " '" + locales_.path() +
                                               "/" + locale + "' 2>&1");
            setenv("LOCPATH", locales_.path().c_str(), 1);
            if (std::setlocale(LC_ALL, "") == nullptr)
                GTEST_SKIP() << "the locale " << GetParam()
                             << " is not installed and could not be made: " << made;
        }
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LOCPATH"})
            unsetenv(name);
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
        ArchiveTest::TearDown();
    }

    test_support::TempDir locales_{"archive-locales"};
    std::map<std::string, std::string> saved_;
};

TEST_P(ArchiveLocaleTest, ANameInAnyLanguageIsExportedAndImportedUnderAnother) {
    const std::string name = "\u00dcbung 1", other = "\u00dcbung 2";
    const fs::path project = MakeProject(name);
    const std::string stored = FromNativePath(project.string());
    const std::string projectFile = stored + "\\" + name + ".nvp";
    const std::string database = stored + "\\DB\\" + name + ".ndb";
    // Two pages named as the program names them, trained into the project's database.
    fs::remove(ToNativePath(database));
    CProjectXml xml;
    ASSERT_EQ(S_OK, xml.InitializeControl(projectFile));
    CRXTrainer trainer;
    ASSERT_NE(0, trainer.LoadDatabase(database));
    std::map<std::string, std::string> pages; // picture file -> page picture
    for (const char* page : {"logo", "coins"}) {
        const std::string file = name + "000" + std::to_string(pages.size() + 1) + ".jpg";
        const std::string path = stored + "\\Image\\" + file;
        fs::copy_file(training_test::page_picture(page), ToNativePath(path));
        ASSERT_EQ(S_OK, xml.AddFileInfo(path));
        ASSERT_EQ(S_OK, xml.AddContentPage(xml.GetFileInfoCount() - 1, 8, path));
        ASSERT_EQ(0, trainer.Train(path, file));
        pages[file] = page;
    }
    trainer.ReleaseDatabase();
    ASSERT_TRUE(SUCCEEDED(xml.Save(projectFile)));
    const auto exported = Tree(project);

    ScriptedHost host;
    CVaranoDoc doc(host);
    doc.SetProjectPaths(projectFile);
    const fs::path picked = fs::path(dir.path()) / ("Sch\u00fcler");
    fs::create_directories(picked);
    ui::ManualClock clock;
    wxTheApp->CallAfter([&] { clock.Advance(1000); });
    ASSERT_TRUE(ProjectArchive::Export(nullptr, doc, FromNativePath(picked.string())));
    const fs::path archive = picked / (name + ".nxp");
    ASSERT_TRUE(fs::is_regular_file(archive));

    // A project of the archive's name exists: the user names the new one.
    const fs::path install = fs::path(dir.path()) / "install";
    fs::create_directories(install / "Project" / name);
    wxTheApp->CallAfter([&] { clock.Advance(1000); });
    const std::string imported =
        ProjectArchive::Import(nullptr, FromNativePath(archive.string()),
                               FromNativePath(install.string()), [&](std::string& asked, UINT) {
                                   asked = other;
                                   return true;
                               });
    EXPECT_EQ(boxes.Ids(), (std::vector<UINT>{3056, 3058}));
    const fs::path copy = install / "Project" / other;
    ASSERT_EQ(ToNativePath(imported), (copy / (other + ".nvp")).string());

    // Every file came back with its bytes; the project file and database took the new name.
    auto unpacked = Tree(copy);
    auto expected = exported;
    EXPECT_EQ(unpacked["DB/" + other + ".ndb"], expected["DB/" + name + ".ndb"]);
    for (auto* tree : {&unpacked, &expected})
        for (const std::string& renamed : {name, other}) {
            tree->erase(renamed + ".nvp");
            tree->erase("DB/" + renamed + ".ndb");
        }
    EXPECT_EQ(unpacked, expected);

    // The pages and links lie in the new folder; the web address stays.
    CProjectXml back;
    ASSERT_EQ(S_OK, back.InitializeControl(imported));
    EXPECT_EQ(GetFileNameFromPath(back.GetProjectFilePath()), other + ".nvp");
    EXPECT_EQ(GetFileNameFromPath(back.GetDBFilePath()), other + ".ndb");
    const std::string there = FromNativePath(copy.string());
    ASSERT_EQ(back.GetFileInfoCount(), 3);
    EXPECT_EQ(back.GetImagePath(0, 0), there + "\\Image\\page1.jpg");
    EXPECT_EQ(back.GetLinkPath(0, 0, 0), there + "\\Data\\notes.pdf");
    EXPECT_EQ(back.GetLinkPath(0, 0, 1), there + "\\Sound\\Lesson0001_0.wma");
    EXPECT_EQ(back.GetLinkPath(0, 0, 2), "http://example.org/Data/x.pdf");

    // The unpacked database recognises each page under the camera by its picture's name.
    CPageRecognizer recognizer;
    ASSERT_TRUE(recognizer.LoadDatabase(there + "\\DB\\" + other + ".ndb"));
    for (int page = 1; page <= 2; ++page) {
        const std::string picture = back.GetImagePath(page, 0);
        const std::string file = GetFileNameFromPath(picture);
        SCOPED_TRACE(file);
        EXPECT_EQ(picture, there + "\\Image\\" + file);
        recognizer.SetFrameSource(training_test::camera_view(picture));
        ASSERT_EQ(1, recognizer.CaptureFrame(0));
        std::string label;
        EXPECT_GT(recognizer.Recognize(0, label), 1);
        EXPECT_EQ(label, file) << pages[file];
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ArchiveLocaleTest,
                         ::testing::Values("C", "C.UTF-8", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
