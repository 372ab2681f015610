// The strip of alternate pictures, through its handlers under a virtual X server: what the icons
// show, adding (button, drops) into the Data folder, dragging one icon onto another, removal,
// and the refusals with their messages; checked in the project XML and the Data folder.
#include "project/alternate_strip.h"

#include "project/path_helpers.h"

#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <shell/button_ctrl.h>

#include "scripted_host.h"
#include "temp_dir.h"
#include "thumb_pictures.h"
#include "wx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct FakeMakeFrame : AlternateStripHost {
    int page = 0;
    std::vector<std::string> shown;
    int GetSelectedPageIndex() override { return page; }
    void ShowPicture(const std::string& path) override { shown.push_back(path); }
};

class AlternateStrip : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QK318_REGISTRY_DIR", (dir_.path() + "/registry").c_str(), 1);
        SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));
        ASSERT_TRUE(CVaranoDoc::WriteRegistryValue(
            "InstallPath", FromNativePath(dir_.path() + "/install") + "\\"));
        doc_ = std::make_unique<CVaranoDoc>(host_);
        host_.dialog = [](CNewContentDlg& dlg) {
            dlg.OnChangeName("Art", dlg.GetFolder());
            return dlg.OnOK("Art") ? IDOK : IDCANCEL;
        };
        ASSERT_TRUE(doc_->OnNewDocument());
        doc_->SetWorkMode(1);
        CProjectXml& xml = doc_->GetProjectXml();
        ASSERT_EQ(S_OK, xml.AddFileInfo(doc_->GetImageFolder() + "\\Art0001.jpg"));
        ASSERT_EQ(S_OK, xml.AddContentPage(0, 8, doc_->GetImageFolder() + "\\Art0001.jpg"));
        strip_ = new CImageIconViewMgrWnd(top_.frame, *doc_, frame_);
    }
    void TearDown() override {
        delete strip_;
        doc_.reset();
        unsetenv("QK318_REGISTRY_DIR");
        SetProgramFolder("");
    }

    // A picture outside the project (stored path), ramp number n.
    std::string Outside(const std::string& name, int n = 0) {
        thumb_test::write_ramp(dir_.file(name), n);
        return FromNativePath(dir_.file(name));
    }
    std::string Data(const std::string& name) const { return doc_->GetDataFolder() + "\\" + name; }
    // The page's alternate pictures in order, by file name.
    std::vector<std::string> Alternates() const {
        std::vector<std::string> names;
        const CProjectXml& xml = doc_->GetProjectXml();
        for (int i = 1; i < xml.GetContentListCount(0); ++i)
            names.push_back(GetFileNameFromPath(xml.GetImagePath(0, i)));
        return names;
    }
    std::vector<bool> Empty() const {
        std::vector<bool> empty;
        for (int i = 0; i < 5; ++i)
            empty.push_back(strip_->Icon(i).IsEmptyIcon());
        return empty;
    }
    void Add(const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < names.size(); ++i)
            paths.push_back(Outside(names[i], int(i)));
        ASSERT_TRUE(strip_->OnDropFiles(paths));
    }

    test_support::TempDir dir_{"qk318-strip"};
    test_support::TestFrame top_;
    ui::MessageBoxRecorder boxes_;
    ScriptedHost host_;
    FakeMakeFrame frame_;
    std::unique_ptr<CVaranoDoc> doc_;
    CImageIconViewMgrWnd* strip_ = nullptr;
};

