// Keypoints and keypoint lists: distances, identity order, reference counts under threads,
// polygon selection and deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine_internal.h"

namespace {

_VIZI_RuzadeKeypoint* make_keypoint(uint8_t type, float x, float y, std::mt19937* rng) {
    _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(type);
    kp->x = x;
    kp->y = y;
    kp->scale = 2.0f;
    kp->orientation = 0.5f;
    kp->orientation_bin = 23;
    kp->dip = 0.25f;
    kp->user1 = 7;
    kp->user2 = -9;
    for (uint32_t i = 0; i < keypoint_descriptor_length(type); ++i)
        kp->descriptor[i] = static_cast<uint8_t>((*rng)());
    VIZI_ruzade_keypoint_refresh_mag_squared(kp);
    return kp;
}

// A list of keypoints at the given positions; the list holds the only references.
_VIZI_RuzadeKeypointList* list_at(const std::vector<std::pair<float, float>>& positions,
                                  uint8_t type = 1) {
    std::mt19937 rng(5);
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new(100, 80, type);
    for (auto [x, y] : positions) {
        _VIZI_RuzadeKeypoint* kp = make_keypoint(type, x, y, &rng);
        VIZI_ruzade_keypoint_list_append(list, kp);
        keypoint_unref(kp);
    }
    return list;
}

std::vector<_VIZI_RuzadeKeypoint*> keypoints_of(const _VIZI_RuzadeKeypointList* list) {
    std::vector<_VIZI_RuzadeKeypoint*> out;
    for (auto* e = list->first; e != nullptr; e = e->next)
        out.push_back(e->keypoint);
    return out;
}

TEST(Keypoints, DistanceIsTheFirstEngineCall) {
    // No engine set-up has run in this process: the distance must fill the kernel table itself.
    std::mt19937 rng(1);
    _VIZI_RuzadeKeypoint* a = make_keypoint(1, 0, 0, &rng);
    _VIZI_RuzadeKeypoint* b = make_keypoint(1, 0, 0, &rng);
    uint32_t expected = 0;
    for (int i = 0; i < 128; ++i)
        expected += (a->descriptor[i] - b->descriptor[i]) * (a->descriptor[i] - b->descriptor[i]);
    EXPECT_EQ(VIZI_ruzade_keypoints_distance(a, b), expected);
    keypoint_unref(a);
    keypoint_unref(b);
}

TEST(Keypoints, DistanceAndMagnitudeForEveryType) {
    std::mt19937 rng(2);
    for (uint8_t type = 0; type < 4; ++type) {
        _VIZI_RuzadeKeypoint* a = make_keypoint(type, 0, 0, &rng);
        _VIZI_RuzadeKeypoint* b = make_keypoint(type, 0, 0, &rng);
        const uint32_t length = keypoint_descriptor_length(type);
        uint32_t distance = 0, magnitude = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const int d = a->descriptor[i] - b->descriptor[i];
            distance += d * d;
            magnitude += a->descriptor[i] * a->descriptor[i];
        }
        EXPECT_EQ(VIZI_ruzade_keypoints_distance(a, b), distance) << int(type);
        EXPECT_EQ(VIZI_ruzade_keypoints_distance(a, a), 0u);
        // The magnitude sits right after the descriptor, at the next 4-byte boundary.
        EXPECT_EQ(*reinterpret_cast<uint32_t*>(a->descriptor + ((length + 3) & ~3u)), magnitude);
        keypoint_unref(a);
        keypoint_unref(b);
    }
    EXPECT_EQ(VIZI_ruzade_keypoint_alloc(4), nullptr);
}

TEST(KeypointLists, AppendFinishAndIdentityOrder) {
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new(640, 480, 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_finish(list), 0); // an empty list: no array, 0
    EXPECT_EQ(VIZI_ruzade_keypoint_list_get_size(list), 0u);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_is_finished(list), 1);
    // Keypoints taken from the pool's free list in an order that is not by address.
    std::vector<_VIZI_RuzadeKeypoint*> kps;
    for (int i = 0; i < 40; ++i)
        kps.push_back(VIZI_ruzade_keypoint_alloc(2));
    std::mt19937 rng(3);
    std::shuffle(kps.begin(), kps.end(), rng);
    for (auto* kp : kps)
        ASSERT_NE(VIZI_ruzade_keypoint_list_append(list, kp), nullptr);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_get_size(list), 40u);
    EXPECT_EQ(keypoints_of(list), kps); // appended in order
    EXPECT_EQ(VIZI_ruzade_keypoint_list_is_finished(list), 0);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_finish(list), 1);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_is_finished(list), 1);
    std::vector<_VIZI_RuzadeKeypoint*> sorted = kps;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keypoints_of(list), sorted);
    for (auto* kp : kps) {
        EXPECT_EQ(kp->ref_count, 2u); // creator and list
        keypoint_unref(kp);
    }
    VIZI_ruzade_keypoint_list_unref(list);
}

TEST(KeypointLists, NewWithUninitializedIsFinishedAndHoldsTheOnlyReferences) {
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new_with_uninitialized(50, 3, 4, 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 50u);
    EXPECT_EQ(list->width, 3u);
    EXPECT_EQ(list->height, 4u);
    EXPECT_EQ(VIZI_ruzade_keypoint_list_is_finished(list), 1);
    for (auto* kp : keypoints_of(list)) {
        EXPECT_EQ(kp->ref_count, 1u);
        EXPECT_EQ(kp->type, 3);
    }
    VIZI_ruzade_keypoint_list_unref(list);
    _VIZI_RuzadeKeypointList* empty = VIZI_ruzade_keypoint_list_new_with_uninitialized(0, 3, 4, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->first, nullptr);
    VIZI_ruzade_keypoint_list_unref(empty);
}

// Allows a number of allocations, then refuses.
std::atomic<int> allocations_left{0};
void* limited_malloc(size_t n) {
    if (allocations_left-- <= 0)
        return nullptr;
    return std::malloc(n);
}

TEST(KeypointLists, NewWithUninitializedGivesAllKeypointsOrNone) {
    void* (*saved)(size_t) = vizi_ruzade_malloc;
    const uint32_t n = 70; // three keypoint blocks, three entry blocks, list, sort array
    bool complete = false;
    for (int budget = 0; budget < 12 && !complete; ++budget) {
        allocations_left = budget;
        vizi_ruzade_malloc = limited_malloc;
        _VIZI_RuzadeKeypointList* list =
            VIZI_ruzade_keypoint_list_new_with_uninitialized(n, 1, 1, 1);
        vizi_ruzade_malloc = saved;
        if (list == nullptr)
            continue;
        EXPECT_EQ(list->count, n) << "budget " << budget;
        EXPECT_EQ(keypoints_of(list).size(), size_t{n});
        complete = true;
        VIZI_ruzade_keypoint_list_unref(list);
    }
    EXPECT_TRUE(complete);
}

TEST(KeypointLists, ReleasingOneListLeavesKeypointsSharedWithAnother) {
    _VIZI_RuzadeKeypointList* a = list_at({{1, 1}, {2, 2}, {3, 3}});
    _VIZI_RuzadeKeypointList* b = VIZI_ruzade_keypoint_list_new(100, 80, 1);
    for (auto* kp : keypoints_of(a))
        VIZI_ruzade_keypoint_list_append(b, kp);
    const std::vector<_VIZI_RuzadeKeypoint*> shared = keypoints_of(a);
    VIZI_ruzade_keypoint_list_unref(a);
    for (auto* kp : shared)
        EXPECT_EQ(kp->ref_count, 1u);
    // Still usable: a fresh keypoint of the type is not one of them.
    _VIZI_RuzadeKeypoint* fresh = VIZI_ruzade_keypoint_alloc(1);
    for (auto* kp : shared)
        EXPECT_NE(fresh, kp);
    EXPECT_EQ(keypoints_of(b), shared);
    keypoint_unref(fresh);
    VIZI_ruzade_keypoint_list_unref(b);
}

TEST(KeypointLists, ReferenceCountsHoldUnderConcurrentUse) {
    _VIZI_RuzadeKeypointList* shared = list_at({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    const std::vector<_VIZI_RuzadeKeypoint*> kps = keypoints_of(shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // Each thread holds the shared list and its keypoints through lists of its own.
                VIZI_ruzade_keypoint_list_ref(shared);
                _VIZI_RuzadeKeypointList* own = VIZI_ruzade_keypoint_list_new(1, 1, 1);
                for (auto* kp : kps)
                    VIZI_ruzade_keypoint_list_append(own, kp);
                VIZI_ruzade_keypoint_list_unref(own);
                VIZI_ruzade_keypoint_list_unref(shared);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->ref_count, 1u);
    for (auto* kp : kps)
        EXPECT_EQ(kp->ref_count, 1u);
    VIZI_ruzade_keypoint_list_unref(shared);
}

const double kSquare[] = {0, 0, 10, 0, 10, 10, 0, 10};

TEST(KeypointPolygons, PointTestFollowsTheEvenOddRuleInTenthsOfAPixel) {
    // A pentagram: its centre is crossed twice, so even-odd leaves it outside.
    const double star[] = {50, 0, 79.4, 90.5, 2.4, 34.5, 97.6, 34.5, 20.6, 90.5};
    // Scaled and truncated, the triangle edge from (0,0) to (10,5) crosses row 2.5 at column 5.
    const double triangle[] = {0, 0, 10, 5, 0, 5};
    struct Case {
        const double* points;
        uint32_t n;
        double x, y;
        int inside;
    } const cases[] = {
        {kSquare, 4, 5, 0, 1},                                // lower border belongs to the polygon
        {kSquare, 4, 0, 5, 1},                                // left border too
        {kSquare, 4, 5, 10, 0},                               // upper border does not
        {kSquare, 4, 10, 5, 0},                               // right border neither
        {kSquare, 4, 5, 5, 1},      {kSquare, 4, 0.05, 0, 1}, // scales to column 0
        {kSquare, 4, -0.05, 0, 1}, // truncation toward zero: column 0 as well
        {kSquare, 4, -0.1, 5, 0},   {kSquare, 4, 10.5, 5, 0},
        {star, 5, 50, 50, 0},                              // centre of the star: two crossings
        {star, 5, 50, 10, 1},                              // inside the top point
        {triangle, 3, 5, 2.5, 0},                          // crossing column equals X: outside
        {triangle, 3, 4.8, 2.5, 1}, {kSquare, 0, 5, 5, 0}, // no edges, nothing inside
    };
    for (const Case& c : cases) {
        _VIZI_RuzadeKeypointPolygon* p = VIZI_ruzade_new_keypoint_polygon(c.n, c.points);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(VIZI_ruzade_check_keypoint_polygon(p, c.x, c.y), c.inside)
            << "n=" << c.n << " point (" << c.x << ", " << c.y << ")";
        VIZI_ruzade_delete_keypoint_polygon(p);
        EXPECT_EQ(p->edges, nullptr);
        vizi_ruzade_free(p);
    }
}

TEST(KeypointPolygons, HorizontalEdgesAreDroppedAfterScaling) {
    const double nearly_flat[] = {0, 0, 10, 0.01, 10, 10, 0, 10};
    _VIZI_RuzadeKeypointPolygon* p = VIZI_ruzade_new_keypoint_polygon(4, nearly_flat);
    EXPECT_EQ(p->edge_count, 2u);
    const _VIZI_RuzadeKeypointPolygonEdge& up = p->edges[0];
    EXPECT_EQ(up.upward, 1);
    EXPECT_EQ(up.x1, 100);
    EXPECT_EQ(up.y1, 0);
    EXPECT_EQ(up.y2, 100);
    EXPECT_EQ(p->edges[1].upward, 0);
    // Coordinates beyond 32 bits saturate instead of overflowing.
    const double huge[] = {0, 0, 1e300, 1e300, -1e300, 5};
    VIZI_ruzade_delete_keypoint_polygon(p);
    vizi_ruzade_free(p);
    p = VIZI_ruzade_new_keypoint_polygon(3, huge);
    EXPECT_EQ(p->edges[0].x2, 2147483647);
    EXPECT_EQ(p->edges[1].x2, -2147483647 - 1);
    VIZI_ruzade_delete_keypoint_polygon(p);
    vizi_ruzade_free(p);
}

TEST(KeypointPolygons, SelectCopiesTheKeypointsInside) {
    _VIZI_RuzadeKeypointList* list = list_at({{1, 1}, {20, 20}, {5, 9}, {10, 5}, {0, 0}});
    _VIZI_RuzadeKeypointList* inside = VIZI_ruzade_keypoint_list_select_polygon(list, 4, kSquare);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->width, 100u);
    EXPECT_EQ(inside->height, 80u);
    EXPECT_EQ(inside->type, 1);
    EXPECT_EQ(inside->count, 3u);
    const std::vector<_VIZI_RuzadeKeypoint*> from = keypoints_of(list);
    const std::vector<_VIZI_RuzadeKeypoint*> copies = keypoints_of(inside);
    const int picked[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const _VIZI_RuzadeKeypoint* a = from[picked[i]];
        const _VIZI_RuzadeKeypoint* c = copies[i];
        EXPECT_NE(a, c);
        EXPECT_EQ(c->ref_count, 1u);
        EXPECT_EQ(c->x, a->x);
        EXPECT_EQ(c->y, a->y);
        EXPECT_EQ(c->user2, a->user2);
        EXPECT_EQ(c->orientation_bin, a->orientation_bin);
        EXPECT_EQ(std::memcmp(c->descriptor, a->descriptor, 128 + 4), 0);
    }
    for (auto* kp : from)
        EXPECT_EQ(kp->ref_count, 1u);
    VIZI_ruzade_keypoint_list_unref(inside);
    _VIZI_RuzadeKeypointList* none = VIZI_ruzade_keypoint_list_select_polygon(list, 0, kSquare);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0u);
    VIZI_ruzade_keypoint_list_unref(none);
    VIZI_ruzade_keypoint_list_unref(list);
}

TEST(KeypointPolygons, DeleteUnlinksFirstMiddleAndLastEntries) {
    struct Case {
        std::vector<std::pair<float, float>> positions;
        std::vector<int> kept;
    } const cases[] = {
        {{{1, 1}, {20, 20}, {30, 30}}, {1, 2}},    // first
        {{{20, 20}, {1, 1}, {30, 30}}, {0, 2}},    // middle
        {{{20, 20}, {30, 30}, {1, 1}}, {0, 1}},    // last
        {{{1, 1}, {2, 2}, {20, 20}, {3, 3}}, {2}}, // several, one left
        {{{5, 5}}, {}},                            // the only one
        {{{20, 20}, {30, 30}}, {0, 1}},            // none
    };
    for (const Case& c : cases) {
        _VIZI_RuzadeKeypointList* list = list_at(c.positions);
        const std::vector<_VIZI_RuzadeKeypoint*> before = keypoints_of(list);
        const uint32_t removed = VIZI_ruzade_keypoint_list_delete_in_polygon(list, 4, kSquare);
        EXPECT_EQ(removed, c.positions.size() - c.kept.size());
        EXPECT_EQ(list->count, c.kept.size());
        std::vector<_VIZI_RuzadeKeypoint*> expected;
        for (int k : c.kept)
            expected.push_back(before[k]);
        EXPECT_EQ(keypoints_of(list), expected);
        // Backward links agree with forward ones.
        std::vector<_VIZI_RuzadeKeypoint*> backward;
        for (auto* e = list->last; e != nullptr; e = e->prev)
            backward.insert(backward.begin(), e->keypoint);
        EXPECT_EQ(backward, expected);
        if (c.kept.empty()) {
            EXPECT_EQ(list->first, nullptr);
            EXPECT_EQ(list->last, nullptr);
            // Appending afterwards makes the new entry first and last.
            _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(1);
            _VIZI_RuzadeKeypointListEntry* e = VIZI_ruzade_keypoint_list_append(list, kp);
            EXPECT_EQ(list->first, e);
            EXPECT_EQ(list->last, e);
            keypoint_unref(kp);
        }
        VIZI_ruzade_keypoint_list_unref(list);
    }
}

} // namespace
