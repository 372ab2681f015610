#include "project/path_helpers.h"
#include "project/varano_doc.h"

#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>

#include "file_bytes.h"
#include "obey_permissions.h"
#include "scripted_host.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string registry_value(const char* name) {
    char buffer[MAX_PATH] = "untouched";
    CVaranoDoc::ReadRegistryValue(name, buffer);
    return buffer;
}

class VaranoDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        setenv("QK318_REGISTRY_DIR", (dir_.path() + "/registry").c_str(), 1);
        SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));
        install_ = FromNativePath(dir_.path() + "/install");
        ASSERT_TRUE(CVaranoDoc::WriteRegistryValue("InstallPath", install_ + "\\"));
        doc_ = std::make_unique<CVaranoDoc>(host_);
        host_.document = doc_.get();
    }
    void TearDown() override {
        doc_.reset();
        unsetenv("QK318_REGISTRY_DIR");
        SetProgramFolder("");
    }

    // Answers the new-project dialog with the name in the default folder.
    void name_project(const std::string& name) {
        host_.dialog = [name](CNewContentDlg& dlg) {
            dlg.OnChangeName(name, dlg.GetFolder());
            return dlg.OnOK(name) ? IDOK : IDCANCEL;
        };
    }
    BOOL create(const std::string& name) {
        name_project(name);
        return doc_->OnNewDocument();
    }
    // Stored path of a project's file in the default folder.
    std::string project_file(const std::string& name) const {
        return install_ + "\\Project\\" + name + "\\" + name + ".nvp";
    }
    fs::path native(const std::string& stored) const { return fs::path(ToNativePath(stored)); }
    // A page captured into the open project since its last save.
    std::string capture(const std::string& name) {
        const std::string path = doc_->GetImageFolder() + "\\" + name;
        write_bytes(native(path), "jpg");
        doc_->GetCapturedFileList().push_back(path);
        doc_->GetProjectXml().AddFileInfo(path);
        doc_->SetModifiedFlag(TRUE);
        return path;
    }

    test_support::TempDir dir_{"qk318-doc"};
    ui::MessageBoxRecorder boxes_;
    std::string install_;
    ScriptedHost host_;
    std::unique_ptr<CVaranoDoc> doc_;
};

TEST_F(VaranoDocTest, NewProjectMakesItsFolderTreeAndFile) {
    ASSERT_TRUE(create("Math"));
    const std::string path = project_file("Math");
    for (const char* sub : {"", "\\Sound", "\\Image", "\\DB", "\\Data"})
        EXPECT_TRUE(fs::is_directory(native(install_ + "\\Project\\Math" + sub))) << sub;
    EXPECT_TRUE(boxes_.Ids().empty());
    EXPECT_THAT(host_.calls,
                ElementsAre("button 5 off", "new project dialog", "recent " + path, "deactivate",
                            "title QK318 - Math", "reload", "activate 1"));
    EXPECT_EQ(path, registry_value("RECENT_LOADING_PATH"));
    EXPECT_TRUE(doc_->IsProjectOpen());
    EXPECT_FALSE(doc_->IsModified());
    EXPECT_EQ("Math", doc_->GetProjectName());
    EXPECT_EQ(install_ + "\\Project\\Math\\Image", doc_->GetImageFolder());
    EXPECT_EQ(install_ + "\\Project\\Math\\DB", doc_->GetDBFolder());
    EXPECT_EQ(install_ + "\\Project\\Math\\Sound", doc_->GetSoundFolder());
    EXPECT_EQ(install_ + "\\Project\\Math\\Data", doc_->GetDataFolder());
    EXPECT_EQ(path, doc_->GetProjectXml().GetProjectFilePath());
    EXPECT_EQ(install_ + "\\Project\\Math\\DB\\Math.ndb", doc_->GetProjectXml().GetDBFilePath());

    CProjectXml saved;
    ASSERT_EQ(S_OK, saved.InitializeControl(path));
    EXPECT_EQ(0, saved.GetFileInfoCount());
}

TEST_F(VaranoDocTest, PictureNamesCountOnAcrossProjects) {
    EXPECT_EQ("IMAGE0001.jpg", doc_->GetNextImageFileName()); // no project name yet
    doc_->ResetPictureCounter();
    ASSERT_TRUE(create("Lesson"));
    EXPECT_EQ("Lesson0001.jpg", doc_->GetNextImageFileName());
    doc_->ResetPictureCounter();
    write_bytes(native(doc_->GetImageFolder() + "\\Lesson0001.jpg"), "1");
    write_bytes(native(doc_->GetImageFolder() + "\\Lesson0002.jpg"), "2");
    EXPECT_EQ("Lesson0003.jpg", doc_->GetNextImageFileName());

    ASSERT_TRUE(create("Art"));
    EXPECT_EQ("Art0004.jpg", doc_->GetNextImageFileName());
    doc_->ResetPictureCounter();
    EXPECT_EQ("Art0001.jpg", doc_->GetNextImageFileName());
}

