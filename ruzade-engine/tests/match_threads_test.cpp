// One query's neighbour searches shared among threads: training and matching give, for any
// thread count, exactly what one thread gives; the pool covers every slice once, also with
// several callers at a time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "database_internal.h"
#include "match_description.h"
#include "match_test_support.h"
#include "search_pool.h"
#include "shuffled_allocator.h"
#include "threads_setting.h"

using namespace ruzade_test;

namespace {

// No result may depend on where records lie: every run lays them out in an order of its own.
const bool shuffled = install_shuffled_allocator();

struct Trained {
    DatabasePtr db{VIZI_ruzade_database_new(nullptr)};
    std::vector<ListPtr> lists;
    Names names;
    std::string groups; // every merge entry's links
};

std::vector<cv::Mat>& page_pictures() {
    static std::vector<cv::Mat> pictures = [] {
        std::vector<cv::Mat> v;
        for (const std::string& name : page_names())
            v.push_back(load_model_picture(name));
        // A part of the first page again, so that training merges keys.
        const cv::Mat& first = v.front();
        v.push_back(first(cv::Rect(0, 0, first.cols * 2 / 3, first.rows)).clone());
        return v;
    }();
    return pictures;
}

Trained train(const char* threads) {
    ThreadsSetting setting(threads);
    shuffle_allocations(uint64_t(threads[0]));
    Trained t;
    int m = 1;
    for (const cv::Mat& picture : page_pictures()) {
        t.lists.push_back(extract(picture));
        VIZI_ruzade_database_add(t.db.get(), t.lists.back().get(), reinterpret_cast<void*>(m++),
                                 nullptr);
    }
    t.names.add_database(t.db.get());
    t.groups = describe_groups(t.db.get(), t.names);
    return t;
}

// The merge searches of training run on the pool too.
TEST(MatchThreads, TrainingGroupsAreTheSameForAnyThreadCount) {
    ASSERT_TRUE(shuffled);
    const std::string one = train("1").groups;
    EXPECT_NE(one.find("e"), std::string::npos) << "some keys are merged";
    EXPECT_EQ(train("4").groups, one);
}

// The shared views in three groups, so that each test stays short.
constexpr int kViewGroups = 3;
class MatchThreadsViews : public testing::TestWithParam<int> {};

TEST_P(MatchThreadsViews, MatchesAreTheSameForAnyThreadCount) {
    ASSERT_TRUE(shuffled);
    static const Trained trained = train("1");
    _VIZI_RuzadeDatabaseMatchOptions more = kDatabaseMatchOptionDefaults;
    more.insert_additional_keypoints = 1;
    more.num_neighbors = 5;
    const std::vector<TruthRow> rows = read_truth();
    ASSERT_FALSE(rows.empty());
    for (size_t v = size_t(GetParam()); v < rows.size(); v += kViewGroups) {
        const TruthRow& row = rows[v];
        ListPtr q = extract(load_query_picture(row.file));
        Names names = trained.names;
        names.add_list(q.get(), "q");
        std::string expected[2];
        for (const char* threads : {"1", "2", "4"}) {
            ThreadsSetting setting(threads);
            shuffle_allocations(v * 8 + uint64_t(threads[0]));
            MatchPtr plain(VIZI_ruzade_database_match(trained.db.get(), q.get(), nullptr));
            MatchPtr additional(VIZI_ruzade_database_match(trained.db.get(), q.get(), &more));
            const std::string got[2] = {describe(plain.get(), names),
                                        describe(additional.get(), names)};
            if (threads[0] == '1') {
                expected[0] = got[0];
                expected[1] = got[1];
                EXPECT_EQ(got[0].empty(), row.page == "-") << row.file;
                continue;
            }
            EXPECT_EQ(got[0], expected[0]) << row.file << ", plain, threads " << threads;
            EXPECT_EQ(got[1], expected[1]) << row.file << ", additional keys, threads " << threads;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, MatchThreadsViews, testing::Range(0, kViewGroups));

// Without a positive count in the environment the engine works on its caller's thread alone.
TEST(MatchThreads, CountComesFromTheEnvironment) {
    const struct {
        std::optional<std::string> value;
        uint32_t threads;
    } cases[] = {
        {std::nullopt, 1}, {"1", 1},  {"3", 3},  {"1000", ruzade::kMaxSearchThreads},
        {"0", 1},          {"-2", 1}, {"2x", 1}, {"", 1},
    };
    for (const auto& c : cases) {
        ThreadsSetting setting(c.value);
        EXPECT_EQ(ruzade::search_threads(), c.threads) << c.value.value_or("(unset)");
    }
}

uint32_t threads_in_process() {
    uint32_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Threads before, after a recognition without the setting and after one with it; ends the
// process, with 0 when the engine started threads only when asked.
[[noreturn]] void count_threads_around_recognitions(const std::vector<cv::Mat>& pages,
                                                    const cv::Mat& view) {
    auto recognise = [&] {
        DatabasePtr db(VIZI_ruzade_database_new(nullptr));
        std::vector<ListPtr> lists;
        for (const cv::Mat& page : pages) {
            lists.push_back(find_keypoints(page));
            VIZI_ruzade_database_add(db.get(), lists.back().get(), nullptr, nullptr);
        }
        ListPtr q = find_keypoints(view);
        MatchPtr found(VIZI_ruzade_database_match(db.get(), q.get(), nullptr));
    };
    const uint32_t before = threads_in_process();
    unsetenv("VUDAVIZ_THREADS");
    recognise();
    const uint32_t unasked = threads_in_process();
    setenv("VUDAVIZ_THREADS", "4", 1);
    recognise();
    const uint32_t asked = threads_in_process();
    std::fprintf(stderr, "threads: %u before, %u without the setting, %u with 4\n", before, unasked,
                 asked);
    // The second condition shows that the count sees the helpers.
    _exit(unasked == before && asked > unasked ? 0 : 1);
}

// Finding, training and matching start no thread of their own until the environment asks for
// them. The helpers live as long as the process, so the count is taken in a fresh one.
TEST(MatchThreads, NoThreadStartsUnlessAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<cv::Mat>& pages = page_pictures();
    const std::vector<TruthRow> rows = read_truth();
    ASSERT_FALSE(rows.empty());
    const cv::Mat view = load_query_picture(rows.front().file);
    EXPECT_EXIT(count_threads_around_recognitions(pages, view), testing::ExitedWithCode(0), "");
}

// Every index handed out exactly once, worker numbers below the thread count, with callers
// competing for the pool (a caller that finds it busy does its work alone).
TEST(MatchThreads, PoolCoversEverySliceOnce) {
    constexpr uint32_t kCallers = 3;
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (uint32_t c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (uint32_t round = 0; round < 20; ++round) {
                const uint32_t n = 1 + (round * 37 + c * 11) % 300;
                const uint32_t threads = 1 + (round + c) % 5;
                const uint32_t slice = 1 + round % 7;
                std::vector<std::atomic<int>> hits(n);
                ruzade::run_sliced(n, threads, slice, [&](uint32_t worker, uint32_t b, uint32_t e) {
                    if (worker >= threads || b >= e || e > n || e - b > slice)
                        ++failures;
                    for (uint32_t i = b; i < e; ++i)
                        ++hits[i];
                });
                for (auto& h : hits)
                    failures += h.load() != 1;
            }
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
