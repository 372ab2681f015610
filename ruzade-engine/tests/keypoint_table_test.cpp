#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "database_internal.h"
#include "keypoint_table.h"
#include "match_test_support.h"
#include "threads_setting.h"

using namespace ruzade_test;

namespace {

struct TableDeleter {
    void operator()(_VIZI_RuzadeKeypointTable* t) const { VIZI_ruzade_keypoint_table_destroy(t); }
};
using TablePtr = std::unique_ptr<_VIZI_RuzadeKeypointTable, TableDeleter>;

void* datum(uintptr_t d) {
    return reinterpret_cast<void*>(d);
}

struct Keys {
    std::vector<_VIZI_RuzadeKeypoint*> kps;
    ~Keys() {
        for (auto* k : kps)
            keypoint_unref(k);
    }
};

uint32_t brute_distance(const _VIZI_RuzadeKeypoint* a, const _VIZI_RuzadeKeypoint* b) {
    uint32_t s = 0;
    for (int i = 0; i < 128; ++i) {
        int d = int(a->descriptor[i]) - int(b->descriptor[i]);
        s += uint32_t(d * d);
    }
    return s;
}

int odd_datum(void* d, void*) {
    return (reinterpret_cast<uintptr_t>(d) & 1) != 0;
}

void* bump_datum_of_multiples_of_three(_VIZI_RuzadeKeypoint*, void* d, void*) {
    uintptr_t v = reinterpret_cast<uintptr_t>(d);
    return datum(v % 3 == 0 ? v + 1 : v);
}

} // namespace

// Insert, remove, pattern removal, exact lookup, compaction, rebuild and foreach against a
// brute-force model of the table.
TEST(KeypointTable, RandomisedOperationsMatchBruteForceModel) {
    std::mt19937 rng(12345);
    Keys keys;
    // A fifth of the keypoints repeat a descriptor of another, so buckets and ties occur.
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> d = random_descriptor(rng, i % 2 ? 256 : 16);
        if (i % 5 == 4)
            std::memcpy(d.data(), keys.kps[rng() % keys.kps.size()]->descriptor, 128);
        keys.kps.push_back(make_keypoint(d.data()));
    }
    TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
    ASSERT_TRUE(table);
    std::multimap<_VIZI_RuzadeKeypoint*, uintptr_t> model;
    _VIZI_RuzadeKeypointLookupOptions all{100000, 8323200, 9};
    std::vector<_VIZI_RuzadeKeypointLookupResult> results(4096);

    for (int op = 0; op < 3000; ++op) {
        _VIZI_RuzadeKeypoint* kp = keys.kps[rng() % keys.kps.size()];
        const int what = int(rng() % 100);
        if (what < 45) {
            uintptr_t d = 1 + rng() % 6;
            VIZI_ruzade_keypoint_table_insert(table.get(), kp, datum(d));
            model.emplace(kp, d);
        } else if (what < 60) {
            uintptr_t d = 1 + rng() % 6;
            uint32_t expected = 0;
            for (auto it = model.lower_bound(kp); it != model.upper_bound(kp);) {
                if (it->second == d) {
                    it = model.erase(it);
                    ++expected;
                } else {
                    ++it;
                }
            }
            ASSERT_EQ(VIZI_ruzade_keypoint_table_remove(table.get(), kp, datum(d)), expected)
                << "op " << op;
        } else if (what < 65) {
            uint32_t expected = 0;
            for (auto it = model.lower_bound(kp); it != model.upper_bound(kp);) {
                if (it->second & 1) {
                    it = model.erase(it);
                    ++expected;
                } else {
                    ++it;
                }
            }
            ASSERT_EQ(
                VIZI_ruzade_keypoint_table_remove_pattern(table.get(), kp, odd_datum, nullptr),
                expected);
        } else if (what < 80) {
            std::vector<uintptr_t> want;
            for (auto it = model.lower_bound(kp); it != model.upper_bound(kp); ++it)
                want.push_back(it->second);
            uint32_t n =
                VIZI_ruzade_keypoint_table_lookup_exact(table.get(), kp, 4096, results.data());
            std::vector<uintptr_t> got;
            for (uint32_t i = 0; i < n; ++i) {
                EXPECT_EQ(results[i].keypoint, kp);
                EXPECT_EQ(results[i].squared_distance, 0u);
                got.push_back(reinterpret_cast<uintptr_t>(results[i].datum));
            }
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, want) << "op " << op;
        } else if (what < 95) {
            // With a budget above the table's size and k above 8 the search is exhaustive and
            // exact.
            const uint32_t k = 9 + rng() % 20;
            uint32_t n =
                VIZI_ruzade_keypoint_table_lookup(table.get(), kp, k, results.data(), &all);
            std::vector<uint32_t> want;
            for (auto& [key, d] : model)
                want.push_back(brute_distance(kp, key));
            std::sort(want.begin(), want.end());
            want.resize(std::min<size_t>(want.size(), k));
            std::vector<uint32_t> got;
            for (uint32_t i = 0; i < n; ++i)
                got.push_back(results[i].squared_distance);
            ASSERT_EQ(got, want) << "op " << op;
        } else if (what < 98) {
            VIZI_ruzade_keypoint_table_maybe_refresh(table.get());
        } else {
            VIZI_ruzade_keypoint_table_foreach(table.get(), bump_datum_of_multiples_of_three,
                                               nullptr);
            std::multimap<_VIZI_RuzadeKeypoint*, uintptr_t> bumped;
            for (auto& [key, d] : model)
                bumped.emplace(key, d % 3 == 0 ? d + 1 : d);
            model.swap(bumped);
        }
        ASSERT_EQ(VIZI_ruzade_keypoint_table_count(table.get()), model.size());
    }
}

