#include <rizedodiza/profiler.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace Vudaviz {
namespace {

void busy_wait(int microseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < end) {
    }
}

double reported_cost(Profiler& profiler) {
    std::string text;
    profiler.report(text);
    const size_t at = text.rfind("Profile cost: ");
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? -1 : std::stod(text.substr(at + 14));
}

TEST(Profiler, NestedRunsAreCorrectedForClockAndBookkeeping) {
    Profiler profiler;
    EXPECT_EQ(profiler.get_iterations(), 0u);
    Profile root("root");
    Profile inner("inner");
    const auto begin = std::chrono::steady_clock::now();
    profiler.start_profile(root);
    for (int run = 0; run < 2; ++run) {
        profiler.start_profile(inner);
        busy_wait(3000);
        profiler.end_profile(inner);
    }
    profiler.end_profile(root);
    const double wall =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();

    EXPECT_EQ(profiler.get_iterations(), 1u);
    EXPECT_EQ(inner.iterations, 2u);
    EXPECT_EQ(inner.parent, &root);
    EXPECT_EQ(root.first_child, &inner);
    EXPECT_GE(inner.total, 6000.0 - 2 * Profiler::_timing_cost);
    EXPECT_GE(inner.maximum, 3000.0 - Profiler::_timing_cost);
    EXPECT_LE(inner.maximum, inner.total);
    // The root's own time plus the two overheads taken from it make up its whole run.
    std::string text;
    profiler.report(text);
    const double cost = reported_cost(profiler);
    EXPECT_GT(cost, -1);
    EXPECT_LE(root.total + cost, wall + 1.0);
    EXPECT_GE(root.total + cost + 2.0, inner.total);
}

TEST(Profiler, ReportShowsTreeWithPercentages) {
    Profiler profiler;
    Profile root("frame");
    profiler.start_profile(root);
    Profile* child = profiler.add_profile("decode");
    Profile* never = profiler.add_profile("unused");
    root.iterations = 4;
    root.total = 400.0;
    root.maximum = 150.0;
    child->iterations = 2;
    child->total = 100.0;
    child->maximum = 60.0;

    std::string text;
    profiler.report(text);
    EXPECT_EQ(text, "[[[  Profiler Report  ]]]\n"
                    "100.00%:  frame (100 usec mean, 150 usec max,  4 iter, 400 usec total)\n"
                    "  25.00%:  decode (50 usec mean, 60 usec max,  2 iter, 100 usec total)\n"
                    "  0.00%:  unused (0 usec mean, 0 usec max,  0 iter, 0 usec total)\n"
                    "Profile cost: 0 usec\n")
        << "a profile that never ran has a mean of 0, not a division by zero";

    const std::string path = ::testing::TempDir() + "profiler_report.txt";
    profiler.report(path.c_str());
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
    std::remove(path.c_str());
    profiler.report(static_cast<FILE*>(nullptr));
    profiler.report("/nonexistent-folder/report.txt");

    profiler.delete_profile(child);
    std::string after;
    profiler.report(after);
    EXPECT_EQ(after.find("decode"), std::string::npos) << "a released profile leaves the tree";
    EXPECT_NE(after.find("unused"), std::string::npos);
    profiler.delete_profile(&root) /* not owned: left alone */;
    EXPECT_EQ(profiler.get_iterations(), 4u);
    profiler.delete_profile(never);
}

TEST(Profiler, UnmatchedEndsAndLateRootsStayInBounds) {
    Profiler profiler;
    Profile stray("stray");
    profiler.end_profile(stray);
    profiler.end_profile(stray);
    EXPECT_EQ(stray.iterations, 0u) << "a profile never started is not counted";

    Profile root("root");
    profiler.start_profile(root);
    profiler.end_profile(root);
    // Started with nothing running: it hangs under the root rather than off an empty entry.
    Profile* late = profiler.start_profile("late", nullptr);
    profiler.end_profile(*late);
    EXPECT_EQ(late->parent, &root);
    EXPECT_EQ(late->iterations, 1u);

    // Nesting beyond the stack's depth is timed without writing past it.
    profiler.start_profile(root);
    std::vector<Profile*> chain;
    for (int depth = 0; depth < Profiler::MAX_DEPTH + 5; ++depth)
        chain.push_back(profiler.start_profile("deep", nullptr));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        profiler.end_profile(**it);
    profiler.end_profile(root);
    EXPECT_EQ(chain.back()->iterations, 1u);
    EXPECT_EQ(profiler.get_iterations(), 2u);
    EXPECT_EQ(chain.front()->parent, late) << "the profile most recently added one level up";
    profiler.delete_profile(late); // and the whole chain below it
}

TEST(Profiler, SharedInstanceExists) {
    EXPECT_GE(Profiler::_timing_cost, 0.0);
    Profile* p = Profiler::profiler.start_profile("shared", nullptr);
    Profiler::profiler.end_profile(*p);
    EXPECT_EQ(Profiler::profiler.get_iterations(), 1u);
    Profiler::profiler.delete_profile(p);
}

} // namespace
} // namespace Vudaviz
