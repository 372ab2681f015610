// Front objects whose implementation could not be allocated answer every call without it.
#include "held.h"

#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>

#include <crvresource/image.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<bool> refuse_nothrow_new{false};
} // namespace

// Every nothrow allocation fails while refused; otherwise it is the ordinary allocation.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (refuse_nothrow_new)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

using namespace Vudaviz;

namespace {

template <class T> T* made_without_implementation() {
    refuse_nothrow_new = true;
    T* object = new T();
    refuse_nothrow_new = false;
    return object;
}

TEST(RuzAdeWithoutImplementation, KeypointListAnswersOutOfMemoryOrEmpty) {
    Held<RuzAdeKeypointList> list(made_without_implementation<RuzAdeKeypointList>());
    EXPECT_EQ(list->get_state_name(), nullptr);
    EXPECT_FALSE(list->get_results_ready());
    EXPECT_FALSE(list->wait_until_ready());

    const unsigned char pixels[16 * 16] = {};
    const short wide[16 * 16] = {};
    Held<Image> image(new Image(16, 16, FORMAT_GRAYSCALE, pixels, FORMAT_GRAYSCALE));
    EXPECT_EQ(list->extract(pixels, 16, 16, 16), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->extract(wide, 16, 16, 16), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->extract(image.object), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->set_flag("max-dip", 0.5), RESULT_OUT_OF_MEMORY);
    double value = 0;
    EXPECT_EQ(list->get_flag("max-dip", &value), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->set_distance(2.0f), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->set_distance_units("cm"), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->set_distance(2.0f, "cm"), RESULT_OUT_OF_MEMORY);
    float distance = 0;
    std::string units;
    EXPECT_EQ(list->get_distance(&distance, &units), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->get_distance(), 0.0f);
    EXPECT_EQ(list->get_distance_units(), nullptr);
    std::vector<Vector2> polygon = {Vector2(0, 0), Vector2(4, 0), Vector2(4, 4)};
    Held<RuzAdeKeypointList> out;
    EXPECT_EQ(list->select_features(polygon, out.object), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(list->remove_features(polygon), RESULT_OUT_OF_MEMORY);
    unsigned char block[8] = {1};
    EXPECT_EQ(list->load_from(block, sizeof block), RESULT_OUT_OF_MEMORY);
    void* data = nullptr;
    unsigned size = 0;
    EXPECT_EQ(list->save_to(&data, &size), RESULT_PRECONDITION_ERROR);
    std::vector<FeaturePoint> points;
    EXPECT_EQ(list->get_feature_points(&points), RESULT_FAILURE);
    EXPECT_EQ(list->get_num_features(), 0u);
    EXPECT_EQ(list->get_image_width(), 0u);
    EXPECT_EQ(list->get_image_height(), 0u);
    _VIZI_RuzadeKeypointList* engine_list = VIZI_ruzade_keypoint_list_new(8, 8, 1);
    EXPECT_EQ(RuzAdeInternals::keypoint_list_set_c(list.object, engine_list), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(RuzAdeInternals::keypoint_list_peek_c(list.object), nullptr);
    VIZI_ruzade_keypoint_list_unref(engine_list);
    // A list without implementation cannot be the target of a selection either.
    Held<RuzAdeKeypointList> source;
    ASSERT_EQ(source->extract(pixels, 16, 16, 16), RESULT_SUCCESS);
    EXPECT_EQ(source->select_features(polygon, list.object), RESULT_OUT_OF_MEMORY);
}

TEST(RuzAdeWithoutImplementation, DatabaseAndQueryAnswerOutOfMemoryOrEmpty) {
    Held<RuzAdeDatabase> database(made_without_implementation<RuzAdeDatabase>());
    EXPECT_EQ(database->get_state_name(), nullptr);
    EXPECT_FALSE(database->get_results_ready());
    EXPECT_FALSE(database->wait_until_ready());
    EXPECT_EQ(database->get_num_models(), 0u);
    EXPECT_EQ(database->get_total_num_features(), 0u);
    EXPECT_EQ(database->get_num_groups(), 0u);
    EXPECT_EQ(RuzAdeInternals::database_peek_c(database.object), nullptr);

    Held<RuzAdeQuery> query(made_without_implementation<RuzAdeQuery>());
    EXPECT_EQ(query->get_state_name(), nullptr);
    EXPECT_FALSE(query->get_results_ready());
    EXPECT_FALSE(query->wait_until_ready());
    EXPECT_EQ(query->set_flag("max-check", 3u), RESULT_OUT_OF_MEMORY);
    uint32_t value = 0;
    EXPECT_EQ(query->get_flag("max-check", &value), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(query->get_flag(nullptr, &value), RESULT_PRECONDITION_ERROR)
        << "a missing name is reported first when reading";
    EXPECT_EQ(query->set_flag(nullptr, 3u), RESULT_OUT_OF_MEMORY)
        << "a missing implementation is reported first when setting";
    EXPECT_EQ(RuzAdeInternals::query_peek_c(query.object), nullptr);
}

} // namespace