TEST_F(AlternateStrip, TwoAlternatesShowInTheFirstTwoIcons) {
    Add({"b.jpg", "a.jpg"}); // dropped names are taken from the last to the first
    EXPECT_THAT(Alternates(), ElementsAre("a.jpg", "b.jpg"));
    strip_->ResetIcons(-1);
    strip_->LoadContentImages(0);
    EXPECT_THAT(Empty(), ElementsAre(false, false, true, true, true));
    const wxImage shown = strip_->Icon(0).GetShownPicture();
    ASSERT_EQ(wxSize(83, 62), shown.GetSize());
    EXPECT_LT(thumb_test::difference_from_ramp(shown.GetData(), 83, 62, 1), 12.0);
    EXPECT_TRUE(fs::exists(ToNativePath(Data("a.jpg"))));
    EXPECT_THAT(doc_->GetAddedFileList(), ElementsAre(Data("a.jpg"), Data("b.jpg")));
    EXPECT_TRUE(doc_->IsModified());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(AlternateStrip, TheAddButtonStoresAClashingNameAsItsNumberedVariant) {
    ui::ScriptedFileDialogs dialogs;
    Add({"a.jpg"});
    dialogs.Answer({ToNativePath(Outside("a.jpg", 3))});
    strip_->OnAddButton();
    ASSERT_EQ(1u, dialogs.Requests().size());
    EXPECT_EQ("Image File (*.jpg, *.bmp)|*.jpg;*.bmp||", dialogs.Requests()[0].filter);
    EXPECT_TRUE(dialogs.Requests()[0].multiple);
    EXPECT_THAT(Alternates(), ElementsAre("a.jpg", "a_0.jpg"));
    EXPECT_TRUE(fs::exists(ToNativePath(Data("a_0.jpg"))));
    EXPECT_THAT(Empty(), ElementsAre(false, false, true, true, true));
}

TEST_F(AlternateStrip, DraggingAnIconOntoAnotherMovesItsPicture) {
    Add({"d.jpg", "c.jpg", "b.jpg", "a.jpg"});
    strip_->LoadContentImages(0);
    strip_->OnLButtonDown(&strip_->Icon(0));
    EXPECT_THAT(frame_.shown, ElementsAre(Data("a.jpg")));
    strip_->OnMouseMove(&strip_->Icon(2));
    EXPECT_THAT(Alternates(), ElementsAre("b.jpg", "c.jpg", "a.jpg", "d.jpg"));
    EXPECT_EQ(0u, doc_->GetIconDragState());

    // Dropped on itself, or moved without a press: nothing changes.
    strip_->OnLButtonDown(&strip_->Icon(1));
    strip_->OnMouseMove(&strip_->Icon(1));
    strip_->OnMouseMove(&strip_->Icon(3));
    EXPECT_THAT(Alternates(), ElementsAre("b.jpg", "c.jpg", "a.jpg", "d.jpg"));
}

TEST_F(AlternateStrip, RemovalRenumbersAndListsTheFileForTheSave) {
    Add({"c.jpg", "b.jpg", "a.jpg"});
    strip_->LoadContentImages(0);
    EXPECT_EQ(0, strip_->OnIconRemove(2));
    EXPECT_THAT(Alternates(), ElementsAre("a.jpg", "c.jpg"));
    EXPECT_EQ("2", std::to_string(doc_->GetProjectXml().GetContentListCount(0) - 1));
    EXPECT_THAT(doc_->GetRemovedFileList(), ElementsAre(Data("b.jpg")));
    EXPECT_TRUE(fs::exists(ToNativePath(Data("b.jpg")))); // deleted when the project is saved
    EXPECT_THAT(Empty(), ElementsAre(false, false, true, true, true));
}

TEST_F(AlternateStrip, RefusalsShowTheirMessageAndAddNothing) {
    ui::ScriptedFileDialogs dialogs;
    // A picture that is not JPG or BMP, after the files before it were taken.
    EXPECT_FALSE(strip_->OnDropFiles({Outside("x.png"), Outside("a.jpg")}));
    EXPECT_THAT(boxes_.Ids(), ElementsAre(3062u));
    EXPECT_THAT(Alternates(), ElementsAre("a.jpg"));
    // A name that merely ends in the letters is no picture either.
    boxes_.Clear();
    thumb_test::write_garbage(dir_.file("notajpg"));
    EXPECT_FALSE(strip_->OnDropFiles({FromNativePath(dir_.file("notajpg"))}));
    EXPECT_THAT(boxes_.Ids(), ElementsAre(3062u));

    Add({"e.jpg", "d.jpg", "c.jpg", "b.jpg"});
    boxes_.Clear();
    EXPECT_FALSE(strip_->OnDropFiles({Outside("f.jpg")})); // a sixth picture
    strip_->OnAddButton();                                 // five already
    EXPECT_THAT(boxes_.Ids(), ElementsAre(2159u, 3065u));
    EXPECT_TRUE(dialogs.Requests().empty());

    frame_.page = -1;
    boxes_.Clear();
    EXPECT_FALSE(strip_->OnDropFiles({Outside("g.jpg")}));
    strip_->OnAddButton();
    EXPECT_THAT(boxes_.Ids(), ElementsAre(2160u, 2160u));
    EXPECT_EQ(5u, Alternates().size());
}

TEST_F(AlternateStrip, TooManyChosenFilesAddNoneAndAFailedCopyOrAFileNotAPictureRecordsNothing) {
    ui::ScriptedFileDialogs dialogs;
    Add({"b.jpg", "a.jpg"});
    dialogs.Answer({ToNativePath(Outside("c.jpg")), ToNativePath(Outside("d.jpg")),
                    ToNativePath(Outside("e.jpg")), ToNativePath(Outside("f.jpg"))});
    strip_->OnAddButton();
    EXPECT_THAT(boxes_.Ids(), ElementsAre(2159u));
    EXPECT_THAT(Alternates(), ElementsAre("a.jpg", "b.jpg"));

    boxes_.Clear();
    EXPECT_TRUE(strip_->OnDropFiles({FromNativePath(dir_.file("missing.jpg"))}));
    ASSERT_EQ(1u, boxes_.Boxes().size());
    EXPECT_EQ(0u, boxes_.Boxes()[0].text.rfind("Failed - Copy image : \n", 0));
    EXPECT_THAT(Alternates(), ElementsAre("a.jpg", "b.jpg"));
    EXPECT_EQ(2u, doc_->GetAddedFileList().size());

    // A file that is not a picture is refused by name: nothing is copied or recorded, and the
    // project is not changed.
    boxes_.Clear();
    doc_->SetModifiedFlag(FALSE);
    thumb_test::write_garbage(dir_.file("notes.jpg"));
    dialogs.Answer({dir_.file("notes.jpg")});
    strip_->OnAddButton();
    EXPECT_THAT(boxes_.Lines(),
                ElementsAre("These files are not pictures that can be read, and were not "
                            "added.\\n\\nnotes.jpg\\n"));
    EXPECT_THAT(Alternates(), ElementsAre("a.jpg", "b.jpg"));
    EXPECT_FALSE(fs::exists(ToNativePath(Data("notes.jpg"))));
    EXPECT_FALSE(doc_->IsModified());
}

} // namespace

namespace {

TEST_F(AlternateStrip, IconsAndTheAddButtonFollowTheStripsHeight) {
    strip_->SetSize(0, 0, 600, 700); // 15 pixels taller than the layout's 670, halved
    test_support::PumpEvents();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(wxRect(11 + 92 * i, 629, 83, 62), strip_->Icon(i).GetRect()) << i;
        EXPECT_EQ(11111 + i, strip_->Icon(i).GetId());
        EXPECT_EQ(i + 1, strip_->Icon(i).GetImageIndex());
    }
    ASSERT_NE(nullptr, strip_->AddButton());
    EXPECT_EQ(wxRect(472, 628, 75, 63), strip_->AddButton()->GetRect());
}

} // namespace
