// Project archives: the real script packs and unpacks a project tree; fixture scripts show what
// counts as success; hostile archives are refused before anything is written.
#include <project/archive_dlg.h>

#include <project/path_helpers.h>
#include <project/project_xml.h>
#include <project/varano_doc.h>

#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>

#include <gtest/gtest.h>

#include "large_project.h"
#include "run_output.h"
#include "scripted_host.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <wx/app.h>
#include <wx/gauge.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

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
    void SetUp() override { SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR) + "\\"); }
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

TEST_F(ArchiveTest, HostileMembersAreRefusedAndTheNewFolderGoes) {
    for (const char* member : {"../x", "/etc/x", "a/../../x"}) {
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
        ui::ManualClock clock;
        wxTheApp->CallAfter([&] { clock.Advance(1000); });
        boxes.Clear();
        const std::string project = ProjectArchive::Import(
            nullptr, FromNativePath(archive), FromNativePath(install.string()), nullptr);
        EXPECT_TRUE(project.empty()) << member;
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3059}) << member;
        EXPECT_FALSE(fs::exists(install / "Project" / "evil")) << member;
        EXPECT_FALSE(fs::exists(install / "x")) << member;
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "x")) << member;
        EXPECT_FALSE(fs::exists(install / "Project" / "x")) << member;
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
    const std::string imported =
        ProjectArchive::Import(nullptr, FromNativePath((picked / "Lesson_0.nxp").string()),
                               FromNativePath(install.string()), [&](std::string& name) {
                                   ++asked;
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

} // namespace
