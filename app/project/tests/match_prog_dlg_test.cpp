// Bringing the recognition database up to date on a save, driven by a fake timer: clearances,
// training one page per tick, progress, timer choice, failures and an update cut short.
#include "project/match_prog_dlg.h"

#include <platform/ui/message_box.h>

#include "file_bytes.h"
#include "obey_permissions.h"
#include "training_fixture.h"

#include "../../../core/ruzade/tests/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAreArray;
using training_test::labels_in;
using training_test::ProjectFolder;

namespace {

// The dialog's window with timers on a clock that the test moves.
class FakeWindow : public MatchProgWindow {
public:
    void SetTimer(UINT_PTR id, UINT periodMs) override {
        m_timers[id] = {periodMs, m_now + periodMs};
        events.push_back(std::to_string(m_now) + " set " + std::to_string(id) + " " +
                         std::to_string(periodMs));
    }
    void KillTimer(UINT_PTR id) override {
        m_timers.erase(id);
        events.push_back(std::to_string(m_now) + " kill " + std::to_string(id));
    }
    void SetProgress(int position) override {
        progress.push_back(std::to_string(m_now) + ":" + std::to_string(position));
    }
    void EndDialog(int result) override {
        ended = result;
        events.push_back(std::to_string(m_now) + " end " + std::to_string(result));
    }

    // Fires the ticks due in the next `ms`, in time order, until the dialog ends.
    void Run(CMatchProgDlg& dialog, uint64_t ms) {
        const uint64_t until = m_now + ms;
        while (ended == 0 && !m_timers.empty()) {
            auto next = m_timers.begin();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due < next->second.due)
                    next = it;
            if (next->second.due > until)
                break;
            m_now = next->second.due;
            next->second.due += next->second.period;
            dialog.OnTimer(next->first);
        }
        if (ended == 0)
            m_now = until;
    }

    std::vector<std::string> events;
    std::vector<std::string> progress;
    int ended = 0;

private:
    struct Timer {
        uint64_t period, due;
    };
    std::map<UINT_PTR, Timer> m_timers;
    uint64_t m_now = 0;
};

// The dialog opened over a project, as a save opens it.
struct OpenedUpdate {
    explicit OpenedUpdate(ProjectFolder& project, std::set<std::string>* removed = nullptr) {
        dialog.Init(&project.Xml(), project.DBFolder(), project.Name(), removed);
        dialog.OnInitDialog();
    }
    void Run(uint64_t ms) { window.Run(dialog, ms); }

    FakeWindow window;
    CMatchProgDlg dialog{window};
};

struct TrainingCase {
    const char* name;
    std::vector<std::string> before;  // pictures trained by an earlier save
    std::vector<std::string> pages;   // the project's pages at this save
    std::vector<std::string> removed; // pictures of pages deleted since the earlier save
    std::vector<std::string> models;  // the labels the file holds afterwards
    std::vector<std::string> boxes;   // "Ret 1 name" for a picture that does not load
    std::vector<std::string> progress;
    std::vector<std::string> events;
};