// A name no project may have is refused with its reason: by the dialog, which stays open for
// another name, and by the document should a dialog let one through.
TEST_F(VaranoDocTest, NamesThatCannotNameAFolderAreRefused) {
    const std::pair<const char*, UINT> names[] = {
        {"a/b", 3071}, {"a:b", 3071}, {"a?b", 3071},  {"a*b", 3071},  {"a<b", 3071},
        {"a>b", 3071}, {"a|b", 3071}, {"a\"b", 3071}, {"a\\b", 3071}, {"../x", 3071},
        {"   ", 3094}, {"", 3094},    {".", 3095},    {"..", 3095},   {" .. ", 3095}};
    for (const auto& [name, why] : names) {
        for (const bool byTheDialog : {true, false}) {
            SCOPED_TRACE(std::string("'") + name + (byTheDialog ? "' dialog" : "' document"));
            host_.Clear();
            boxes_.Clear();
            if (byTheDialog) {
                name_project(name);
            } else {
                host_.dialog = [name = std::string(name)](CNewContentDlg& dlg) {
                    dlg.OnChangeName(name, dlg.GetFolder());
                    return IDOK;
                };
            }
            doc_->OnNewDocument();
            EXPECT_EQ(std::vector<UINT>{why}, boxes_.Ids());
            EXPECT_FALSE(doc_->IsProjectOpen());
            EXPECT_FALSE(fs::exists(native(install_)));
            EXPECT_THAT(host_.Calls("deactivate"), IsEmpty());
        }
    }
}

TEST_F(VaranoDocTest, FailedCreationLeavesTheOpenProjectAndRemovesOnlyWhatItMade) {
    ASSERT_TRUE(create("Math"));
    const std::string picture = capture("Math0001.jpg");
    // A folder named like the new project is there already, with a file of its own.
    write_bytes(native(install_ + "\\Project\\Art\\notes.txt"), "mine");

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    const std::string sheets = dir_.path() + "/no-sheet";
    fs::create_directories(sheets);
    const fs::path art = native(install_ + "\\Project\\Art");
    std::optional<ObeyFilePermissions> obey; // the super-user meets the permissions too
    const std::vector<Case> cases = {
        {"project file not written", [&] { SetProgramFolder(FromNativePath(sheets)); },
         [&] { SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR)); }},
        {"folder not writable",
         [&] {
             fs::permissions(art, fs::perms::owner_read | fs::perms::owner_exec);
             obey.emplace();
         },
         [&] {
             obey.reset();
             fs::permissions(art, fs::perms::owner_all);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_.Clear();
        boxes_.Clear();
        boxes_.Answer({IDNO}); // do not save Math
        c.arrange();
        EXPECT_FALSE(create("Art"));
        c.restore();
        EXPECT_EQ((std::vector<UINT>{3013, 3012}), boxes_.Ids());
        EXPECT_EQ(
            (std::vector<std::string>{"mine"}),
            std::vector<std::string>{read_bytes(native(install_ + "\\Project\\Art\\notes.txt"))});
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(native(install_ + "\\Project\\Art")))
            left.push_back(entry.path().filename().string());
        EXPECT_THAT(left, ElementsAre("notes.txt"));
        // Math is still the open project, with its unsaved picture.
        EXPECT_EQ("Math", doc_->GetProjectName());
        EXPECT_EQ(project_file("Math"), doc_->GetProjectXml().GetProjectFilePath());
        EXPECT_TRUE(doc_->IsModified());
        EXPECT_TRUE(fs::exists(native(picture)));
        EXPECT_THAT(host_.Calls("deactivate"), IsEmpty());
        EXPECT_EQ(project_file("Math"), registry_value("RECENT_LOADING_PATH"));
    }

    // A folder tree made from nothing goes completely.
    boxes_.Answer({IDNO});
    SetProgramFolder(FromNativePath(sheets));
    host_.dialog = [&](CNewContentDlg& dlg) {
        dlg.OnFolderPicked(FromNativePath(dir_.path()) + "\\new\\deeper");
        return dlg.OnOK("Bio") ? IDOK : IDCANCEL;
    };
    EXPECT_FALSE(doc_->OnNewDocument());
    EXPECT_FALSE(fs::exists(dir_.path() + "/new"));
}