TEST(KeypointTable, EdgeCases) {
    std::mt19937 rng(7);
    Keys keys;
    TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
    ASSERT_TRUE(table);
    _VIZI_RuzadeKeypointLookupResult r[64];

    // An empty table finds nothing.
    auto q = random_descriptor(rng);
    keys.kps.push_back(make_keypoint(q.data()));
    EXPECT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[0], 2, r, nullptr), 0u);

    // Keys that all share one descriptor: found up to the budget, all at one distance.
    auto same = random_descriptor(rng);
    for (int i = 0; i < 50; ++i) {
        keys.kps.push_back(make_keypoint(same.data()));
        VIZI_ruzade_keypoint_table_insert(table.get(), keys.kps.back(), datum(1));
    }
    _VIZI_RuzadeKeypointLookupOptions budget{20, 8323200, 9};
    uint32_t n = VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[0], 64, r, &budget);
    EXPECT_EQ(n, 20u);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(r[i].squared_distance, brute_distance(keys.kps[0], keys.kps[1]));
    n = VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[0], 5, r, &budget);
    EXPECT_EQ(n, 5u);
}

TEST(KeypointTable, RemovingOneOfTwoLeavesKeepsTheOther) {
    std::mt19937 rng(8);
    Keys keys;
    TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
    for (int i = 0; i < 2; ++i) {
        auto d = random_descriptor(rng);
        keys.kps.push_back(make_keypoint(d.data()));
        VIZI_ruzade_keypoint_table_insert(table.get(), keys.kps.back(), datum(i + 1));
    }
    _VIZI_RuzadeKeypointLookupResult r[4];
    ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[0], 1, r, nullptr), 1u);
    EXPECT_EQ(table->root->word1 & 1, 0u); // two leaves under an inner node
    EXPECT_EQ(VIZI_ruzade_keypoint_table_remove(table.get(), keys.kps[0], datum(1)), 1u);
    EXPECT_EQ(table->root->word1 & 1, 1u); // the root is now the other leaf
    ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[0], 2, r, nullptr), 1u);
    EXPECT_EQ(r[0].keypoint, keys.kps[1]);
    EXPECT_EQ(VIZI_ruzade_keypoint_table_lookup_exact(table.get(), keys.kps[1], 4, r), 1u);
    // Inserting compacts the removed entry away; the count stays right.
    VIZI_ruzade_keypoint_table_insert(table.get(), keys.kps[0], datum(3));
    EXPECT_EQ(VIZI_ruzade_keypoint_table_count(table.get()), 2u);
    EXPECT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[0], 2, r, nullptr), 2u);
}

