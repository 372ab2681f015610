// Searches on several threads at once give the lists one thread gives, including the first
// searches of a process, which build the finder tables and a descriptor layout; one search shared
// among threads gives the list one thread gives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "find_test_support.h"
#include "match_description.h"
#include "match_test_support.h"
#include "threads_setting.h"

namespace {

using find_test::Key;

TEST(FindThreads, ConcurrentSearchesMatchOneThread) {
    const char* names[] = {"queries/syn_coins_0.jpg", "queries/syn_logo_1.jpg",
                           "queries/syn_textR_0.jpg"};
    std::vector<cv::Mat> pictures;
    for (const char* n : names) {
        pictures.push_back(find_test::load_grey(n));
        ASSERT_FALSE(pictures.back().empty()) << n;
    }
    // A layout no other test of this program uses, so its first use is concurrent too.
    find_test::Options options;
    options.set("magnification-scale-b16", 3 << 16).set("upsample", 0);

    constexpr int kThreads = 4;
    constexpr int kRounds = 2;
    std::atomic<int> ready{0};
    std::vector<std::vector<std::vector<Key>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < pictures.size(); ++i) {
                    // Start the threads on different pictures so that they overlap in every phase.
                    const cv::Mat& p = pictures[(i + t) % pictures.size()];
                    got[t].push_back(find_test::find_b8(p, options.record));
                }
        });
    }
    for (std::thread& th : threads)
        th.join();

    std::vector<std::vector<Key>> want;
    for (const cv::Mat& p : pictures) {
        want.push_back(find_test::find_b8(p, options.record));
        ASSERT_GT(want.back().size(), 20u);
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), size_t{kRounds} * pictures.size());
        for (size_t k = 0; k < got[t].size(); ++k) {
            const size_t picture = (k % pictures.size() + t) % pictures.size();
            EXPECT_TRUE(got[t][k] == want[picture]) << "thread " << t << " search " << k;
        }
    }
}

// The shared camera views in ten groups, so that each test stays short (also under
// ThreadSanitizer).
constexpr int kViewGroups = 10;
class FindThreadsViews : public testing::TestWithParam<int> {};

TEST_P(FindThreadsViews, OneSearchOnSeveralThreadsGivesTheSameList) {
    const std::vector<ruzade_test::TruthRow> rows = ruzade_test::read_truth();
    ASSERT_FALSE(rows.empty());
    find_test::Options capped, single;
    // A cap that falls inside the first level's bands; a search without the doubled level.
    capped.set("max-keypoints", 300);
    single.set("upsample", 0);
    const struct {
        const char* name;
        const _VIZI_RuzadeFindKeyOptions* options;
    } cases[] = {{"defaults", nullptr},
                 {"max-keypoints 300", capped.record},
                 {"no upsampling", single.record}};
    for (size_t v = size_t(GetParam()); v < rows.size(); v += kViewGroups) {
        const cv::Mat view = ruzade_test::load_query_picture(rows[v].file);
        ASSERT_FALSE(view.empty()) << rows[v].file;
        for (const auto& c : cases) {
            std::vector<std::string> one;
            for (const char* threads : {"1", "2", "4"}) {
                ruzade_test::ThreadsSetting setting(threads);
                find_test::ListOwner owner(VIZI_ruzade_keypoint_list_find_b8(
                    view.cols, view.rows, view.data, static_cast<uint32_t>(view.step), c.options));
                ASSERT_NE(owner.list, nullptr) << rows[v].file << ", " << c.name;
                std::vector<std::string> got = ruzade_test::keypoint_fields(owner.list);
                if (threads[0] == '1') {
                    one = std::move(got);
                    EXPECT_GT(one.size(), 20u) << rows[v].file << ", " << c.name;
                    continue;
                }
                ASSERT_EQ(got.size(), one.size()) << rows[v].file << ", " << c.name;
                for (size_t k = 0; k < got.size(); ++k)
                    ASSERT_TRUE(got[k] == one[k]) << rows[v].file << ", " << c.name << ", "
                                                  << threads << " threads, keypoint " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, FindThreadsViews, testing::Range(0, kViewGroups));

} // namespace