TEST_F(VaranoDocTest, SaveQuestionBeforeANewProject) {
    ASSERT_TRUE(create("Math"));

    // No, then the dialog cancelled or the name refused: no new project, so Math stays open
    // with its pages, their pictures and the change that Save keeps them with.
    std::string picture = capture("Math0001.jpg");
    const std::pair<const char*, std::function<int(CNewContentDlg&)>> endings[] = {
        {"cancelled", nullptr},
        {"name refused",
         [](CNewContentDlg& dlg) {
             dlg.OnChangeName("a:b", dlg.GetFolder());
             return dlg.OnOK("a:b") ? IDOK : IDCANCEL;
         }},
    };
    for (const auto& [what, dialog] : endings) {
        SCOPED_TRACE(what);
        host_.Clear();
        boxes_.Clear();
        boxes_.Answer({IDNO});
        host_.dialog = dialog;
        doc_->OnNewDocument();
        EXPECT_EQ(dialog ? (std::vector<UINT>{3013, 3071}) : std::vector<UINT>{3013}, boxes_.Ids());
        EXPECT_TRUE(fs::exists(native(picture)));
        EXPECT_THAT(doc_->GetCapturedFileList(), ElementsAre(picture));
        EXPECT_TRUE(doc_->IsModified());
        EXPECT_EQ("button 5 on", host_.Calls("button").back());
        EXPECT_EQ("Math", doc_->GetProjectName());
    }

    // Cancel to the question: nothing happens.
    host_.Clear();
    boxes_.Clear();
    boxes_.Answer({IDCANCEL});
    EXPECT_FALSE(doc_->OnNewDocument());
    EXPECT_THAT(host_.Calls("new project dialog"), IsEmpty());
    EXPECT_TRUE(doc_->IsModified());

    // Yes, but the save is stopped at the database update: no new project, nothing lost.
    picture = capture("Math0002.jpg");
    host_.Clear();
    boxes_.Clear();
    boxes_.Answer({IDYES});
    host_.updates = {IDCANCEL};
    name_project("Art");
    EXPECT_FALSE(doc_->OnNewDocument());
    EXPECT_EQ((std::vector<UINT>{3013, 2150}), boxes_.Ids());
    EXPECT_THAT(host_.Calls("new project dialog"), IsEmpty());
    EXPECT_TRUE(fs::exists(native(picture)));
    EXPECT_TRUE(doc_->IsModified());

    // Yes and a good save: the picture now belongs to Math, and Art is made.
    host_.Clear();
    boxes_.Clear();
    boxes_.Answer({IDYES});
    EXPECT_TRUE(doc_->OnNewDocument());
    EXPECT_THAT(host_.Calls("file save"), ElementsAre("file save"));
    EXPECT_TRUE(fs::exists(native(picture)));
    EXPECT_EQ("Art", doc_->GetProjectName());
}

TEST_F(VaranoDocTest, OpeningProjects) {
    ASSERT_TRUE(create("Math"));
    ASSERT_TRUE(create("Art"));
    write_bytes(native(install_ + "\\Project\\x.xml"), "<QUILLProject/>");
    fs::rename(native(project_file("Math")), native(install_ + "\\Project\\Math\\Math.NVP"));
    const std::string math = install_ + "\\Project\\Math\\Math.NVP";

    // Files that are not projects fail without a word; the title comes back.
    for (const std::string& path : {install_ + "\\Project\\x.xml", install_ + "\\none.nvp"}) {
        SCOPED_TRACE(path);
        host_.Clear();
        boxes_.Clear();
        EXPECT_FALSE(doc_->OnOpenDocument(path));
        EXPECT_FALSE(doc_->WasOpenDeclined()) << "a file that is no project is no choice";
        EXPECT_THAT(boxes_.Ids(), IsEmpty());
        EXPECT_FALSE(doc_->WasOpenFailureShown()) << "nothing was said: the caller says it";
        EXPECT_THAT(host_.Calls("title"),
                    ElementsAre("title QK318 - Untitled", "title QK318 - Art"));
        EXPECT_EQ("Art", doc_->GetProjectName());
    }

    // The extension test ignores case; teach mode loads the recognition database.
    host_.Clear();
    boxes_.Clear();
    doc_->SetWorkMode(2);
    ASSERT_TRUE(doc_->OnOpenDocument(math));
    EXPECT_THAT(host_.calls, ElementsAre("title QK318 - Untitled", "recent " + math, "deactivate",
                                         "title QK318 - Math", "load database", "activate 1"));
    EXPECT_EQ(math, registry_value("RECENT_LOADING_PATH"));
    doc_->SetWorkMode(0);
}

