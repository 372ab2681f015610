// Trains the shared pages and recognises every camera view, with the engine and with OpenCV
// (SIFT, FLANN k-d trees, the 0.8 ratio test, a RANSAC homography per page), single thread.
// Prints for both: views recognised, false matches, median milliseconds per view (finding the
// keypoints plus matching); the engine once with one thread and once with four.
//
// With --fingerprint it times nothing and prints hashes of everything the engine computes for
// these pictures instead: the merge groups of training, the raw neighbour lists of table searches
// (several k, max-check and queue sizes) and the full match lists of plain, additional-keypoint
// and two-pass matching. A faster search or pipeline must leave every hash unchanged.
#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "database_internal.h"
#include "match_test_support.h"
#include "ordered_allocator.h"

using namespace ruzade_test;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Score {
    int recognised = 0, false_matches = 0, views = 0;
    std::vector<double> ms, find_ms;
    void add(const TruthRow& row, const std::string& found, double elapsed) {
        ms.push_back(elapsed);
        if (row.page != "-")
            ++views;
        if (found.empty())
            return;
        if (found == row.page)
            ++recognised;
        else
            ++false_matches;
    }
    void print(const char* who) {
        std::sort(ms.begin(), ms.end());
        std::sort(find_ms.begin(), find_ms.end());
        std::printf("%-8s views recognised %d of %d, false matches %d, median %.1f ms per view "
                    "(finding %.1f ms)\n",
                    who, recognised, views, false_matches, ms[ms.size() / 2],
                    find_ms[find_ms.size() / 2]);
    }
};

// One model per page, numbered from 1 in its user data; the lists stay alive in `lists`.
DatabasePtr train(const std::vector<cv::Mat>& pages, std::vector<ListPtr>& lists) {
    DatabasePtr db(VIZI_ruzade_database_new(nullptr));
    for (size_t i = 0; i < pages.size(); ++i) {
        lists.push_back(find_keypoints(pages[i]));
        VIZI_ruzade_database_add(db.get(), lists.back().get(), reinterpret_cast<void*>(i + 1),
                                 nullptr);
    }
    VIZI_ruzade_database_maybe_rebuild(db.get());
    return db;
}

Score run_engine(const std::vector<cv::Mat>& pages,
                 const std::vector<std::pair<TruthRow, cv::Mat>>& views) {
    std::vector<ListPtr> lists;
    DatabasePtr db = train(pages, lists);
    Score s;
    for (auto& [row, view] : views) {
        auto t = Clock::now();
        ListPtr q = find_keypoints(view);
        s.find_ms.push_back(ms_since(t));
        MatchPtr m(VIZI_ruzade_database_match(db.get(), q.get(), nullptr));
        double elapsed = ms_since(t);
        std::string found;
        if (m)
            found = page_names()[reinterpret_cast<uintptr_t>(
                                     VIZI_ruzade_model_get_user_data(m->model)) -
                                 1];
        s.add(row, found, elapsed);
    }
    return s;
}

Score run_opencv(const std::vector<cv::Mat>& pages,
                 const std::vector<std::pair<TruthRow, cv::Mat>>& views) {
    auto sift = cv::SIFT::create();
    std::vector<std::vector<cv::KeyPoint>> page_kps(pages.size());
    std::vector<cv::Mat> rows;
    std::vector<int> owner;
    for (size_t i = 0; i < pages.size(); ++i) {
        cv::Mat d;
        sift->detectAndCompute(pages[i], cv::noArray(), page_kps[i], d);
        rows.push_back(d);
        owner.insert(owner.end(), d.rows, int(i));
    }
    std::vector<int> first(pages.size());
    for (size_t i = 0, at = 0; i < pages.size(); at += rows[i].rows, ++i)
        first[i] = int(at);
    cv::Mat train;
    cv::vconcat(rows, train);
    cv::flann::Index index(train, cv::flann::KDTreeIndexParams(4));
    Score s;
    for (auto& [row, view] : views) {
        auto t = Clock::now();
        std::vector<cv::KeyPoint> kps;
        cv::Mat d;
        sift->detectAndCompute(view, cv::noArray(), kps, d);
        s.find_ms.push_back(ms_since(t));
        std::string found;
        if (!d.empty()) {
            cv::Mat idx, dist;
            index.knnSearch(d, idx, dist, 2, cv::flann::SearchParams(64));
            std::vector<std::vector<cv::Point2f>> a(pages.size()), b(pages.size());
            for (int i = 0; i < d.rows; ++i) {
                if (dist.at<float>(i, 0) >= 0.64f * dist.at<float>(i, 1))
                    continue; // 0.8 on distances
                const int j = idx.at<int>(i, 0), p = owner[j];
                a[p].push_back(page_kps[p][j - first[p]].pt);
                b[p].push_back(kps[i].pt);
            }
            int best = 9;
            for (size_t p = 0; p < pages.size(); ++p) {
                if (a[p].size() < 10)
                    continue;
                std::vector<uint8_t> inliers;
                cv::Mat H = cv::findHomography(a[p], b[p], cv::RANSAC, 3.0, inliers);
                const int n = H.empty() ? 0 : cv::countNonZero(inliers);
                if (n > best) {
                    best = n;
                    found = page_names()[p];
                }
            }
        }
        s.add(row, found, ms_since(t));
    }
    return s;
}

