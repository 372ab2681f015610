#pragma once

// Large project files for the tests that check how the work on them grows with the pages.

#include <algorithm>
#include <chrono>
#include <string>
#include <time.h>

namespace large_project {

// A project of `pages` pages, each with a picture and two links: one into the project's Data
// folder, one to the web. Paths start at `folder`.
inline std::string text(int pages, const std::string& folder = "C:\\Old") {
    std::string text = "<QUILLProject xmlns=\"urn:QUILLProject\" ProjectName=\"Big.nvp\" "
                       "MotionDetection=\"false\" DBName=\"Big.ndb\" SkinType=\"0\">\n";
    for (int page = 0; page < pages; ++page) {
        const std::string n = std::to_string(page);
        text += "<FileInfo FileIndex=\"" + n + "\" CameraImagePath=\"p" + n +
                ".jpg\" CameraImageName=\"Page " + n + "\"><ContentPage ImagePath=\"" + folder +
                "\\Image\\c" + n +
                ".jpg\" ImageIndex=\"0\" LinkCount=\"2\"><LinkItem ItemIndex=\"0\" LinkPath=\"" +
                folder + "\\Data\\d" + n +
                ".doc\" AutoRun=\"0\" IconType=\"1\"/><LinkItem ItemIndex=\"1\" "
                "LinkPath=\"http://x\" AutoRun=\"0\" IconType=\"2\"/></ContentPage></FileInfo>\n";
    }
    return text + "</QUILLProject>\n";
}

// The processor time the calling thread has used: the time of the work itself, which a busy
// machine does not stretch as it stretches the wall clock.
inline std::chrono::nanoseconds thread_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The least thread time of five runs of `work`, which prepares its own input before `start()`.
template <class Work> std::chrono::nanoseconds fastest_of_five(Work work) {
    auto fastest = std::chrono::nanoseconds::max();
    for (int round = 0; round < 5; ++round) {
        std::chrono::nanoseconds start{};
        work([&start] { start = thread_time(); });
        fastest = std::min(fastest, thread_time() - start);
    }
    return fastest;
}

// How many times the time per page grows from a project of `small` pages to one of `large`, each
// timed as the fastest of five runs of `work`(pages, start): about one for work in proportion to
// the pages, about large / small for work that searches the whole document for each page. A busy
// machine stretches both times alike, which a fixed budget cannot allow for.
//
// Work in proportion to the pages stays under `kLinearGrowth`: about one time, up to several in an
// optimised build on a busy machine, where a large document no longer fits the processor's caches
// and each page's lookup waits on memory (ten times seen). A whole-document search per page grows
// it some eighty times.
inline constexpr double kLinearGrowth = 20;
template <class Work> double growth_per_page(int small, int large, Work work) {
    const auto per_page = [&](int pages) {
        const auto fastest = fastest_of_five([&](auto start) { work(pages, start); });
        return double(fastest.count()) / pages;
    };
    const double small_cost = per_page(small);
    return per_page(large) / small_cost;
}

} // namespace large_project