// A file that does not load is said once, and the document stays as it was: the open project
// whole, with its paths and its title, and a page captured after it saved into it; or, with no
// project open, none at all, so that a capture is refused as at the start.
TEST_F(VaranoDocTest, AFailedOpenLeavesTheOpenProjectWholeOrNoneAtAll) {
    const std::string broken = install_ + "\\Broken\\Broken.nvp";
    const std::pair<const char*, const char*> files[] = {
        {"not XML", "not a project"},
        {"another root", "<Other/>"},
        {"empty", ""},
        {"cut short", "<QUILLProject ProjectName=\"Broken.nvp\"><FileInfo"},
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        write_bytes(native(broken), bytes);

        // None open: none afterwards, under the program's bare title.
        auto none = std::make_unique<CVaranoDoc>(host_);
        host_.Clear();
        boxes_.Clear();
        EXPECT_FALSE(none->OnOpenDocument(broken));
        EXPECT_EQ(std::vector<UINT>{3068}, boxes_.Ids());
        EXPECT_TRUE(none->WasOpenFailureShown());
        EXPECT_FALSE(none->IsProjectOpen());
        EXPECT_TRUE(none->GetProjectXml().IsEmpty());
        EXPECT_EQ("title QK318", host_.calls.back());
        EXPECT_THAT(host_.Calls("deactivate"), IsEmpty());
        none.reset();

        // Math open, changed and saved at the question, or untouched.
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(changed ? "saved at the question" : "untouched");
            ASSERT_TRUE(create("Math"));
            if (changed)
                capture(doc_->GetNextImageFileName());
            host_.Clear();
            boxes_.Clear();
            if (changed)
                boxes_.Answer({IDYES});
            EXPECT_FALSE(doc_->OnOpenDocument(broken));
            EXPECT_FALSE(doc_->WasOpenDeclined());
            EXPECT_TRUE(doc_->WasOpenFailureShown()) << "said once, by the document";
            EXPECT_EQ(changed ? (std::vector<UINT>{3063, 3068}) : std::vector<UINT>{3068},
                      boxes_.Ids());
            EXPECT_EQ("title QK318 - Math", host_.Calls("title").back());
            EXPECT_THAT(host_.Calls("deactivate"), IsEmpty());
            EXPECT_THAT(host_.Calls("recent"), IsEmpty());
            EXPECT_EQ(project_file("Math"), registry_value("RECENT_LOADING_PATH"));
            EXPECT_TRUE(doc_->IsProjectOpen());
            EXPECT_EQ("Math", doc_->GetProjectName());
            EXPECT_EQ(project_file("Math"), doc_->GetProjectXml().GetProjectFilePath());
            EXPECT_EQ(changed ? 1 : 0, doc_->GetProjectXml().GetFileInfoCount());

            // The next capture is Math's, and the next save keeps it.
            const std::string name = doc_->GetNextImageFileName();
            const std::string picture = capture(name);
            EXPECT_EQ(install_ + "\\Project\\Math\\Image\\" + name, picture);
            ASSERT_TRUE(doc_->SaveProject());
            EXPECT_FALSE(doc_->IsModified());
            EXPECT_TRUE(fs::exists(native(picture)));
            CProjectXml saved;
            ASSERT_EQ(S_OK, saved.InitializeControl(project_file("Math")));
            EXPECT_EQ(changed ? 2 : 1, saved.GetFileInfoCount());
            EXPECT_EQ(picture, saved.GetCameraImageFullPath(saved.GetFileInfoCount() - 1));
            fs::remove_all(native(install_ + "\\Project\\Math"));
        }
    }
}

