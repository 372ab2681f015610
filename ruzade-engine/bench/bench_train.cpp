// Training cost: milliseconds per added page (and the table rebuild's part of them) when the
// database already holds about 1, 28, 100 and 200 pages (pages made from the shared pictures by
// crops and turns); 28 pages trained from the pictures (finding included) beside OpenCV's SIFT
// plus a FLANN k-d forest; saving and loading a 100-page database. Threads as VUDAVIZ_THREADS
// says; OpenCV single thread.
#include <opencv2/flann.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "database_internal.h"
#include "match_test_support.h"

using namespace ruzade_test;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Page n: shared picture n mod 8, turned by a few degrees and cropped by a few per cent more for
// every round through the pictures.
std::vector<cv::Mat> make_pages(size_t count) {
    std::vector<cv::Mat> pictures;
    for (const std::string& name : page_names())
        pictures.push_back(load_model_picture(name));
    std::vector<cv::Mat> pages;
    for (size_t n = 0; n < count; ++n) {
        const cv::Mat& p = pictures[n % pictures.size()];
        const int round = int(n / pictures.size());
        const double angle = round * 7.0;
        cv::Mat turned;
        cv::warpAffine(p, turned,
                       cv::getRotationMatrix2D(cv::Point2f(p.cols / 2.0f, p.rows / 2.0f), angle, 1),
                       p.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        const double keep = 1.0 - 0.03 * (round % 8);
        const int w = int(p.cols * keep), h = int(p.rows * keep);
        pages.push_back(turned(cv::Rect((p.cols - w) / 2, (p.rows - h) / 2, w, h)).clone());
    }
    return pages;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// With an argument: the most pages held (default 200), for a quicker look.
int main(int argc, char** argv) {
    cv::setNumThreads(1);
    const size_t most_held =
        argc > 1 ? std::clamp<size_t>(std::strtoul(argv[1], nullptr, 10), 28, 200) : 200;
    const size_t kMost = most_held + 3;
    // Three more pages probe each size: the same pages added at every size, each taken out again.
    const std::vector<cv::Mat> pages = make_pages(kMost + 3);
    std::vector<ListPtr> lists;
    std::vector<std::string> names; // the user data: saving writes each page's name
    for (size_t i = 0; i < pages.size(); ++i) {
        lists.push_back(find_keypoints(pages[i]));
        names.push_back("page " + std::to_string(i + 1));
    }
    const size_t sizes[] = {1, 28, 100, 200};

    // One database grown page by page. Each add is timed, and on its own the table's rebuild that
    // the add's merge search brings about; pages differ in their keys, so at each size the probe
    // pages are added (and removed) too, their adds timed on a table already built.
    DatabasePtr db(VIZI_ruzade_database_new(nullptr));
    std::vector<double> add_ms, rebuild_ms;
    std::vector<std::vector<double>> probe_ms(std::size(sizes));
    std::string ndb = "/tmp/bench_train_" + std::to_string(getpid()) + ".ndb";
    double save_ms = 0;
    for (size_t i = 0; i < kMost; ++i) {
        auto t = Clock::now();
        VIZI_ruzade_database_maybe_rebuild(db.get());
        rebuild_ms.push_back(ms_since(t));
        VIZI_ruzade_database_add(db.get(), lists[i].get(), names[i].data(), nullptr);
        add_ms.push_back(ms_since(t));
        if (i + 1 == std::min<size_t>(100, most_held)) {
            t = Clock::now();
            VIZI_ruzade_database_simple_save(db.get(), ndb.c_str());
            save_ms = ms_since(t);
        }
        for (size_t s = 0; s < std::size(sizes); ++s) {
            if (i + 1 != sizes[s])
                continue;
            for (size_t p = kMost; p < kMost + 3; ++p) {
                // A removal leaves the table's entry list to be compacted by the next insertion;
                // a visit of every key compacts it now, so that the timed add does not.
                VIZI_ruzade_keypoint_table_foreach(
                    db->table, [](_VIZI_RuzadeKeypoint*, void* d, void*) { return d; }, nullptr);
                VIZI_ruzade_database_maybe_rebuild(db.get());
                t = Clock::now();
                _VIZI_RuzadeModel* m =
                    VIZI_ruzade_database_add(db.get(), lists[p].get(), nullptr, nullptr);
                probe_ms[s].push_back(ms_since(t));
                VIZI_ruzade_database_remove(db.get(), m);
            }
        }
    }
    std::printf("ms per added page by pages already held (medians of three): the add as trained "
                "| its table rebuild | adding the same three pages to the built table\n");
    for (size_t s = 0; s < std::size(sizes); ++s) {
        const size_t held = sizes[s];
        if (held > most_held)
            break;
        uint32_t keys = 0;
        for (size_t i = 0; i < held; ++i)
            keys += lists[i]->count;
        std::printf("  %3zu pages (%6u keys): %6.1f | %6.1f | %6.1f ms\n", held, keys,
                    median({add_ms[held], add_ms[held + 1], add_ms[held + 2]}),
                    median({rebuild_ms[held], rebuild_ms[held + 1], rebuild_ms[held + 2]}),
                    median(probe_ms[s]));
    }

    double load_ms = 1e30;
    for (int round = 0; round < 3; ++round) {
        auto t = Clock::now();
        // Loaded and searchable: the table's tree is built as part of the load's cost.
        DatabasePtr loaded(VIZI_ruzade_database_simple_load(ndb.c_str()));
        if (!loaded)
            std::printf("loading failed\n");
        VIZI_ruzade_database_maybe_rebuild(loaded.get());
        load_ms = std::min(load_ms, ms_since(t));
    }
    std::printf(
        "%zu-page database: saved in %.1f ms (%.1f MB), loaded with its tree built in %.1f ms\n",
        std::min<size_t>(100, most_held), save_ms, double(std::filesystem::file_size(ndb)) / 1e6,
        load_ms);
    std::filesystem::remove(ndb);

    // 28 pages from the pictures, as a user trains them: finding and adding.
    constexpr size_t kPages = 28;
    double ours = 1e30, theirs = 1e30;
    for (int round = 0; round < 3; ++round) {
        auto t = Clock::now();
        DatabasePtr d(VIZI_ruzade_database_new(nullptr));
        std::vector<ListPtr> found;
        for (size_t i = 0; i < kPages; ++i) {
            found.push_back(find_keypoints(pages[i]));
            VIZI_ruzade_database_add(d.get(), found.back().get(), reinterpret_cast<void*>(i + 1),
                                     nullptr);
        }
        VIZI_ruzade_database_maybe_rebuild(d.get());
        ours = std::min(ours, ms_since(t));

        t = Clock::now();
        auto sift = cv::SIFT::create();
        std::vector<cv::Mat> rows;
        for (size_t i = 0; i < kPages; ++i) {
            std::vector<cv::KeyPoint> kps;
            cv::Mat d;
            sift->detectAndCompute(pages[i], cv::noArray(), kps, d);
            rows.push_back(d);
        }
        cv::Mat all;
        cv::vconcat(rows, all);
        cv::flann::Index index(all, cv::flann::KDTreeIndexParams(4));
        theirs = std::min(theirs, ms_since(t));
    }
    std::printf("training %zu pages: engine %.0f ms, opencv %.0f ms (%.2f x)\n", kPages, ours,
                theirs, ours / theirs);
    return 0;
}