// Descriptors of other lengths and large k take one exact full-length pass.
TEST(KeypointTable, ShortDescriptorsAreSearchedExactly) {
    std::mt19937 rng(9);
    _VIZI_RuzadeKeypointTableOptions opts{36};
    TablePtr table(VIZI_ruzade_keypoint_table_new(&opts, nullptr));
    std::vector<_VIZI_RuzadeKeypoint*> kps;
    for (int i = 0; i < 200; ++i) {
        _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(2);
        for (int j = 0; j < 36; ++j)
            kp->descriptor[j] = uint8_t(rng());
        VIZI_ruzade_keypoint_refresh_mag_squared(kp);
        kps.push_back(kp);
        VIZI_ruzade_keypoint_table_insert(table.get(), kp, datum(1));
    }
    _VIZI_RuzadeKeypointLookupOptions all{1000, 8323200, 9};
    _VIZI_RuzadeKeypointLookupResult r[3];
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), kps[i], 3, r, &all), 3u);
        std::vector<uint32_t> d;
        for (auto* k : kps)
            d.push_back(VIZI_ruzade_keypoints_distance(kps[i], k));
        std::sort(d.begin(), d.end());
        EXPECT_EQ(r[0].keypoint, kps[i]);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(r[j].squared_distance, d[j]);
    }
    EXPECT_EQ(VIZI_ruzade_keypoint_table_get_feature_vector_length(table.get()), 36u);
    table.reset();
    for (auto* k : kps)
        keypoint_unref(k);
}

namespace {
void* (*saved_malloc)(size_t);
void* (*saved_realloc)(void*, size_t);
// Refuses the table's 64 KB chunks and nothing smaller.
void* refuse_chunks(size_t n) {
    return n >= 65536 ? nullptr : saved_malloc(n);
}
void* refuse_chunks_realloc(void* p, size_t n) {
    return n >= 65536 ? nullptr : saved_realloc(p, n);
}
struct RefuseChunks {
    RefuseChunks() {
        saved_malloc = vizi_ruzade_malloc;
        saved_realloc = vizi_ruzade_realloc;
        vizi_ruzade_malloc = refuse_chunks;
        vizi_ruzade_realloc = refuse_chunks_realloc;
    }
    ~RefuseChunks() {
        vizi_ruzade_malloc = saved_malloc;
        vizi_ruzade_realloc = saved_realloc;
    }
};
} // namespace

// A build without memory keeps the previous tree searchable and is retried later; an insertion
// without memory is reported.
TEST(KeypointTable, OutOfMemoryLeavesTheTableUsable) {
    std::mt19937 rng(10);
    Keys keys;
    TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
    for (int i = 0; i < 100; ++i) {
        auto d = random_descriptor(rng);
        keys.kps.push_back(make_keypoint(d.data()));
        VIZI_ruzade_keypoint_table_insert(table.get(), keys.kps.back(), datum(1));
    }
    _VIZI_RuzadeKeypointLookupResult r[2];
    ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[5], 1, r, nullptr), 1u);
    auto extra = random_descriptor(rng);
    keys.kps.push_back(make_keypoint(extra.data()));
    VIZI_ruzade_keypoint_table_insert(table.get(), keys.kps.back(), datum(2));
    {
        RefuseChunks refuse;
        EXPECT_EQ(VIZI_ruzade_keypoint_table_maybe_refresh(table.get()), nullptr);
        // The old tree still answers.
        ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps[5], 1, r, nullptr), 1u);
        EXPECT_EQ(r[0].keypoint, keys.kps[5]);
        // 3000 entries need a fresh chunk: none of them goes in.
        std::vector<_VIZI_RuzadeKeypoint*> many(3000, keys.kps[7]);
        std::vector<void*> data(3000, datum(3));
        EXPECT_FALSE(
            ruzade::keypoint_table_insert_many(table.get(), 3000, many.data(), data.data()));
        EXPECT_EQ(VIZI_ruzade_keypoint_table_count(table.get()), 101u);
        // One at a time, the insertion that finds no memory answers 0 and adds nothing.
        uint32_t inserted = 0;
        int32_t ok = 1;
        for (int i = 0; i < 3000 && ok; ++i) {
            ok = VIZI_ruzade_keypoint_table_insert(table.get(), keys.kps[7], datum(3));
            inserted += ok == 1;
        }
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(VIZI_ruzade_keypoint_table_count(table.get()), 101u + inserted);
    }
    // With memory back the pending build runs and the new key is found.
    ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), keys.kps.back(), 1, r, nullptr), 1u);
    EXPECT_EQ(r[0].keypoint, keys.kps.back());
    EXPECT_EQ(r[0].datum, datum(2));
}