TEST_F(VaranoDocTest, SaveQuestionBeforeOpening) {
    ASSERT_TRUE(create("Math"));
    ASSERT_TRUE(create("Art"));
    doc_->GetProjectXml().AddFileInfo("Art0001.jpg");
    const std::string art_before = read_bytes(native(project_file("Art")));
    const std::string math_before = read_bytes(native(project_file("Math")));
    std::string picture = capture("Art0001.jpg");

    // No, and Escape (cancel): the open is given up, Art stays under its own title; Math was
    // not tried, so nothing is known against it.
    host_.Clear();
    boxes_.Clear();
    boxes_.Answer({IDCANCEL});
    EXPECT_FALSE(doc_->OnOpenDocument(project_file("Math")));
    EXPECT_TRUE(doc_->WasOpenDeclined());
    host_.Clear();
    boxes_.Clear();
    boxes_.Answer({IDNO});
    EXPECT_FALSE(doc_->OnOpenDocument(project_file("Math")));
    EXPECT_TRUE(doc_->WasOpenDeclined());
    EXPECT_THAT(host_.Calls("title"), ElementsAre("title QK318 - Untitled", "title QK318 - Art"));
    EXPECT_EQ("Art", doc_->GetProjectName());
    EXPECT_TRUE(doc_->IsModified());

    // Yes with a save that fails: the open stops, the picture stays.
    host_.Clear();
    boxes_.Clear();
    boxes_.Answer({IDYES});
    host_.updates = {IDCANCEL};
    EXPECT_FALSE(doc_->OnOpenDocument(project_file("Math")));
    EXPECT_TRUE(doc_->WasOpenDeclined());
    EXPECT_EQ((std::vector<UINT>{3063, 2150}), boxes_.Ids());
    EXPECT_TRUE(fs::exists(native(picture)));
    EXPECT_EQ(art_before, read_bytes(native(project_file("Art"))));
    EXPECT_EQ("title QK318 - Art", host_.Calls("title").back());

    // Yes: Art is saved into its own file; the file being opened is not touched.
    host_.Clear();
    boxes_.Clear();
    boxes_.Answer({IDYES});
    ASSERT_TRUE(doc_->OnOpenDocument(project_file("Math")));
    EXPECT_FALSE(doc_->WasOpenDeclined());
    EXPECT_EQ(std::vector<UINT>{3063}, boxes_.Ids());
    EXPECT_NE(art_before, read_bytes(native(project_file("Art"))));
    EXPECT_EQ(math_before, read_bytes(native(project_file("Math"))));
    EXPECT_TRUE(fs::exists(native(picture))); // saved, so it stays
    EXPECT_EQ("Math", doc_->GetProjectName());
}

TEST_F(VaranoDocTest, SavingUpdatesTheDatabaseThenWritesThenDeletesRemovedFiles) {
    ASSERT_TRUE(create("Math"));
    CProjectXml& xml = doc_->GetProjectXml();
    ASSERT_EQ(S_OK, xml.AddFileInfo("Math0001.jpg"));
    const std::string before = read_bytes(native(project_file("Math")));
    const std::string removed = doc_->GetImageFolder() + "\\Old.jpg";
    write_bytes(native(removed), "old");
    const std::string added = doc_->GetDataFolder() + "\\sheet.pdf";
    write_bytes(native(added), "pdf");

    struct Case {
        const char* what;
        int update;
        bool sheet;
        std::vector<UINT> boxes;
    };
    const Case failures[] = {
        {"database update cancelled", IDCANCEL, true, {2150}},
        {"project file not written", IDOK, false, {2151}},
    };
    const std::string sheets = dir_.path() + "/no-sheet";
    fs::create_directories(sheets);
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        doc_->GetRemovedFileList() = {removed};
        doc_->GetAddedFileList() = {added};
        doc_->SetModifiedFlag(TRUE);
        host_.Clear();
        boxes_.Clear();
        host_.updates = {c.update};
        SetProgramFolder(c.sheet ? FromNativePath(QK318_PROGRAM_DIR) : FromNativePath(sheets));
        EXPECT_FALSE(doc_->SaveProject());
        EXPECT_EQ(c.boxes, boxes_.Ids());
        EXPECT_EQ(before, read_bytes(native(project_file("Math"))));
        EXPECT_TRUE(fs::exists(native(removed)));
        EXPECT_TRUE(doc_->IsModified());
        EXPECT_EQ(1u, doc_->GetRemovedFileList().size());
    }
    SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));

    host_.Clear();
    boxes_.Clear();
    ASSERT_TRUE(doc_->SaveProject());
    EXPECT_THAT(host_.calls,
                ElementsAre("update " + doc_->GetDBFolder() + " Math", "button 5 off"));
    EXPECT_NE(before, read_bytes(native(project_file("Math"))));
    EXPECT_FALSE(fs::exists(native(removed)));
    EXPECT_TRUE(fs::exists(native(added))); // now part of the saved project
    EXPECT_THAT(doc_->GetRemovedFileList(), IsEmpty());
    EXPECT_THAT(doc_->GetAddedFileList(), IsEmpty());
    EXPECT_FALSE(doc_->IsModified());
}

