// The thumbnail lists as windows: each item's image-list slot is grey until the worker's
// thumbnail arrives, the picture scaled to 80 × 60 after, faded over the grey when selected;
// deleting items gives their entries back.
#include "project/thumb_list_ctrl.h"

#include "project/path_helpers.h"

#include "temp_dir.h"
#include "thumb_pictures.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool all_grey(const wxImage& picture) {
    const unsigned char* p = picture.GetData();
    const size_t n = size_t(picture.GetWidth()) * picture.GetHeight() * 3;
    return picture.IsOk() && std::all_of(p, p + n, [](unsigned char c) { return c == 0xD9; });
}

// Every thumbnail is in its item's slot: the worker posts its message after the entry has the
// thumbnail, so the slot is looked at, not the entry. The broken picture's slot stays grey.
bool drawn(CThumbBaseListCtrl& list) {
    for (long item = 0; item < list.GetItemCount(); ++item) {
        ThumbFileInfo* entry = list.GetEntry(item);
        if (entry == nullptr)
            return false;
        if (list.GetItemText(item) != "broken.jpg" &&
            (!entry->HasThumbnail() || all_grey(list.GetItemPicture(item))))
            return false;
    }
    return true;
}

class ThumbListCtrl : public ::testing::Test {
protected:
    test_support::TestFrame top_;
    test_support::TempDir dir_{"qk318-thumb-list"};
};

TEST_F(ThumbListCtrl, ItemsAreGreyThenTheirThumbnailThenFadedWhenSelected) {
    for (int n = 0; n < 50; ++n)
        thumb_test::write_ramp(dir_.file("p" + std::to_string(100 + n) + ".jpg"), n);
    thumb_test::write_garbage(dir_.file("broken.jpg"));
    auto* list = new CThumbBaseListCtrl(top_.frame, wxID_ANY);
    list->SetThumbnailSize(80, 60);
    ASSERT_EQ(51, list->SetPath(FromNativePath(dir_.path())));
    // Before the thumbnails' messages are handled, every slot is grey.
    for (long item = 0; item < 51; ++item)
        EXPECT_TRUE(all_grey(list->GetItemPicture(item))) << item;
    ASSERT_TRUE(test_support::PumpUntil([&] { return drawn(*list); }));
    test_support::PumpEvents();

    EXPECT_EQ("broken.jpg", list->GetItemText(0));
    EXPECT_TRUE(all_grey(list->GetItemPicture(0)));
    for (long item = 1; item < 51; ++item) {
        const wxImage picture = list->GetItemPicture(item);
        ASSERT_EQ(wxSize(80, 60), picture.GetSize());
        EXPECT_LT(thumb_test::difference_from_ramp(picture.GetData(), 80, 60, int(item - 1)), 4.0)
            << item;
    }

    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    test_support::PumpEvents();
    const wxImage plain = list->GetItemPicture(1);
    const wxImage faded = list->GetItemPicture(2);
    int thumb_w = 0, thumb_h = 0;
    std::vector<uint8_t> thumbnail;
    ASSERT_TRUE(list->GetEntry(2)->GetThumbnail(thumb_w, thumb_h, thumbnail));
    for (size_t k = 0; k < thumbnail.size(); k += 97)
        EXPECT_NEAR(0.4 * thumbnail[k] + 0.6 * 0xD9, faded.GetData()[k], 1.0) << k;
    EXPECT_FALSE(all_grey(plain));
    delete list;
}

TEST_F(ThumbListCtrl, AProjectListFillsFromThePagesAndTakesAddedPictures) {
    std::filesystem::create_directories(dir_.file("Image"));
    CProjectXml xml;
    ASSERT_EQ(S_OK, xml.CreateProject("Lesson", "Lesson.ndb", FromNativePath(dir_.path())));
    for (int i = 0; i < 2; ++i) {
        const std::string file = "Image/Lesson000" + std::to_string(i + 1) + ".jpg";
        thumb_test::write_ramp(dir_.file(file), i);
        ASSERT_EQ(S_OK, xml.AddFileInfo(FromNativePath(dir_.file(file))));
        ASSERT_EQ(S_OK, xml.SetCameraImageName(i, "Page " + std::to_string(i + 1)));
    }
    auto* list = new CProjFolderListCtrl(top_.frame);
    EXPECT_EQ(CProjFolderListCtrl::kControlId, list->GetId());
    ASSERT_EQ(2, list->SetPath(xml));
    thumb_test::write_ramp(dir_.file("extra.jpg"), 7);
    list->LoadThumbnail(FromNativePath(dir_.file("extra.jpg")), "Page 3");
    ASSERT_EQ(3, list->GetItemCount());
    EXPECT_EQ("Page 1", list->GetItemText(0));
    EXPECT_EQ("Page 3", list->GetItemText(2));
    ASSERT_TRUE(test_support::PumpUntil([&] { return !all_grey(list->GetItemPicture(2)); }));
    EXPECT_LT(thumb_test::difference_from_ramp(list->GetItemPicture(2).GetData(), 80, 60, 7), 4.0);

    // Refilling and deleting give every entry back (ASan reports what is kept).
    ASSERT_EQ(2, list->SetPath(xml));
    list->DeleteItem(0);
    EXPECT_EQ(1, list->GetItemCount());
    delete list;
}

} // namespace