// ---- fingerprint ----

struct Hash {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    void bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    }
    template <class T> void add(const T& v) { bytes(&v, sizeof v); }
};

// Stable names of keypoints and table data across runs: (model number, place in its list) for
// model keys, (0xFFFF, place) for query keys; merge entries by their key's name.
struct Names {
    std::unordered_map<const void*, uint32_t> ids;
    void add_list(const _VIZI_RuzadeKeypointList* list, uint32_t owner) {
        uint32_t i = 0;
        for (auto* e = list->first; e; e = e->next, ++i)
            ids[e->keypoint] = owner << 16 | i;
    }
    uint32_t of(const void* p) const {
        if (!p)
            return 0xFFFFFFFFu;
        auto it = ids.find(p);
        return it == ids.end() ? 0xFFFFFFFEu : it->second;
    }
};

void add_match_list(Hash& h, const Names& names, const _VIZI_RuzadeMatchList* m) {
    for (; m; m = m->next) {
        h.add(names.of(m->model));
        h.add(m->num_pairs);
        for (uint32_t i = 0; i < m->num_pairs; ++i) {
            h.add(names.of(m->pairs[i].query));
            h.add(names.of(m->pairs[i].model));
        }
        h.add(m->residual);
        h.bytes(m->pose, sizeof m->pose);
        h.add(m->center_x);
        h.add(m->center_y);
        h.bytes(m->outline, sizeof m->outline);
        h.add(m->probability);
        h.add(m->condition);
        h.add(m->votes);
        h.add(m->flags);
        h.add(m->user[0]);
    }
    h.add(uint32_t(0xABCD));
}

int run_fingerprint(const std::vector<cv::Mat>& pages,
                    const std::vector<std::pair<TruthRow, cv::Mat>>& views) {
    std::vector<ListPtr> lists;
    DatabasePtr db = train(pages, lists);
    Names names;
    for (size_t i = 0; i < lists.size(); ++i)
        names.add_list(lists[i].get(), uint32_t(i + 1));
    uint32_t m = 1;
    for (_VIZI_RuzadeModel* model = db->first; model; model = model->next, ++m) {
        names.ids[model] = 0xF000u + m;
        if (!model->merge_entries)
            continue;
        for (uint32_t i = 0; i < model->keypoints->count; ++i)
            names.ids[&model->merge_entries[i]] = m << 16 | i;
    }

    Hash training;
    for (_VIZI_RuzadeModel* model = db->first; model; model = model->next) {
        if (!model->merge_entries)
            continue;
        for (uint32_t i = 0; i < model->keypoints->count; ++i) {
            const _VIZI_RuzadeMergeEntry& e = model->merge_entries[i];
            training.add(names.of(e.head));
            training.add(names.of(e.next));
            training.add(names.of(e.keypoint));
        }
    }

    struct Search {
        uint32_t k, max_check, exponent;
    };
    const Search searches[] = {{2, 200, 9}, {8, 400, 9}, {12, 200, 9}, {3, 150, 4}, {2, 600, 9}};
    Hash neighbours, plain, additional, two_pass;
    std::vector<_VIZI_RuzadeKeypointLookupResult> out(16);
    _VIZI_RuzadeDatabaseMatchOptions more = kDatabaseMatchOptionDefaults;
    more.insert_additional_keypoints = 1;
    more.num_neighbors = 5;
    _VIZI_RuzadeDatabaseMatchOptions second = kDatabaseMatchOptionDefaults;
    second.insert_additional_keypoints = 1;
    second.num_neighbors = 6;
    second.use_forced_residual_level = 1;
    second.forced_residual_level = 4.0f;
    second.merge_overlapping = 1;
    for (auto& [row, view] : views) {
        ListPtr q = find_keypoints(view);
        Names local = names;
        local.add_list(q.get(), 0xFFFF);
        for (const Search& s : searches) {
            _VIZI_RuzadeKeypointLookupOptions o{s.max_check, 8323200, s.exponent};
            for (auto* e = q->first; e; e = e->next) {
                const uint32_t n =
                    VIZI_ruzade_keypoint_table_lookup(db->table, e->keypoint, s.k, out.data(), &o);
                neighbours.add(n);
                for (uint32_t i = 0; i < n; ++i) {
                    neighbours.add(local.of(out[i].keypoint));
                    neighbours.add(out[i].squared_distance);
                    neighbours.add(local.of(out[i].datum));
                }
            }
        }
        MatchPtr a(VIZI_ruzade_database_match(db.get(), q.get(), nullptr));
        add_match_list(plain, local, a.get());
        MatchPtr b(VIZI_ruzade_database_match(db.get(), q.get(), &more));
        add_match_list(additional, local, b.get());
        for (int variant = 0; variant < 2; ++variant) {
            second.use_single_model_databases = variant;
            _VIZI_RuzadeMatchList* first = nullptr;
            MatchPtr c(
                VIZI_ruzade_database_match_extended(db.get(), q.get(), nullptr, &second, &first));
            MatchPtr first_owned(first);
            add_match_list(two_pass, local, first);
            add_match_list(two_pass, local, c.get());
        }
    }
    std::printf("training   %016llx\nneighbours %016llx\nplain      %016llx\nadditional "
                "%016llx\ntwo-pass   %016llx\n",
                (unsigned long long)training.h, (unsigned long long)neighbours.h,
                (unsigned long long)plain.h, (unsigned long long)additional.h,
                (unsigned long long)two_pass.h);
    std::fprintf(stderr, "%zu MB of engine memory handed out\n", ordered_allocator_used() >> 20);
    return 0;
}