TEST_F(VaranoDocTest, ListedFilesAreDeletedOnlyInsideTheProjectFolder) {
    ASSERT_TRUE(create("Math"));
    const std::string stored_dir = FromNativePath(dir_.path());
    write_bytes(dir_.path() + "/outside.txt", "keep");
    write_bytes(dir_.path() + "/install/Project/Other/o.jpg", "keep");
    fs::create_directory_symlink(dir_.path(), native(doc_->GetDataFolder() + "\\link"));
    const std::string inside = doc_->GetDataFolder() + "\\in.txt";
    const std::vector<std::string> outside = {
        stored_dir + "\\outside.txt",
        doc_->GetDataFolder() + "\\..\\..\\Other\\o.jpg",
        doc_->GetDataFolder() + "\\link\\outside.txt",
        doc_->GetDataFolder(),
        doc_->GetImageFolder() + "\\..",
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "discarded" : "removed");
        write_bytes(native(inside), "x");
        auto& list = round == 0 ? doc_->GetAddedFileList() : doc_->GetRemovedFileList();
        list.assign(outside.begin(), outside.end());
        list.push_back(inside);
        if (round == 0)
            doc_->DiscardAddedFiles();
        else
            doc_->DeleteRemovedFiles();
        EXPECT_FALSE(fs::exists(native(inside)));
        EXPECT_TRUE(fs::exists(dir_.path() + "/outside.txt"));
        EXPECT_TRUE(fs::exists(dir_.path() + "/install/Project/Other/o.jpg"));
        EXPECT_TRUE(fs::is_directory(native(doc_->GetDataFolder())));
        EXPECT_THAT(doc_->GetAddedFileList(), IsEmpty());
        EXPECT_THAT(doc_->GetRemovedFileList(), IsEmpty());
    }
}

// What the main frame does when the camera is unplugged: save, then discard what was added
// since the last save. The save has taken the captured pictures in, so nothing of them goes.
TEST_F(VaranoDocTest, AnUnpluggedCameraKeepsThePicturesTheSaveTookIn) {
    ASSERT_TRUE(create("Math"));
    const std::string captured = doc_->GetImageFolder() + "\\Math_1.jpg";
    const std::string added = doc_->GetDataFolder() + "\\notes.txt";
    write_bytes(native(captured), "jpeg");
    write_bytes(native(added), "text");
    doc_->GetCapturedFileList().push_back(captured);
    doc_->GetAddedFileList().push_back(added);
    ASSERT_EQ(S_OK, doc_->GetProjectXml().AddFileInfo(captured)); // a page, as a capture makes
    doc_->SetModifiedFlag();
    ASSERT_TRUE(doc_->SaveProject());
    doc_->DiscardAddedFiles();
    doc_->SetModifiedFlag(FALSE);
    EXPECT_TRUE(fs::exists(native(captured)));
    EXPECT_TRUE(fs::exists(native(added)));
}

// Every file of a project's folder, by its path inside the folder, with its bytes.
std::map<std::string, std::string> files_in(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = read_bytes(entry.path());
    return files;
}

// A save deletes what was taken out of the project and nothing else: a file the program did
// not make stays wherever it lies in the project's folders, whatever its name, named by the
// project or not, and so does a picture a run that never saved left behind.
TEST_F(VaranoDocTest, ASaveDeletesOnlyWhatWasTakenOutOfTheProject) {
    ASSERT_TRUE(create("Math"));
    const std::string image = doc_->GetImageFolder();
    CProjectXml& xml = doc_->GetProjectXml();
    ASSERT_EQ(S_OK, xml.AddFileInfo(image + "\\Math0001.jpg"));
    write_bytes(native(image + "\\Math0001.jpg"), "page");
    const std::string gone = image + "\\Math0002.jpg"; // a deleted page's picture
    write_bytes(native(gone), "deleted page");
    const std::vector<std::string> kept = {image + "\\chalk board.png",
                                           image + "\\notes.txt",
                                           image + "\\Math0003.jpg",
                                           image + "\\IMAGE0001.jpg",
                                           image + "\\MATH0001.JPG.bak",
                                           doc_->GetDataFolder() + "\\sheet.pdf",
                                           doc_->GetSoundFolder() + "\\song.mp3"};
    for (const std::string& path : kept)
        write_bytes(native(path), "the teacher's");
    fs::create_directories(native(image + "\\old"));
    write_bytes(native(image + "\\old\\Math0004.jpg"), "the teacher's");

    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "save cancelled");
        doc_->GetRemovedFileList() = {gone};
        doc_->SetModifiedFlag(TRUE);
        host_.updates = {saved ? IDOK : IDCANCEL};
        EXPECT_EQ(saved, bool(doc_->SaveProject()));
        EXPECT_EQ(!saved, fs::exists(native(gone)));
        for (const std::string& path : kept)
            EXPECT_EQ("the teacher's", read_bytes(native(path))) << path;
        EXPECT_TRUE(fs::exists(native(image + "\\old\\Math0004.jpg")));
        EXPECT_EQ("page", read_bytes(native(image + "\\Math0001.jpg")));
    }
}