// Best-bin-first against exhaustive search on descriptors found in the shared page pictures:
// the share of searches whose nearest key is the true nearest.
TEST(KeypointTable, BestBinFirstRecallOnPageDescriptors) {
    std::vector<ListPtr> pages;
    TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
    std::vector<cv::Mat> rows;
    for (const std::string& name : page_names()) {
        pages.push_back(extract(load_model_picture(name)));
        for (auto* k : list_keys(pages.back().get())) {
            VIZI_ruzade_keypoint_table_insert(table.get(), k, datum(1));
            cv::Mat row(1, 128, CV_8U, k->descriptor);
            rows.push_back(row);
        }
    }
    cv::Mat train;
    cv::vconcat(rows, train);
    train.convertTo(train, CV_32F);

    std::vector<ListPtr> views;
    std::vector<_VIZI_RuzadeKeypoint*> queries;
    for (const char* file : {"syn_textR_1.jpg", "syn_coins_2.jpg", "syn_blox_0.jpg",
                             "syn_retina_1.jpg", "neg_01.jpg"}) {
        views.push_back(extract(load_query_picture(file)));
        auto keys = list_keys(views.back().get());
        for (size_t i = 0; i < keys.size(); i += 4)
            queries.push_back(keys[i]);
    }
    cv::Mat query(int(queries.size()), 128, CV_8U);
    for (size_t i = 0; i < queries.size(); ++i)
        std::memcpy(query.ptr(int(i)), queries[i]->descriptor, 128);
    query.convertTo(query, CV_32F);
    std::vector<std::vector<cv::DMatch>> exact;
    cv::BFMatcher(cv::NORM_L2SQR).knnMatch(query, train, exact, 2);

    // Floors a little under the figures measured (all searches / distinctive ones: 0.61 / 0.97 at
    // 200, 0.71 / 0.98 at 400). Most misses are keys with no counterpart in the table, whose
    // nearest neighbour lies in a crowd of near-equals and decides nothing; the keys that pass the
    // 0.8 ratio test are the ones recognition lives on.
    struct Case {
        uint32_t max_check;
        double floor_all, floor_distinctive;
    } cases[] = {{200, 0.56, 0.90}, {400, 0.66, 0.93}};
    for (const Case& c : cases) {
        _VIZI_RuzadeKeypointLookupOptions o{c.max_check, 8323200, 9};
        size_t hits = 0, distinctive = 0, distinctive_hits = 0;
        for (size_t i = 0; i < queries.size(); ++i) {
            _VIZI_RuzadeKeypointLookupResult r[2];
            ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(table.get(), queries[i], 2, r, &o), 2u);
            const bool hit = r[0].squared_distance == uint32_t(std::lround(exact[i][0].distance));
            hits += hit;
            if (exact[i][0].distance < 0.64f * exact[i][1].distance) {
                ++distinctive;
                distinctive_hits += hit;
            }
        }
        const double all = double(hits) / double(queries.size());
        const double dist = double(distinctive_hits) / double(distinctive);
        std::printf("max-check %u: recall %.3f over %zu searches, %.3f over the %zu distinctive "
                    "ones, in %u keys\n",
                    c.max_check, all, queries.size(), dist, distinctive,
                    VIZI_ruzade_keypoint_table_count(table.get()));
        EXPECT_GE(all, c.floor_all) << "max-check " << c.max_check;
        EXPECT_GE(dist, c.floor_distinctive) << "max-check " << c.max_check;
    }
}