void PrintTo(const TrainingCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> numbered(const char* prefix, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(prefix + std::to_string(i) + ".jpg");
    return names;
}

// Twenty pages whose pictures are gone: one message each, every 30 ms after timer 2's 5 ms.
TrainingCase twenty_pages() {
    TrainingCase c{"TwentyPagesStartOnTimerTwoThenEvery30ms",
                   {},
                   numbered("gone", 20),
                   {},
                   {},
                   {},
                   {"0:0"},
                   {"0 set 2 5", "5 kill 2", "5 set 1 30", "635 kill 1", "635 end 1"}};
    for (int i = 0; i < 20; ++i) {
        c.boxes.push_back("Ret 1 gone" + std::to_string(i + 1) + ".jpg");
        c.progress.push_back(std::to_string(35 + 30 * i) + ":" + std::to_string(i * 100 / 20));
    }
    return c;
}

const TrainingCase kCases[] = {
    {"ASecondSaveTrainsNothing",
     {"blox", "coins", "logo"},
     {"blox", "coins", "logo"},
     {},
     {"blox.jpg", "coins.jpg", "logo.jpg"},
     {},
     {"0:0", "100:0", "200:33", "300:66"},
     {"0 set 1 100", "400 kill 1", "400 end 1"}},
    {"ADeletedPagesModelIsRemoved",
     {"blox", "coins", "logo", "ihc", "retina"},
     {"blox", "logo", "ihc", "retina"},
     {"coins.jpg"},
     {"blox.jpg", "ihc.jpg", "logo.jpg", "retina.jpg"},
     {},
     {"0:0", "100:0", "200:25", "300:50", "400:75"},
     {"0 set 1 100", "500 kill 1", "500 end 1"}},
    {"AMissingPictureFailsAndTheOthersTrain",
     {},
     {"blox", "gone.jpg", "logo"},
     {},
     {"blox.jpg", "logo.jpg"},
     {"Ret 1 gone.jpg"},
     {"0:0", "100:0", "200:33", "300:66"},
     {"0 set 1 100", "400 kill 1", "400 end 1"}},
    {"AStrayModelIsRemoved",
     {"blox", "coins"},
     {"blox"},
     {},
     {"blox.jpg"},
     {},
     {"0:0", "100:0"},
     {"0 set 1 100", "200 kill 1", "200 end 1"}},
    {"NoPagesEndOnTheFirstTick",
     {},
     {},
     {},
     {},
     {},
     {"0:0"},
     {"0 set 1 100", "100 kill 1", "100 end 1"}},
    twenty_pages(),
};

class Training : public ::testing::TestWithParam<TrainingCase> {};

TEST_P(Training, BringsTheDatabaseUpToDate) {
    const TrainingCase& c = GetParam();
    ProjectFolder project;
    if (!c.before.empty()) {
        CRXTrainer earlier;
        ASSERT_EQ(1, earlier.LoadDatabase(project.DatabasePath()));
        for (const std::string& page : c.before) {
            const std::string file = project.Picture(page);
            ASSERT_EQ(0, earlier.Train(project.ImagePath(file), file)) << page;
        }
    }
    for (const std::string& page : c.pages)
        project.AddPage(page);
    std::set<std::string> removed;
    for (const std::string& file : c.removed)
        removed.insert(project.ImagePath(file));

    ui::MessageBoxRecorder boxes;
    OpenedUpdate update(project, &removed);
    update.Run(5000);
    const FakeWindow& window = update.window;

    EXPECT_EQ(IDOK, window.ended);
    EXPECT_TRUE(removed.empty());
    EXPECT_THAT(labels_in(project.DatabasePath()), ElementsAreArray(c.models));
    std::vector<std::string> expected_boxes;
    for (const std::string& box : c.boxes)
        expected_boxes.push_back("Ret 1 : Failed - Load image.\n " +
                                 ToNativePath(project.ImagePath(box.substr(6))));
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_THAT(shown, ElementsAreArray(expected_boxes));
    EXPECT_THAT(window.progress, ElementsAreArray(c.progress));
    EXPECT_THAT(window.events, ElementsAreArray(c.events));
    EXPECT_EQ(nullptr, update.dialog.GetTrainer().GetDatabase());
}

INSTANTIATE_TEST_SUITE_P(Cases, Training, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The timer period by page count; the training itself is not looked at (pictures are gone).
TEST(TrainingTimer, ThePeriodShortensAsThePagesGrow) {
    const std::pair<int, std::string> table[] = {
        {1, "0 set 1 100"}, {4, "0 set 1 100"}, {5, "0 set 1 70"}, {9, "0 set 1 70"},
        {10, "0 set 1 50"}, {14, "0 set 1 50"}, {15, "0 set 2 5"}};
    for (const auto& [count, event] : table) {
        ProjectFolder project;
        for (const std::string& page : numbered("gone", count))
            project.AddPage(page);
        ui::MessageBoxRecorder boxes;
        const OpenedUpdate update(project);
        EXPECT_THAT(update.window.events, ElementsAreArray({event})) << count;
    }
}

TEST(TrainingReduction, PicturesAreReducedToAbout320PixelsBeforeTraining) {
    // The model keeps the size of the picture its keypoints came from.
    const struct {
        const char* picture;
        unsigned width, height;
    } table[] = {{"640x480", 320, 240},
                 {"2048x1536", 341, 256},
                 {"320x240", 320, 240},
                 {"200x150", 200, 150},
                 {"400x200", 400, 200}};
    ProjectFolder project;
    CRXTrainer trainer;
    ASSERT_EQ(1, trainer.LoadDatabase(project.DatabasePath()));
    for (const auto& row : table) {
        const std::string file = project.Picture(row.picture);
        ASSERT_EQ(0, trainer.Train(project.ImagePath(file), file)) << row.picture;
    }
    std::map<std::string, std::pair<unsigned, unsigned>> sizes;
    for (const auto& model : training_test::models_in(project.DatabasePath()))
        sizes[model.label] = {model.width, model.height};
    for (const auto& row : table)
        EXPECT_EQ(std::make_pair(row.width, row.height), sizes[std::string(row.picture) + ".jpg"])
            << row.picture;
    EXPECT_EQ(2, CRXTrainer::ReductionFactor(640, 480));
    EXPECT_EQ(6, CRXTrainer::ReductionFactor(2048, 1536));
}

// A project none of whose pages was taught yet has no database file: the trainer starts empty
// and the recognition engine is not asked for the file, so it warns of nothing.
TEST(TrainingStart, AProjectWithNoDatabaseYetStartsEmptyAndWarnsOfNothing) {
    ProjectFolder project;
    ASSERT_FALSE(std::filesystem::exists(ToNativePath(project.DatabasePath())));
    LogCapture log;
    const auto database = MakeCounted<Vudaviz::RuzAdeDatabase>();
    EXPECT_EQ(Vudaviz::RESULT_NOT_FOUND, LoadDatabaseFile(*database, project.DatabasePath()));
    CRXTrainer trainer;
    EXPECT_EQ(1, trainer.LoadDatabase(project.DatabasePath()));
    EXPECT_EQ(0u, log.warnings("not found"));
}

TEST(TrainingCancelled, AnUpdateCutShortKeepsThePagesTrainedSoFar) {
    ProjectFolder project;
    for (const char* page : {"blox", "coins", "logo", "ihc"})
        project.AddPage(page);
    ui::MessageBoxRecorder boxes;
    {
        OpenedUpdate update(project);
        update.Run(250); // two pages, then the user closes the dialog
        EXPECT_EQ(0, update.window.ended);
    }
    EXPECT_THAT(labels_in(project.DatabasePath()), ElementsAreArray({"blox.jpg", "coins.jpg"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A clearance that cannot write the database file stops the update with its message and ends it
// as cancelled: the database file is there but its folder takes no new file (the super-user
// meets that too).
TEST(TrainingClearance, AClearanceThatCannotWriteTheFileStopsTheUpdate) {
    const struct {
        const char* what;
        bool page_deleted;
        const char* message;
    } cases[] = {
        {"pages deleted since the last save", true, "Error of Database clearance 1."},
        {"only the pages of the project kept", false, "Error of Database clearance 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFolder project;
        project.AddPage("blox");
        {
            CRXTrainer earlier;
            ASSERT_EQ(1, earlier.LoadDatabase(project.DatabasePath()));
            ASSERT_EQ(0, earlier.Train(project.ImagePath("blox.jpg"), "blox.jpg"));
        }
        const std::string before = read_bytes(ToNativePath(project.DatabasePath()));
        const std::string db_folder = ToNativePath(project.DBFolder());
        std::set<std::string> removed;
        if (c.page_deleted)
            removed.insert(project.ImagePath("old.jpg"));
        ui::MessageBoxRecorder boxes;
        std::filesystem::permissions(db_folder, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        std::optional<OpenedUpdate> update;
        {
            const ObeyFilePermissions obey;
            update.emplace(project, &removed);
        }
        std::filesystem::permissions(db_folder, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        EXPECT_EQ(std::vector<std::string>{c.message}, boxes.Lines());
        EXPECT_TRUE(removed.empty());
        // No timer: nothing is trained, and the update ends as cancelled.
        EXPECT_EQ(std::vector<std::string>{"0 end 2"}, update->window.events);
        EXPECT_EQ(before, read_bytes(ToNativePath(project.DatabasePath())));
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(db_folder),
                                   std::filesystem::directory_iterator()))
            << "no half-written file is left beside the database";
    }
}

// Allocations of one size fail while the object lives; every other allocation goes on.
class FailingAllocations {
public:
    explicit FailingAllocations(size_t size) { s_failing = size; }
    ~FailingAllocations() { s_failing = 0; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    static std::atomic<size_t> s_failing;
};
std::atomic<size_t> FailingAllocations::s_failing{0};

// No database object can be made for the update: it ends with its message before training.
TEST(TrainingClearance, ADatabaseThatCannotBeMadeStopsTheUpdate) {
    ProjectFolder project;
    ui::MessageBoxRecorder boxes;
    std::optional<OpenedUpdate> update;
    {
        const FailingAllocations failing(sizeof(Vudaviz::RuzAdeDatabase));
        update.emplace(project);
    }
    EXPECT_EQ(std::vector<std::string>{"Error of Database rebuild."}, boxes.Lines());
    EXPECT_EQ(std::vector<std::string>{"0 end 2"}, update->window.events);
    EXPECT_EQ(nullptr, update->dialog.GetTrainer().GetDatabase());
}

} // namespace

// The allocation the trainer makes its database objects with; FailingAllocations answers null
// for the size it names.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (size != 0 && size == FailingAllocations::s_failing.load())
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// A page's failure box is modal and timer ticks keep coming under it: a tick that arrives
// while the box is up is dropped, so the boxes do not pile up.
class TickingBoxes : public ui::MessageBoxSink {
public:
    explicit TickingBoxes(CMatchProgDlg& dialog) : m_dialog(dialog) { ui::SetMessageBoxSink(this); }
    ~TickingBoxes() override { ui::SetMessageBoxSink(nullptr); }
    int Show(const ui::MessageBoxRequest& request) override {
        texts.push_back(request.text);
        m_dialog.OnTimer(1);
        return IDOK;
    }
    std::vector<std::string> texts;

private:
    CMatchProgDlg& m_dialog;
};

TEST(TrainingFailures, TicksUnderAPagesMessageAreDropped) {
    ProjectFolder project;
    project.AddPage("gone1.jpg");
    project.AddPage("gone2.jpg");
    OpenedUpdate update(project);
    TickingBoxes boxes(update.dialog);
    update.Run(100);
    EXPECT_EQ(1u, boxes.texts.size());
    EXPECT_EQ(1u, update.dialog.GetNextPage());
    update.Run(200);
    EXPECT_EQ(2u, boxes.texts.size());
    EXPECT_EQ(IDOK, update.window.ended);
}

} // namespace