// An imported or older project can share one file between pages. A page deleted with its
// files queued keeps those another page still names: a file goes only at the save after which
// no page names it.
TEST_F(VaranoDocTest, ASaveKeepsTheFilesOfADeletedPageThatAnotherPageStillNames) {
    ASSERT_TRUE(create("Math"));
    CProjectXml& xml = doc_->GetProjectXml();
    const std::string notes = doc_->GetDataFolder() + "\\notes.txt";
    const std::string photo = doc_->GetDataFolder() + "\\photo.jpg"; // a picture of both pages
    const std::string own = doc_->GetDataFolder() + "\\own.pdf";     // page 1's alone
    for (const std::string& path : {notes, photo, own})
        write_bytes(native(path), "the lesson's");
    std::vector<std::string> pictures;
    for (int page = 0; page < 2; ++page) {
        pictures.push_back(doc_->GetImageFolder() + "\\Math000" + std::to_string(page + 1) +
                           ".jpg");
        write_bytes(native(pictures.back()), "page");
        ASSERT_EQ(S_OK, xml.AddFileInfo(pictures.back()));
        ASSERT_EQ(S_OK, xml.AddContentPage(page, 8, ""));
        for (int j = 0; j < 8; ++j)
            ASSERT_EQ(S_OK, xml.AddLinkItem(page, 0, j, ""));
        // Page 2 links the shared notes from another slot, and writes its folder another way.
        ASSERT_EQ(S_OK, xml.SetLinkPath(
                            page, 0, page == 0 ? 0 : 3,
                            page == 0 ? notes : doc_->GetDataFolder() + "\\..\\Data\\notes.txt"));
        ASSERT_EQ(S_OK, xml.AddContentPage(page, 8, photo));
    }
    ASSERT_EQ(S_OK, xml.SetLinkPath(0, 0, 1, own));

    // Page 1 deleted as Make mode does: its picture and every file it names are queued.
    const auto delete_first_page = [&](const std::vector<std::string>& files) {
        doc_->GetRemovedFileList().assign(files.begin(), files.end());
        ASSERT_EQ(S_OK, xml.RemoveFileInfo(0));
        doc_->SetModifiedFlag(TRUE);
        ASSERT_TRUE(doc_->SaveProject());
    };
    delete_first_page({pictures[0], notes, photo, own});
    EXPECT_FALSE(fs::exists(native(pictures[0])));
    EXPECT_FALSE(fs::exists(native(own)));
    EXPECT_EQ("the lesson's", read_bytes(native(notes))) << "page 2 still links it";
    EXPECT_EQ("the lesson's", read_bytes(native(photo))) << "page 2 still shows it";
    EXPECT_THAT(doc_->GetRemovedFileList(), IsEmpty());

    // The last page that names them goes: so do they.
    delete_first_page({pictures[1], doc_->GetDataFolder() + "\\..\\Data\\notes.txt", photo});
    for (const std::string& path : {pictures[1], notes, photo})
        EXPECT_FALSE(fs::exists(native(path))) << path;
}