namespace {

// The search written out plainly over the table's own tree: a binary heap that swaps, plain
// loops for the staged distance, a full sort for every selection. The table's search must find
// the very same keys in the same order with the same distances.
struct PlainSearch {
    struct Slot {
        const KeypointTableNode* node;
        uint32_t bound;
    };
    struct Candidate {
        _VIZI_RuzadeKeypoint* keypoint;
        void* datum;
        const uint32_t* magnitudes;
    };
    std::vector<Slot> heap;
    uint32_t count = 0, exponent, counter = 0, max_check;
    const uint8_t* query;
    std::vector<Candidate> found;

    void push(const KeypointTableNode* node, uint32_t bound) {
        uint32_t i;
        if (count < (1u << exponent) - 1) {
            i = ++count;
        } else {
            i = count - counter % (1u << (exponent - 1));
            ++counter;
        }
        heap[i] = {node, bound};
        for (; i > 1 && heap[i / 2].bound > heap[i].bound; i /= 2)
            std::swap(heap[i], heap[i / 2]);
    }
    Slot pop() {
        const Slot top = heap[1];
        std::swap(heap[1], heap[count--]);
        for (uint32_t i = 1;;) {
            uint32_t c = 2 * i;
            if (c > count)
                break;
            if (c + 1 <= count && heap[c + 1].bound < heap[c].bound)
                ++c;
            if (!(heap[c].bound < heap[i].bound))
                break;
            std::swap(heap[i], heap[c]);
            i = c;
        }
        return top;
    }
    void descend(const KeypointTableNode* n, uint32_t bound) {
        while (!(n->word1 & 1)) {
            const int diff = int(query[n->inner.feature]) - n->inner.value;
            if (diff > 0) {
                push(n->inner.lesser, bound + uint32_t(diff * diff));
                n = n->inner.greater;
            } else {
                push(n->inner.greater, bound + uint32_t((diff - 1) * (diff - 1)));
                n = n->inner.lesser;
            }
        }
        auto* mags = reinterpret_cast<const uint32_t*>(n->word1 & ~uintptr_t(1));
        found.push_back({n->leaf.keypoint, n->leaf.datum, mags});
        for (const KeypointTableBucket* b = n->leaf.bucket; b && found.size() < max_check;
             b = b->next)
            found.push_back({b->keypoint, b->datum, mags});
    }

    std::vector<_VIZI_RuzadeKeypointLookupResult> run(const _VIZI_RuzadeKeypointTable* t,
                                                      const _VIZI_RuzadeKeypoint* q, uint32_t k,
                                                      const _VIZI_RuzadeKeypointLookupOptions& o) {
        query = q->descriptor;
        exponent = o.queue_exponent;
        max_check = std::min(o.max_check, t->count);
        heap.assign(size_t(1) << exponent, Slot{});
        descend(t->root, 0);
        while (count && found.size() < max_check) {
            const Slot s = pop();
            descend(s.node, s.bound);
        }
        const uint32_t n = uint32_t(found.size());
        std::vector<std::pair<uint32_t, uint32_t>> scored; // distance, place in gathering order
        for (uint32_t i = 0; i < n; ++i)
            scored.push_back({0, i});
        bool staged = k <= 8 && n >= 1 && n <= 511;
        for (const Candidate& c : found)
            staged = staged && c.magnitudes;
        if (staged) {
            static const uint32_t keeps[4][3] = {
                {65, 25, 10}, {65, 25, 10}, {85, 30, 15}, {95, 35, 15}};
            const uint32_t* keep = keeps[std::min<uint32_t>((n - 1) / 128, 3)];
            for (int stage = 0; stage < 4; ++stage) {
                if (stage > 0 && scored.size() > keep[stage - 1]) {
                    std::sort(scored.begin(), scored.end());
                    scored.resize(keep[stage - 1]);
                }
                for (auto& [distance, i] : scored) {
                    const uint8_t* d = found[i].keypoint->descriptor + 32 * stage;
                    for (int j = 0; j < 32; ++j)
                        distance += uint32_t((int(d[j]) - query[32 * stage + j]) *
                                             (int(d[j]) - query[32 * stage + j]));
                }
            }
        } else {
            for (auto& [distance, i] : scored)
                distance = brute_distance(found[i].keypoint, q);
        }
        std::sort(scored.begin(), scored.end());
        std::vector<_VIZI_RuzadeKeypointLookupResult> out;
        for (uint32_t i = 0; i < std::min<size_t>(k, scored.size()); ++i)
            out.push_back(
                {found[scored[i].second].keypoint, scored[i].first, found[scored[i].second].datum});
        return out;
    }
};

} // namespace