// Table searches alone, as matching makes them (k 2, max-check 200), and whole matches: the best
// of six rounds over every keypoint of every view.
int run_lookups(const std::vector<cv::Mat>& pages,
                const std::vector<std::pair<TruthRow, cv::Mat>>& views) {
    std::vector<ListPtr> lists;
    DatabasePtr db = train(pages, lists);
    std::vector<_VIZI_RuzadeKeypoint*> queries;
    std::vector<ListPtr> query_lists;
    for (auto& view : views) {
        query_lists.push_back(find_keypoints(view.second));
        for (auto* e = query_lists.back()->first; e; e = e->next)
            queries.push_back(e->keypoint);
    }
    const _VIZI_RuzadeKeypointLookupOptions o{200, 8323200, 9};
    _VIZI_RuzadeKeypointLookupResult out[2];
    double best = 1e30;
    for (int round = 0; round < 6; ++round) {
        auto t = Clock::now();
        for (auto* q : queries)
            VIZI_ruzade_keypoint_table_lookup(db->table, q, 2, out, &o);
        best = std::min(best, ms_since(t));
    }
    double best_match = 1e30;
    for (int round = 0; round < 6; ++round) {
        auto t = Clock::now();
        for (auto& q : query_lists)
            MatchPtr m(VIZI_ruzade_database_match(db.get(), q.get(), nullptr));
        best_match = std::min(best_match, ms_since(t));
    }
    std::printf(
        "%zu keys in the table, %zu searches, %.2f us per search; %.2f ms per view matched\n",
        size_t(db->num_keys), queries.size(), best * 1000.0 / double(queries.size()),
        best_match / double(query_lists.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    std::vector<cv::Mat> pages;
    for (const std::string& name : page_names())
        pages.push_back(load_model_picture(name));
    std::vector<std::pair<TruthRow, cv::Mat>> views;
    for (const TruthRow& row : read_truth())
        views.push_back({row, load_query_picture(row.file)});
    if (argc > 1 && std::strcmp(argv[1], "--fingerprint") == 0) {
        if (!install_ordered_allocator(Reuse::same_size))
            return 1;
        return run_fingerprint(pages, views);
    }
    if (argc > 1 && std::strcmp(argv[1], "--lookups") == 0)
        return run_lookups(pages, views);
    // --engine: our side alone, for profiling, with the threads VUDAVIZ_THREADS gives.
    if (argc > 1 && std::strcmp(argv[1], "--engine") == 0) {
        run_engine(pages, views).print("engine");
        return 0;
    }
    // Finding and matching on one thread, then on four.
    setenv("VUDAVIZ_THREADS", "1", 1);
    run_engine(pages, views).print("engine");
    setenv("VUDAVIZ_THREADS", "4", 1);
    run_engine(pages, views).print("engine4");
    Score theirs = run_opencv(pages, views);
    theirs.print("opencv");
    return 0;
}
