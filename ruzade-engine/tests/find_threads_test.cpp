// Searches on several threads at once give the lists one thread gives, including the first
// searches of a process, which build the finder tables and a descriptor layout.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "find_test_support.h"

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

} // namespace