// Page descriptors searched with small and large k, budgets and queues (a queue of 15 overflows
// and overwrites), before and after keys leave the table.
TEST(KeypointTable, SearchFindsWhatThePlainSearchFinds) {
    std::vector<ListPtr> pages;
    TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
    uintptr_t next = 1;
    for (const char* name : {"coins", "textR", "robot"}) {
        pages.push_back(extract(load_model_picture(name)));
        for (auto* k : list_keys(pages.back().get()))
            VIZI_ruzade_keypoint_table_insert(table.get(), k, datum(next++));
    }
    std::vector<ListPtr> views;
    std::vector<_VIZI_RuzadeKeypoint*> queries;
    for (const char* file : {"syn_textR_1.jpg", "syn_coins_2.jpg", "neg_01.jpg"}) {
        views.push_back(extract(load_query_picture(file)));
        auto keys = list_keys(views.back().get());
        for (size_t i = 0; i < keys.size(); i += 5)
            queries.push_back(keys[i]);
    }
    ASSERT_GT(queries.size(), 50u);
    struct Case {
        uint32_t k, max_check, exponent;
    } cases[] = {{2, 200, 9}, {8, 400, 9}, {12, 200, 9}, {3, 150, 4}, {1, 600, 9}};
    auto compare_all = [&](const char* when) {
        for (const Case& c : cases) {
            _VIZI_RuzadeKeypointLookupOptions o{c.max_check, 8323200, c.exponent};
            for (auto* q : queries) {
                _VIZI_RuzadeKeypointLookupResult r[16];
                const uint32_t n = VIZI_ruzade_keypoint_table_lookup(table.get(), q, c.k, r, &o);
                const auto expected = PlainSearch().run(table.get(), q, c.k, o);
                ASSERT_EQ(n, expected.size())
                    << when << ", k " << c.k << ", max-check " << c.max_check;
                for (uint32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(r[i].keypoint, expected[i].keypoint)
                        << when << ", k " << c.k << ", result " << i;
                    ASSERT_EQ(r[i].squared_distance, expected[i].squared_distance)
                        << when << ", k " << c.k;
                    ASSERT_EQ(r[i].datum, expected[i].datum) << when << ", k " << c.k;
                }
            }
        }
    };
    compare_all("built");
    // Every third key of the first page leaves; the tree is patched, not rebuilt.
    auto first = list_keys(pages[0].get());
    for (size_t i = 0; i < first.size(); i += 3)
        ASSERT_EQ(VIZI_ruzade_keypoint_table_remove(table.get(), first[i], datum(i + 1)), 1u);
    compare_all("after removals");
}

namespace {

// The tree divided plainly: lists of keys, newest first, split by the byte of most variance over
// their first 100 keys (over the whole list when those do not vary), each part built by putting
// every key at its front. Lists of one descriptor become one leaf with the rest in its bucket,
// last first. Written as a description of the tree, one entry per node in depth-first order.
struct PlainBuild {
    struct Key {
        _VIZI_RuzadeKeypoint* keypoint;
        void* datum;
    };
    std::vector<std::string> nodes;

    static bool choose(const std::vector<Key>& list, size_t limit, uint32_t* feature,
                       uint32_t* value) {
        const size_t n = std::min(limit, list.size());
        uint64_t best = 0;
        *feature = 0;
        std::vector<uint64_t> sums(128);
        for (uint32_t f = 0; f < 128; ++f) {
            uint64_t s = 0, q = 0;
            for (size_t i = 0; i < n; ++i) {
                s += list[i].keypoint->descriptor[f];
                q += uint64_t(list[i].keypoint->descriptor[f]) * list[i].keypoint->descriptor[f];
            }
            sums[f] = s;
            if (n * q - s * s > best) {
                best = n * q - s * s;
                *feature = f;
            }
        }
        *value = uint32_t(sums[*feature] / n);
        return best > 0;
    }

    void divide(const std::vector<Key>& list) {
        uint32_t feature, value;
        if (list.size() > 1 &&
            (choose(list, 100, &feature, &value) || choose(list, list.size(), &feature, &value))) {
            nodes.push_back("inner " + std::to_string(feature) + " " + std::to_string(value));
            std::vector<Key> lesser, greater;
            for (const Key& k : list) {
                std::vector<Key>& part =
                    k.keypoint->descriptor[feature] <= value ? lesser : greater;
                part.insert(part.begin(), k);
            }
            divide(lesser);
            divide(greater);
            return;
        }
        std::string leaf = "leaf";
        leaf_key(leaf, list[0]);
        for (size_t i = list.size(); i-- > 1;)
            leaf_key(leaf, list[i]);
        nodes.push_back(leaf);
    }
    static void leaf_key(std::string& s, const Key& k) {
        s += " " + std::to_string(reinterpret_cast<uintptr_t>(k.keypoint)) + "/" +
             std::to_string(reinterpret_cast<uintptr_t>(k.datum));
    }
};

std::vector<std::string> table_nodes(const KeypointTableNode* n) {
    std::vector<std::string> out;
    std::vector<const KeypointTableNode*> stack{n};
    while (!stack.empty()) {
        n = stack.back();
        stack.pop_back();
        if (n->word1 & 1) {
            std::string leaf = "leaf";
            PlainBuild::leaf_key(leaf, {n->leaf.keypoint, n->leaf.datum});
            for (const KeypointTableBucket* b = n->leaf.bucket; b; b = b->next)
                PlainBuild::leaf_key(leaf, {b->keypoint, b->datum});
            out.push_back(leaf);
            continue;
        }
        out.push_back("inner " + std::to_string(n->inner.feature) + " " +
                      std::to_string(n->inner.value));
        stack.push_back(n->inner.greater);
        stack.push_back(n->inner.lesser);
    }
    return out;
}

// Keys to build trees of: those of two page pictures, and `count` made up: every third barely
// varies, every third is zero past its first `varied` bytes, every seventh repeats an earlier
// one, and with `repeat` every tenth is one and the same.
struct BuildSet {
    std::vector<ListPtr> pages;
    std::vector<_VIZI_RuzadeKeypoint*> page_keys;
    Keys made;

    BuildSet(uint32_t seed, int count, int spread, int varied, bool repeat) {
        for (const char* name : {"coins", "textR"}) {
            pages.push_back(extract(load_model_picture(name)));
            for (auto* k : list_keys(pages.back().get()))
                page_keys.push_back(k);
        }
        std::mt19937 rng(seed);
        const std::vector<uint8_t> repeated =
            repeat ? random_descriptor(rng) : std::vector<uint8_t>();
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> d = random_descriptor(rng, i % 3 == 0 ? 2 : spread);
            if (i % 3 == 1)
                std::fill(d.begin() + varied, d.end(), 0);
            if (i % 7 == 3)
                std::memcpy(d.data(), made.kps[rng() % made.kps.size()]->descriptor, 128);
            if (repeat && i % 10 == 5)
                d = repeated;
            made.kps.push_back(make_keypoint(d.data()));
        }
    }
};

} // namespace

// The table builds exactly the tree of the plain division, on page descriptors and on
// descriptors that repeat or barely vary (buckets, samples without variation), before and after
// a removal's compaction reorders the keys.
TEST(KeypointTable, BuildsThePlainDivisionsTree) {
    const BuildSet keys(11, 600, 16, 4, false);
    for (const auto& set : {keys.page_keys, keys.made.kps}) {
        TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
        std::vector<PlainBuild::Key> list; // newest first
        for (size_t i = 0; i < set.size(); ++i) {
            VIZI_ruzade_keypoint_table_insert(table.get(), set[i], datum(i % 5 + 1));
            list.insert(list.begin(), {set[i], datum(i % 5 + 1)});
        }
        VIZI_ruzade_keypoint_table_maybe_refresh(table.get());
        PlainBuild plain;
        plain.divide(list);
        ASSERT_EQ(table_nodes(table->root), plain.nodes);

        // A removal leaves the tree's keys in depth-first order for the next build.
        ASSERT_EQ(VIZI_ruzade_keypoint_table_remove(table.get(), set[0], datum(1)), 1u);
        std::vector<PlainBuild::Key> walked;
        for (const std::string& node : table_nodes(table->root)) {
            if (node.rfind("leaf", 0) != 0)
                continue;
            std::istringstream in(node.substr(4));
            uintptr_t kp, d;
            char slash;
            while (in >> kp >> slash >> d)
                walked.push_back({reinterpret_cast<_VIZI_RuzadeKeypoint*>(kp), datum(d)});
        }
        VIZI_ruzade_keypoint_table_insert(table.get(), set[0], datum(9));
        VIZI_ruzade_keypoint_table_maybe_refresh(table.get());
        walked.insert(walked.begin(), {set[0], datum(9)});
        PlainBuild again;
        again.divide(walked);
        ASSERT_EQ(table_nodes(table->root), again.nodes);
    }
}

// Large tables are built on several threads: the tree and its search copy come out as one thread
// makes them, with a top large enough to be divided on the pool, ranges of one repeated key
// large enough to end as leaves above the shared-out parts, and thread counts that do not divide
// the work evenly.
TEST(KeypointTable, BuildsTheSameTreeOnAnyNumberOfThreads) {
    const BuildSet keys(12, 40000, 64, 8, true);
    std::vector<_VIZI_RuzadeKeypoint*> all = keys.page_keys;
    all.insert(all.end(), keys.made.kps.begin(), keys.made.kps.end());
    auto build = [&](const char* threads) {
        ThreadsSetting setting(threads);
        TablePtr table(VIZI_ruzade_keypoint_table_new(nullptr, nullptr));
        for (size_t i = 0; i < all.size(); ++i)
            VIZI_ruzade_keypoint_table_insert(table.get(), all[i], datum(i % 5 + 1));
        EXPECT_NE(VIZI_ruzade_keypoint_table_maybe_refresh(table.get()), nullptr);
        return table;
    };
    const TablePtr one = build("1");
    const std::vector<std::string> expected = table_nodes(one->root);
    std::vector<_VIZI_RuzadeKeypoint*> queries;
    for (size_t i = 0; i < all.size(); i += 97)
        queries.push_back(all[i]);
    const _VIZI_RuzadeKeypointLookupOptions o{200, 8323200, 9};
    // Against the one-thread table while both are as built, and always against the plain search
    // over the table's own tree (which computes every distance from the descriptors).
    auto compare = [&](_VIZI_RuzadeKeypointTable* many, const char* threads, bool as_built) {
        const char* when = as_built ? "built" : "copied again";
        for (auto* q : queries) {
            _VIZI_RuzadeKeypointLookupResult a[2], b[2];
            const uint32_t n = VIZI_ruzade_keypoint_table_lookup(many, q, 2, b, &o);
            const auto plain = PlainSearch().run(many, q, 2, o);
            ASSERT_EQ(plain.size(), n);
            if (as_built) {
                ASSERT_EQ(VIZI_ruzade_keypoint_table_lookup(one.get(), q, 2, a, &o), n);
            }
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(plain[i].keypoint, b[i].keypoint) << threads << " threads, " << when;
                ASSERT_EQ(plain[i].squared_distance, b[i].squared_distance);
                ASSERT_EQ(plain[i].datum, b[i].datum);
                if (as_built) {
                    ASSERT_EQ(b[i].keypoint, a[i].keypoint) << threads << " threads";
                    ASSERT_EQ(b[i].squared_distance, a[i].squared_distance);
                    ASSERT_EQ(b[i].datum, a[i].datum);
                }
            }
        }
    };
    for (const char* threads : {"2", "3", "4", "7"}) {
        const TablePtr many = build(threads);
        ASSERT_EQ(table_nodes(many->root), expected) << threads << " threads";
        compare(many.get(), threads, true);
        // A removal patches the tree, and the next search copies it again from the leaves'
        // magnitude blocks.
        ASSERT_EQ(VIZI_ruzade_keypoint_table_remove(many.get(), all[1], datum(2)), 1u);
        compare(many.get(), threads, false);
    }
}
