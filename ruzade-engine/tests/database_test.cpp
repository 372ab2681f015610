#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "database_internal.h"
#include "match_test_support.h"

using namespace ruzade_test;

namespace {

// A model-sized list of distinct random keys scattered over a 320 x 240 page.
ListPtr random_page(std::mt19937& rng, int n) {
    ListPtr list(VIZI_ruzade_keypoint_list_new(320, 240, 1));
    std::uniform_real_distribution<float> ux(5, 315), uy(5, 235), us(2, 6), uo(-3.1f, 3.1f);
    for (int i = 0; i < n; ++i) {
        auto d = random_descriptor(rng);
        append_owned(list.get(), make_keypoint(d.data(), ux(rng), uy(rng), us(rng), uo(rng)));
    }
    VIZI_ruzade_keypoint_list_finish(list.get());
    return list;
}

// The same keys (descriptor, place, scale, orientation) as fresh keypoints, with a little noise
// in the descriptor.
ListPtr copy_page(std::mt19937& rng, const _VIZI_RuzadeKeypointList* src) {
    ListPtr list(VIZI_ruzade_keypoint_list_new(src->width, src->height, 1));
    for (auto* k : list_keys(src)) {
        uint8_t d[128];
        for (int i = 0; i < 128; ++i)
            d[i] = uint8_t(std::clamp(int(k->descriptor[i]) + int(rng() % 5) - 2, 0, 255));
        append_owned(list.get(), make_keypoint(d, k->x, k->y, k->scale, k->orientation));
    }
    VIZI_ruzade_keypoint_list_finish(list.get());
    return list;
}

std::map<void*, int> destroyed;
void count_destroy(void* d) {
    ++destroyed[d];
}

} // namespace

TEST(Database, ModelsAddRemoveDisableEnable) {
    std::mt19937 rng(1);
    DatabasePtr db(VIZI_ruzade_database_new(nullptr));
    ASSERT_TRUE(db);
    destroyed.clear();
    VIZI_ruzade_database_set_user_data_destroyer(db.get(), count_destroy);
    ListPtr pages[3] = {random_page(rng, 40), random_page(rng, 30), random_page(rng, 20)};
    int tags[3];
    _VIZI_RuzadeModel* models[3];
    for (int i = 0; i < 3; ++i) {
        models[i] = VIZI_ruzade_database_add(db.get(), pages[i].get(), &tags[i], nullptr);
        ASSERT_TRUE(models[i]);
    }
    EXPECT_EQ(VIZI_ruzade_database_get_num_models(db.get()), 3u);
    EXPECT_EQ(VIZI_ruzade_database_get_num_keys(db.get()), 90u);
    EXPECT_EQ(VIZI_ruzade_database_get_first(db.get()), models[0]);
    EXPECT_EQ(VIZI_ruzade_model_get_next(models[0]), models[1]);
    EXPECT_EQ(VIZI_ruzade_model_get_database(models[2]), db.get());
    EXPECT_EQ(VIZI_ruzade_model_get_user_data(models[1]), &tags[1]);
    EXPECT_EQ(VIZI_ruzade_model_get_user_data(nullptr), nullptr);
    _VIZI_RuzadeKeypointList* got = VIZI_ruzade_model_get_keypoints(models[2]);
    EXPECT_EQ(got, pages[2].get());
    VIZI_ruzade_keypoint_list_unref(got);

    // An empty list is refused and changes nothing.
    ListPtr empty(VIZI_ruzade_keypoint_list_new(320, 240, 1));
    EXPECT_EQ(VIZI_ruzade_database_add(db.get(), empty.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_database_get_num_keys(db.get()), 90u);

    // Every key is found with its model's user datum; a disabled model's keys never are.
    _VIZI_RuzadeKeypointLookupResult r[2];
    auto keys1 = list_keys(pages[1].get());
    ASSERT_EQ(VIZI_ruzade_database_keypoint_lookup(db.get(), keys1[3], nullptr, 1, r), 1u);
    EXPECT_EQ(r[0].keypoint, keys1[3]);
    EXPECT_EQ(r[0].datum, &tags[1]);
    EXPECT_EQ(VIZI_ruzade_database_disable_model(db.get(), models[1]), 1);
    EXPECT_EQ(VIZI_ruzade_database_disable_model(db.get(), models[1]), 1);
    EXPECT_EQ(db->num_disabled, 1);
    for (auto* k : keys1) {
        uint32_t n = VIZI_ruzade_database_keypoint_lookup(db.get(), k, nullptr, 2, r);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_NE(r[i].datum, &tags[1]);
    }
    VIZI_ruzade_database_enable_model(db.get(), models[0]); // not disabled: no change
    EXPECT_EQ(db->num_disabled, 1);
    VIZI_ruzade_database_enable_model(db.get(), models[1]);
    EXPECT_EQ(db->num_disabled, 0);
    ASSERT_EQ(VIZI_ruzade_database_keypoint_lookup(db.get(), keys1[3], nullptr, 1, r), 1u);
    EXPECT_EQ(r[0].datum, &tags[1]);

    // Removing calls no destroyer and takes the keys out of the table.
    VIZI_ruzade_database_disable_model(db.get(), models[0]);
    VIZI_ruzade_database_remove(db.get(), models[0]);
    EXPECT_EQ(db->num_disabled, 0); // no stale handle left behind
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(VIZI_ruzade_database_get_num_models(db.get()), 2u);
    EXPECT_EQ(VIZI_ruzade_database_get_num_keys(db.get()), 50u);
    EXPECT_EQ(VIZI_ruzade_database_get_first(db.get()), models[1]);
    for (auto* k : list_keys(pages[0].get())) {
        uint32_t n = VIZI_ruzade_database_keypoint_lookup(db.get(), k, nullptr, 2, r);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_NE(r[i].datum, &tags[0]);
    }
    db.reset();
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[&tags[1]], 1);
    EXPECT_EQ(destroyed[&tags[2]], 1);
}

TEST(Database, KindsAndLengths) {
    struct Case {
        uint32_t length;
        _VIZI_RuzadeKeypointType type;
    } cases[] = {{128, 1}, {36, 2}, {512, 3}};
    for (const Case& c : cases) {
        _VIZI_RuzadeDatabaseNewOptions o{0, 1, c.length};
        DatabasePtr db(VIZI_ruzade_database_new(&o));
        ASSERT_TRUE(db);
        EXPECT_EQ(VIZI_ruzade_database_get_feature_vector_length(db.get()), c.length);
        EXPECT_EQ(VIZI_ruzade_database_get_keypoint_type(db.get()), c.type);
    }
    std::mt19937 rng(2);
    ListPtr page = random_page(rng, 5);
    _VIZI_RuzadeDatabaseNewOptions external{1, 1, 128};
    DatabasePtr ext(VIZI_ruzade_database_new(&external));
    DatabasePtr plain(VIZI_ruzade_database_new(nullptr));
    testing::internal::CaptureStdout();
    EXPECT_EQ(VIZI_ruzade_database_add(ext.get(), page.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_database_external_add(plain.get(), page.get(), 0, nullptr, nullptr,
                                                nullptr, nullptr),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "called database_add on external database.  not allowed\n"
              "called database_external_add on non-external database.  not allowed\n");
    // An external database hands out one datum per key instead of indexing them.
    std::vector<void*> data(5);
    _VIZI_RuzadeModel* m = VIZI_ruzade_database_external_add(ext.get(), page.get(), 0, nullptr,
                                                             nullptr, data.data(), nullptr);
    ASSERT_TRUE(m);
    auto keys = list_keys(page.get());
    for (int i = 0; i < 5; ++i) {
        auto* e = static_cast<_VIZI_RuzadeMergeEntry*>(data[i]);
        EXPECT_EQ(e->model, m);
        EXPECT_EQ(e->keypoint, keys[i]);
    }
    EXPECT_EQ(VIZI_ruzade_database_maybe_rebuild(ext.get()), 0);
    EXPECT_EQ(VIZI_ruzade_database_get_num_keys(ext.get()), 5u);
}

// A second page whose keys closely match the first joins their merge groups; removing it
// leaves the first page's keys alone again.
TEST(Database, MergeGroupsFormAndDissolve) {
    std::mt19937 rng(3);
    DatabasePtr db(VIZI_ruzade_database_new(nullptr));
    ListPtr first = random_page(rng, 60);
    ListPtr second = copy_page(rng, first.get());
    _VIZI_RuzadeModel* m1 = VIZI_ruzade_database_add(db.get(), first.get(), nullptr, nullptr);
    ASSERT_TRUE(m1);
    auto k1 = list_keys(first.get());
    // The first model forms no groups.
    EXPECT_EQ(VIZI_ruzade_database_merge_key_next(db.get(), k1[0]), nullptr);
    _VIZI_RuzadeModel* m2 = VIZI_ruzade_database_add(db.get(), second.get(), nullptr, nullptr);
    ASSERT_TRUE(m2);
    // The copy's keys were made in the original's order; the identity order of each list may
    // differ, so pair them by position.
    auto k2 = list_keys(second.get());
    std::map<std::pair<float, float>, _VIZI_RuzadeKeypoint*> twin;
    for (auto* k : k2)
        twin[{k->x, k->y}] = k;
    int grouped = 0;
    for (auto* k : k1) {
        _VIZI_RuzadeKeypoint* next = VIZI_ruzade_database_merge_key_next(db.get(), k);
        if (!next)
            continue;
        ++grouped;
        EXPECT_EQ(next, (twin[{k->x, k->y}]));
        EXPECT_EQ(VIZI_ruzade_database_merge_key_prev(db.get(), next), k);
        _VIZI_RuzadeKeypoint** group = nullptr;
        ASSERT_EQ(VIZI_new_merge_key_list_for_keypoint(db.get(), next, &group), 2u);
        EXPECT_EQ(group[0], k); // the first model's key heads the group
        EXPECT_EQ(group[1], next);
        VIZI_delete_merge_key_list_for_keypoint(&group);
        EXPECT_EQ(group, nullptr);
    }
    EXPECT_GT(grouped, 50);

    VIZI_ruzade_database_remove(db.get(), m2);
    for (auto* k : k1) {
        EXPECT_EQ(VIZI_ruzade_database_merge_key_next(db.get(), k), nullptr);
        _VIZI_RuzadeKeypoint** group = reinterpret_cast<_VIZI_RuzadeKeypoint**>(1);
        EXPECT_EQ(VIZI_new_merge_key_list_for_keypoint(db.get(), k, &group), 0u);
        EXPECT_EQ(group, nullptr);
    }

    // Joining by hand: three keys of the first page become one group headed by the first.
    _VIZI_RuzadeKeypoint* join[3] = {k1[4], k1[9], k1[2]};
    VIZI_ruzade_database_merge_keys(db.get(), 3, join);
    _VIZI_RuzadeKeypoint** group = nullptr;
    ASSERT_EQ(VIZI_new_merge_key_list_for_keypoint(db.get(), k1[2], &group), 3u);
    EXPECT_EQ(group[0], k1[4]);
    EXPECT_EQ(group[1], k1[2]);
    EXPECT_EQ(group[2], k1[9]);
    VIZI_delete_merge_key_list_for_keypoint(&group);
}

namespace {
void* (*kept_malloc)(size_t);
void* refuse_big(size_t n) {
    return n >= 65536 ? nullptr : kept_malloc(n);
}
} // namespace

// A model whose keys cannot all be indexed is refused whole; the database stays as it was.
TEST(Database, AddWithoutMemoryChangesNothing) {
    std::mt19937 rng(4);
    // Without merging the only large request is the table's: room for the new keys.
    _VIZI_RuzadeDatabaseNewOptions plain{0, 0, 128};
    DatabasePtr db(VIZI_ruzade_database_new(&plain));
    ListPtr small = random_page(rng, 20);
    ListPtr big = random_page(rng, 3000);
    _VIZI_RuzadeModel* first = VIZI_ruzade_database_add(db.get(), small.get(), nullptr, nullptr);
    ASSERT_TRUE(first);
    _VIZI_RuzadeDatabaseAddOptions no_merge = kDatabaseAddOptionDefaults;
    no_merge.allow_merging = 0;
    kept_malloc = vizi_ruzade_malloc;
    vizi_ruzade_malloc = refuse_big;
    _VIZI_RuzadeModel* second = VIZI_ruzade_database_add(db.get(), big.get(), nullptr, &no_merge);
    vizi_ruzade_malloc = kept_malloc;
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(VIZI_ruzade_database_get_num_models(db.get()), 1u);
    EXPECT_EQ(VIZI_ruzade_database_get_num_keys(db.get()), 20u);
    EXPECT_EQ(VIZI_ruzade_model_get_next(first), nullptr);
    _VIZI_RuzadeKeypointLookupResult r[1];
    auto keys = list_keys(small.get());
    ASSERT_EQ(VIZI_ruzade_database_keypoint_lookup(db.get(), keys[7], nullptr, 1, r), 1u);
    EXPECT_EQ(r[0].keypoint, keys[7]);
    // With memory back the same page goes in.
    EXPECT_TRUE(VIZI_ruzade_database_add(db.get(), big.get(), nullptr, &no_merge));
    EXPECT_EQ(VIZI_ruzade_database_get_num_keys(db.get()), 3020u);
}