// Closing a project without saving it, at the end of the program (the save question answered
// No, then the document cleared) or for a new project, deletes what was captured or added
// since the last save: the project's folders are as that save left them. What was taken out
// since stays, for the saved project still names it.
TEST_F(VaranoDocTest, ClosingWithoutSavingLeavesTheFoldersAsTheLastSaveLeftThem) {
    struct Road {
        const char* what;
        std::function<void()> close;
    };
    const Road roads[] = {
        {"the end of the program",
         [&] {
             boxes_.Answer({IDNO});
             EXPECT_TRUE(doc_->SaveModified());
             doc_->DeleteContents();
         }},
        {"a new project",
         [&] {
             boxes_.Answer({IDNO});
             name_project("Art");
             EXPECT_TRUE(doc_->OnNewDocument());
             EXPECT_EQ("Art", doc_->GetProjectName());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        ASSERT_TRUE(create("Math"));
        const fs::path folder = native(install_ + "\\Project\\Math");
        write_bytes(native(doc_->GetImageFolder() + "\\chalk.png"), "the teacher's");
        const std::string first = capture(doc_->GetNextImageFileName());
        const std::string sheet = doc_->GetDataFolder() + "\\sheet.pdf";
        write_bytes(native(sheet), "pdf");
        doc_->GetAddedFileList().push_back(sheet);
        ASSERT_TRUE(doc_->SaveProject());
        const auto saved = files_in(folder);

        capture(doc_->GetNextImageFileName());
        const std::string link = doc_->GetDataFolder() + "\\added.pdf";
        write_bytes(native(link), "pdf");
        doc_->GetAddedFileList().push_back(link);
        const std::string alternate = doc_->GetImageFolder() + "\\photo_1.jpg";
        write_bytes(native(alternate), "jpg");
        doc_->GetAddedFileList().push_back(alternate);
        doc_->GetRemovedFileList().push_back(first);
        ASSERT_NE(saved, files_in(folder));

        boxes_.Clear();
        road.close();
        EXPECT_EQ(std::vector<UINT>{3013}, boxes_.Ids());
        EXPECT_EQ(saved, files_in(folder));
        EXPECT_THAT(doc_->GetCapturedFileList(), IsEmpty());
        EXPECT_THAT(doc_->GetAddedFileList(), IsEmpty());
        EXPECT_THAT(doc_->GetRemovedFileList(), IsEmpty());
        doc_->SetModifiedFlag(FALSE);
        fs::remove_all(folder);
    }
}

TEST_F(VaranoDocTest, SaveModifiedAsksOnlyWhenModified) {
    ASSERT_TRUE(create("Math"));
    host_.Clear();
    boxes_.Clear();
    EXPECT_TRUE(doc_->SaveModified());
    EXPECT_THAT(boxes_.Ids(), IsEmpty());

    const std::pair<int, BOOL> answers[] = {{IDCANCEL, FALSE}, {IDNO, TRUE}, {IDYES, TRUE}};
    for (const auto& [answer, result] : answers) {
        SCOPED_TRACE(answer);
        doc_->SetModifiedFlag(TRUE);
        host_.Clear();
        boxes_.Clear();
        boxes_.Answer({answer});
        EXPECT_EQ(result, doc_->SaveModified());
        EXPECT_EQ(std::vector<UINT>{3013}, boxes_.Ids());
        EXPECT_EQ(answer == IDYES ? 1u : 0u, host_.Calls("file save").size());
    }
    // Without a main window the document saves itself.
    doc_->SetModifiedFlag(TRUE);
    host_.Clear();
    boxes_.Clear();
    host_.mainWindow = false;
    boxes_.Answer({IDYES});
    EXPECT_TRUE(doc_->SaveModified());
    EXPECT_THAT(host_.Calls("file save"), IsEmpty());
    EXPECT_FALSE(doc_->IsModified());
}

TEST_F(VaranoDocTest, FirstNewDocumentAtStartUpAndCommands) {
    host_.mainWindow = false;
    host_.mainView = false;
    EXPECT_TRUE(doc_->OnNewDocument());
    EXPECT_THAT(host_.calls, IsEmpty());
    EXPECT_FALSE(doc_->IsProjectOpen());
    EXPECT_TRUE(doc_->GetProjectXml().IsEmpty());
    EXPECT_FALSE(doc_->SaveProject()); // no project: nothing to save

    host_.mainWindow = true;
    host_.mainView = true;
    ASSERT_TRUE(create("Math"));
    host_.Clear();
    boxes_.Clear();
    ui::ScriptedFileDialogs dialogs;
    dialogs.Answer({ToNativePath(project_file("Math"))});
    doc_->OnFileOpen();
    ASSERT_EQ(1u, dialogs.Requests().size());
    EXPECT_EQ("Project Files(*.nvp)|*.nvp||", dialogs.Requests()[0].filter);
    EXPECT_EQ(".nvp", dialogs.Requests()[0].default_ext);
    EXPECT_EQ("title QK318 - Math", host_.Calls("title").back());
    doc_->SetModifiedFlag(TRUE);
    doc_->SetModifiedFlag(FALSE);
    EXPECT_THAT(host_.Calls("button"), ElementsAre("button 5 on", "button 5 off"));
}

TEST_F(VaranoDocTest, RegistryValues) {
    const std::pair<int, const char*> tops[] = {{1, "0"}, {0, "1"}, {2, "1"}};
    for (const auto& [top, text] : tops) {
        doc_->SetToolbarTop(top);
        EXPECT_EQ(top, doc_->GetToolbarTop());
        EXPECT_EQ(text, registry_value("IS_TOOLBAR_TOP"));
    }
    EXPECT_EQ("untouched", registry_value("NoSuchValue"));
    EXPECT_EQ(install_, doc_->GetInstallPath()); // the final backslash is dropped
    EXPECT_EQ(GetProgramFolder(), CVaranoDoc::GetModuleFolder());

    // A build never installed keeps its projects in the user's data folder.
    setenv("QK318_REGISTRY_DIR", (dir_.path() + "/empty-registry").c_str(), 1);
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
    CVaranoDoc fresh(host_);
    EXPECT_EQ(FromNativePath(dir_.path() + "/data/qk318"), fresh.GetInstallPath());
    if (old != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace
