// The engine record fields that the front reads by name lie where the engine keeps them.
#include <ruzade/ruzade.h>

#include "engine_internal.h"
#include "format_3_1.h"

#include "engine_records.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

#define SAME_FIELD(Fields, Engine, field)                                                          \
    static_assert(offsetof(Fields, field) == offsetof(Engine, field), #Engine "." #field);         \
    static_assert(sizeof(Fields::field) == sizeof(Engine::field), #Engine "." #field)

SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, ref_count);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, x);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, y);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, user1);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, user2);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, scale);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, orientation);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, orientation_bin);
SAME_FIELD(_VIZI_RuzadeKeypointFields, _VIZI_RuzadeKeypoint, type);
static_assert(sizeof(_VIZI_RuzadeKeypointFields) <= offsetof(_VIZI_RuzadeKeypoint, descriptor));

SAME_FIELD(_VIZI_RuzadeKeypointListEntryFields, _VIZI_RuzadeKeypointListEntry, prev);
SAME_FIELD(_VIZI_RuzadeKeypointListEntryFields, _VIZI_RuzadeKeypointListEntry, next);
SAME_FIELD(_VIZI_RuzadeKeypointListEntryFields, _VIZI_RuzadeKeypointListEntry, keypoint);
static_assert(sizeof(_VIZI_RuzadeKeypointListEntryFields) <= sizeof(_VIZI_RuzadeKeypointListEntry));

SAME_FIELD(_VIZI_RuzadeKeypointListFields, _VIZI_RuzadeKeypointList, ref_count);
SAME_FIELD(_VIZI_RuzadeKeypointListFields, _VIZI_RuzadeKeypointList, width);
SAME_FIELD(_VIZI_RuzadeKeypointListFields, _VIZI_RuzadeKeypointList, height);
SAME_FIELD(_VIZI_RuzadeKeypointListFields, _VIZI_RuzadeKeypointList, count);
SAME_FIELD(_VIZI_RuzadeKeypointListFields, _VIZI_RuzadeKeypointList, type);
SAME_FIELD(_VIZI_RuzadeKeypointListFields, _VIZI_RuzadeKeypointList, first);
SAME_FIELD(_VIZI_RuzadeKeypointListFields, _VIZI_RuzadeKeypointList, last);
static_assert(sizeof(_VIZI_RuzadeKeypointListFields) <= sizeof(_VIZI_RuzadeKeypointList));

SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo, list);
SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo, keypoints);
SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo, num_annotations);
SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo, tags);
SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo, lengths);
SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo, reserved);
SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo, data);
SAME_FIELD(_VIZI_Ruzade3_1KeypointListInfoFields, _VIZI_Ruzade3_1KeypointListInfo,
           annotation_capacity);

SAME_FIELD(_VIZI_Ruzade3_1MergeGroupFields, _VIZI_Ruzade3_1MergeGroup, count);
SAME_FIELD(_VIZI_Ruzade3_1MergeGroupFields, _VIZI_Ruzade3_1MergeGroup, pairs);
static_assert(sizeof(_VIZI_Ruzade3_1MergeGroupFields) == sizeof(_VIZI_Ruzade3_1MergeGroup));

SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfoFields, _VIZI_Ruzade3_1DatabaseInfo, num_lists);
SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfoFields, _VIZI_Ruzade3_1DatabaseInfo, lists);
SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfoFields, _VIZI_Ruzade3_1DatabaseInfo, num_merge_groups);
SAME_FIELD(_VIZI_Ruzade3_1DatabaseInfoFields, _VIZI_Ruzade3_1DatabaseInfo, merge_groups);

SAME_FIELD(_VIZI_Ruzade3_1DistanceFields, _VIZI_Ruzade3_1Distance, distance);
SAME_FIELD(_VIZI_Ruzade3_1DistanceFields, _VIZI_Ruzade3_1Distance, units);
static_assert(sizeof(_VIZI_Ruzade3_1DistanceFields) == sizeof(_VIZI_Ruzade3_1Distance));

#undef SAME_FIELD

TEST(RuzAdeEngineFields, AListIsWalkedInTheEnginesOrder) {
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new(64, 48, 2);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i) {
        _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(2);
        ASSERT_NE(kp, nullptr);
        kp->x = 1.5f + i;
        kp->y = 10.25f * i;
        kp->user1 = i;
        kp->user2 = -i;
        VIZI_ruzade_keypoint_list_append(list, kp);
        --kp->ref_count; // the list holds the only reference now
    }
    const _VIZI_RuzadeKeypointListFields fields = Vudaviz::engine_list_fields(list);
    EXPECT_EQ(fields.width, 64u);
    EXPECT_EQ(fields.height, 48u);
    EXPECT_EQ(fields.count, 3u);
    EXPECT_EQ(fields.type, 2);
    int seen = 0;
    Vudaviz::for_each_engine_keypoint(
        list, [&](const _VIZI_RuzadeKeypoint* handle, const _VIZI_RuzadeKeypointFields& k) {
            EXPECT_EQ(k.x, handle->x);
            EXPECT_EQ(k.x, 1.5f + seen);
            EXPECT_EQ(k.y, 10.25f * seen);
            EXPECT_EQ(k.user1, seen);
            EXPECT_EQ(k.user2, -seen);
            return ++seen < 2;
        });
    EXPECT_EQ(seen, 2) << "the walk stops when asked";
    VIZI_ruzade_keypoint_list_unref(list);
}

} // namespace
