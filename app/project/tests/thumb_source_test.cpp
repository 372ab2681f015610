// The thumbnail sources without a window: a list that records its items and a hook in place of
// the posted notification. Filling from folders and projects, the worker's runs, stops that cut
// a run short, and many fills and teardowns in a row.
#include "project/thumb_source.h"

#include "project/path_helpers.h"

#include "temp_dir.h"
#include "thumb_pictures.h"
#include "wait_until.h"

#include <wx/image.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using ::testing::ElementsAre;

namespace {

// Items as a list holds them: each with a reference of its entry. Notifications are counted
// and handed to an optional hook, on the worker thread.
class RecordingList : public ThumbList {
public:
    ~RecordingList() override { DeleteThumbItems(); }

    int ThumbItemCount() override { return int(items.size()); }
    void DeleteThumbItems() override {
        for (auto& item : items)
            ReleaseFileInfo(item.second);
        items.clear();
    }
    void InsertThumbItem(int index, const std::string& text, ThumbFileInfo* entry) override {
        items.insert(items.begin() + index, {text, entry});
    }
    void NotifyThumbnail(ThumbFileInfo* entry) override {
        {
            std::lock_guard lock(mutex);
            notified.push_back(entry);
        }
        if (hook)
            hook(entry);
    }
    size_t Notified() {
        std::lock_guard lock(mutex);
        return notified.size();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& item : items)
            texts.push_back(item.first);
        return texts;
    }

    std::vector<std::pair<std::string, ThumbFileInfo*>> items;
    std::function<void(ThumbFileInfo*)> hook;
    std::mutex mutex;
    std::vector<ThumbFileInfo*> notified;
};

// The picture readers the sources register go when the program's toolkit goes; here, when the
// tests are done.
class ImageHandlers : public ::testing::Environment {
public:
    void TearDown() override { wxImage::CleanUpHandlers(); }
};
const auto* const g_handlers = ::testing::AddGlobalTestEnvironment(new ImageHandlers);

// Waits until the worker has handled `count` entries; the test fails if that never happens.
void wait_for(RecordingList& list, size_t count) {
    ASSERT_TRUE(test_support::wait_until([&] { return list.Notified() >= count; }))
        << list.Notified() << " of " << count;
}

class ThumbSource : public ::testing::Test {
protected:
    std::string Stored(const std::string& name) const { return FromNativePath(dir_.file(name)); }
    test_support::TempDir dir_{"qk318-thumbs"};
};

TEST_F(ThumbSource, AFolderListsItsJpgPicturesAndTheWorkerScalesEach) {
    for (int n = 0; n < 50; ++n)
        thumb_test::write_ramp(dir_.file("p" + std::to_string(100 + n) + ".jpg"), n);
    thumb_test::write_ramp(dir_.file("A.JPG"), 50);
    thumb_test::write_ramp(dir_.file("b.jpeg"), 51);
    thumb_test::write_garbage(dir_.file("broken.jpg"));
    RecordingList list;
    CFolderThumbSource source(list, 80, 60);
    EXPECT_EQ(52, source.SetPath(FromNativePath(dir_.path())));
    wait_for(list, 52);

    const std::vector<std::string> texts = list.Texts();
    EXPECT_EQ("A.JPG", texts.front());
    EXPECT_EQ("broken.jpg", texts[1]);
    EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(), "b.jpeg"));
    for (size_t i = 0; i < list.items.size(); ++i) {
        ThumbFileInfo* entry = list.items[i].second;
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        if (list.items[i].first == "broken.jpg") {
            EXPECT_FALSE(entry->GetThumbnail(w, h, rgb));
            continue;
        }
        ASSERT_TRUE(entry->GetThumbnail(w, h, rgb)) << list.items[i].first;
        ASSERT_EQ(80, w);
        ASSERT_EQ(60, h);
        const int n =
            list.items[i].first == "A.JPG" ? 50 : std::stoi(list.items[i].first.substr(1)) - 100;
        EXPECT_LT(thumb_test::difference_from_ramp(rgb.data(), w, h, n), 4.0)
            << list.items[i].first;
    }
}

TEST_F(ThumbSource, AProjectListsItsPagesInOrderAndWithoutPagesTheWorkerWaits) {
    std::filesystem::create_directories(dir_.file("Image"));
    CProjectXml xml;
    ASSERT_EQ(S_OK, xml.CreateProject("Lesson", "Lesson.ndb", Stored("")));
    RecordingList list;
    CFileListThumbSource source(list, 80, 60);
    EXPECT_EQ(0, source.SetPath(xml));
    EXPECT_TRUE(list.items.empty());
    EXPECT_FALSE(source.IsBusy());
    EXPECT_EQ(0u, source.QueuedCount());

    const char* files[] = {"Lesson0002.jpg", "Lesson0001.jpg", "Lesson0003.jpg"};
    for (int i = 0; i < 3; ++i) {
        thumb_test::write_ramp(dir_.file(std::string("Image/") + files[i]), i);
        ASSERT_EQ(S_OK, xml.AddFileInfo(Stored(std::string("Image/") + files[i])));
        ASSERT_EQ(S_OK, xml.SetCameraImageName(i, "Page " + std::to_string(3 - i)));
    }
    EXPECT_EQ(3, source.SetPath(xml));
    EXPECT_THAT(list.Texts(), ElementsAre("Page 3", "Page 2", "Page 1"));
    wait_for(list, 3);
    for (const auto& item : list.items)
        EXPECT_TRUE(item.second->HasThumbnail()) << item.first;
}

TEST_F(ThumbSource, AddingAFileCutsTheRunShortAndTheNewFileIsDrawn) {
    for (int n = 0; n < 4; ++n)
        thumb_test::write_ramp(dir_.file("p" + std::to_string(n) + ".jpg"), n);
    RecordingList list;
    CFileListThumbSource source(list, 80, 60);
    // The worker is held inside the first entry until the add has emptied the queue.
    std::atomic<bool> in_first{false};
    std::atomic<ThumbFileInfo*> first{nullptr};
    list.hook = [&](ThumbFileInfo* entry) {
        ThumbFileInfo* none = nullptr;
        if (first.compare_exchange_strong(none, entry)) {
            in_first = true;
            while (source.QueuedCount() != 0 || !source.IsBusy())
                std::this_thread::yield();
        }
    };
    ASSERT_EQ(4, source.SetPath(FromNativePath(dir_.path())));
    ASSERT_TRUE(test_support::wait_until([&] { return in_first.load(); }));
    source.AddFile(Stored("p3.jpg"), "again.jpg");
    wait_for(list, 2);

    ASSERT_EQ(5u, list.items.size());
    EXPECT_EQ(list.items[0].second, first.load());
    std::vector<bool> drawn;
    for (const auto& item : list.items)
        drawn.push_back(item.second->HasThumbnail());
    EXPECT_THAT(drawn, ElementsAre(true, false, false, false, true));
}

TEST_F(ThumbSource, EntriesLiveAsLongAsTheirLastHolder) {
    thumb_test::write_ramp(dir_.file("p.jpg"), 0);
    auto* entry = new ThumbFileInfo(Stored("p.jpg"));
    EXPECT_EQ(entry, GetFileInfo(entry));
    EXPECT_EQ(2, entry->GetRefCount());
    EXPECT_EQ(entry, ReleaseFileInfo(entry));   // a reference is left
    EXPECT_EQ(nullptr, ReleaseFileInfo(entry)); // the last one frees it
    EXPECT_EQ(nullptr, GetFileInfo(nullptr));

    // An item deleted before the worker took its entry: the queue's own reference keeps the
    // entry until the worker is done with it.
    RecordingList list;
    std::atomic<bool> release{false};
    list.hook = [&](ThumbFileInfo*) {
        while (!release)
            std::this_thread::yield();
    };
    {
        CFolderThumbSource source(list, 80, 60);
        ASSERT_EQ(1, source.SetPath(FromNativePath(dir_.path())));
        list.DeleteThumbItems();
        release = true;
        wait_for(list, 1);
    } // ASan reports the entry if it is never freed, or freed while the worker holds it
}

TEST_F(ThumbSource, FillsAndTeardownsInARowNeitherHangNorLeak) {
    for (int n = 0; n < 6; ++n)
        thumb_test::write_ramp(dir_.file("p" + std::to_string(n) + ".jpg"), n);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        if (!test_support::wait_until([&] { return done.load(); }, 120)) {
            std::fprintf(stderr, "thumbnail runs hang\n");
            std::abort();
        }
    });
    for (int round = 0; round < 100; ++round) {
        RecordingList list;
        CFileListThumbSource source(list, 16, 12);
        source.SetPath(FromNativePath(dir_.path()));
        source.AddFile(Stored("p0.jpg"), "added.jpg");
        if (round % 3 == 0)
            source.SetPath(FromNativePath(dir_.path()));
        if (round % 2 == 0)
            list.DeleteThumbItems(); // the list goes first, the source mid-run after it
    }
    done = true;
    watchdog.join();
}

} // namespace
