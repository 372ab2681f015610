// Recognition databases: models under labels and numbers, group masks, flags, and what a
// refused or failed add leaves behind.
#include "front_support.h"
#include "log_capture.h"

#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Vudaviz;
using front_test::page_list;
using front_test::shared_page_list;

namespace {

RuzAdeDatabase::ModelInfo info_of(RuzAdeDatabase* database, const std::string& label) {
    RuzAdeDatabase::ModelInfo info;
    EXPECT_EQ(database->get_model_info_by_label(label, &info), RESULT_SUCCESS) << label;
    return info;
}

// The label of the first match of a picture of the page, or "" for none.
std::string recognised(RuzAdeDatabase* database, const std::string& page, uint32_t group = 0) {
    Held<RuzAdeQuery> query;
    EXPECT_EQ(query->recognize(database, shared_page_list(page), group), RESULT_SUCCESS);
    RuzAdeQuery::MatchInfo match;
    if (query->get_num_matches() == 0 || query->get_match_info(0, &match) != RESULT_SUCCESS)
        return "";
    return match.label;
}

TEST(RuzAdeDatabaseModels, NumbersLabelsAndModelRecords) {
    Held<RuzAdeDatabase> database;
    RuzAdeKeypointList* blox = shared_page_list("blox");
    for (const char* page : {"blox", "coins", "logo"})
        ASSERT_EQ(database->add_model(std::string(page) + ".jpg", shared_page_list(page), 0),
                  RESULT_SUCCESS);

    const RuzAdeDatabase::ModelInfo first = info_of(database.object, "blox.jpg");
    EXPECT_EQ(first.num, 1u);
    EXPECT_EQ(first.group, 0u);
    EXPECT_EQ(first.num_features, blox->get_num_features());
    EXPECT_GT(first.num_features, 0u);
    EXPECT_EQ(first.width, blox->get_image_width());
    EXPECT_EQ(first.height, blox->get_image_height());
    EXPECT_FLOAT_EQ(first.distance, 1.0f);
    EXPECT_EQ(first.units, "");
    EXPECT_EQ(info_of(database.object, "logo.jpg").num, 3u);

    // Numbers are never used again.
    EXPECT_EQ(database->remove_model("coins.jpg"), RESULT_SUCCESS);
    EXPECT_FALSE(database->has_model_by_label("coins.jpg"));
    RuzAdeDatabase::ModelInfo info;
    EXPECT_EQ(database->get_model_info_by_number(2, &info), RESULT_NOT_FOUND);
    EXPECT_EQ(database->remove_model("coins.jpg"), RESULT_NOT_FOUND);
    ASSERT_EQ(database->add_model("robot.jpg", shared_page_list("robot"), 0), RESULT_SUCCESS);
    EXPECT_EQ(info_of(database.object, "robot.jpg").num, 4u);

    EXPECT_EQ(database->get_num_models(), 3u);
    EXPECT_EQ(database->get_total_num_features(),
              blox->get_num_features() + shared_page_list("logo")->get_num_features() +
                  shared_page_list("robot")->get_num_features());

    // Appended after what the vector holds, in the order the models were added.
    std::vector<RuzAdeDatabase::ModelInfo> all(1);
    ASSERT_EQ(database->get_all_models(&all), RESULT_SUCCESS);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].num, 1u);
    EXPECT_EQ(all[2].label, "logo.jpg");
    EXPECT_EQ(all[3].num, 4u);
}

TEST(RuzAdeDatabaseModels, RefusesListsItCannotTakeAndStaysAsItWas) {
    const cv::Mat plain(64, 64, CV_8UC1, cv::Scalar(90));
    Held<RuzAdeKeypointList> fresh;
    Held<RuzAdeKeypointList> failed;
    ASSERT_EQ(failed->set_flag("x-index-size", 100u), RESULT_SUCCESS);
    const cv::Mat blox = front_test::page_picture("blox");
    failed->extract(blox.data, blox.cols, blox.rows, blox.cols);
    Held<RuzAdeKeypointList> empty(front_test::extract_grey(plain));
    ASSERT_EQ(empty->get_num_features(), 0u);
    Held<RuzAdeKeypointList> small;
    ASSERT_EQ(small->set_flag("feature-type", "small"), RESULT_SUCCESS);
    small->extract(blox.data, blox.cols, blox.rows, blox.cols);

    Held<RuzAdeDatabase> database;
    ASSERT_EQ(database->add_model("blox.jpg", shared_page_list("blox"), 1), RESULT_SUCCESS);
    const struct {
        const char* label;
        RuzAdeKeypointList* list;
        unsigned long result;
        const char* warning; // null: no warning at all
    } cases[] = {
        {"blox.jpg", shared_page_list("coins"), RESULT_ALREADY_EXISTS, nullptr},
        {"again", shared_page_list("blox"), RESULT_ALREADY_EXISTS,
         "Tried to add the same feature list twice."},
        {"fresh", fresh.object, RESULT_FAILURE,
         "Tried to add uninitialized keypoint list to database"},
        {"failed", failed.object, RESULT_FAILURE, "Tried to add failed keypoint list to database"},
        {"empty", empty.object, RESULT_PRECONDITION_ERROR, nullptr},
        {"null", nullptr, RESULT_PRECONDITION_ERROR, nullptr},
        {"small", small.object, RESULT_FAILURE,
         "database and keypoint list are incompatible [database-veclen=128; image-veclen=36]"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(database->add_model(c.label, c.list, 2), c.result) << c.label;
        if (c.warning != nullptr)
            EXPECT_EQ(log.warnings(c.warning), 1u) << c.label;
        else
            EXPECT_EQ(log.count(LoggingPriority::WARN, ""), 0u) << c.label;
        EXPECT_EQ(database->get_num_models(), 1u);
        EXPECT_EQ(database->get_num_groups(), 2u) << "no group bit is registered";
    }

    // Small keypoints go into a database set up for them before its first model.
    Held<RuzAdeDatabase> small_database;
    ASSERT_EQ(small_database->set_flag("feature-type", "small"), RESULT_SUCCESS);
    EXPECT_EQ(small_database->add_model("small", small.object, 0), RESULT_SUCCESS);
    EXPECT_EQ(small_database->add_model("blox.jpg", shared_page_list("blox"), 0), RESULT_FAILURE);
    bool rebuilding = true;
    ASSERT_EQ(small_database->get_flag("group-rebuilding", &rebuilding), RESULT_SUCCESS);
    EXPECT_FALSE(rebuilding) << "the feature type leaves the group-rebuilding switch alone";
}

TEST(RuzAdeDatabaseGroups, CountsRemovalAndRegrouping) {
    Held<RuzAdeDatabase> database;
    const struct {
        const char* page;
        uint32_t mask;
    } models[] = {{"blox", 1}, {"coins", 2}, {"logo", 3}, {"robot", 0}};
    for (const auto& m : models)
        ASSERT_EQ(database->add_model(m.page, shared_page_list(m.page), m.mask), RESULT_SUCCESS);
    EXPECT_EQ(database->get_num_groups(), 3u);

    // Counted once from the models and once more after a query built the group's database.
    const uint32_t counts[][2] = {{0, 4}, {1, 2}, {2, 2}, {3, 3}, {4, 0}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : counts)
            EXPECT_EQ(database->get_num_group_models(c[0]), c[1]) << "mask " << c[0];
        for (uint32_t mask : {1u, 2u, 3u})
            recognised(database.object, "blox", mask);
    }
    EXPECT_EQ(recognised(database.object, "blox", 1), "blox");
    EXPECT_EQ(recognised(database.object, "blox", 2), "");
    EXPECT_EQ(recognised(database.object, "robot", 3), "") << "mask 0 is in no group";
    EXPECT_EQ(recognised(database.object, "robot", 0), "robot");

    // Regrouping keeps the group databases in step: blox leaves group 1 and joins group 2.
    ASSERT_EQ(database->set_model_group("blox", 6), RESULT_SUCCESS);
    EXPECT_EQ(recognised(database.object, "blox", 1), "");
    EXPECT_EQ(recognised(database.object, "blox", 2), "blox");
    EXPECT_EQ(database->get_num_groups(), 4u);
    EXPECT_EQ(database->set_model_group("nothing", 1), RESULT_NOT_FOUND);

    EXPECT_EQ(database->remove_group(0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(database->remove_group(16), RESULT_SUCCESS);
    // Bit 2: coins (mask 2 alone) goes; logo (3) stays in group 1; blox (6) keeps bit 4.
    ASSERT_EQ(database->remove_group(2), RESULT_SUCCESS);
    EXPECT_FALSE(database->has_model_by_label("coins"));
    EXPECT_EQ(info_of(database.object, "logo").group, 1u);
    EXPECT_EQ(info_of(database.object, "blox").group, 4u);
    EXPECT_EQ(database->get_num_models(), 3u);
    EXPECT_EQ(recognised(database.object, "logo", 2), "") << "no model is in group 2 any more";
    EXPECT_EQ(recognised(database.object, "logo", 1), "logo");
    EXPECT_EQ(recognised(database.object, "blox", 4), "blox");
}

TEST(RuzAdeDatabaseModels, AFailedAddLeavesNoTraceInAnyEngineDatabase) {
    Held<RuzAdeDatabase> database;
    ASSERT_EQ(database->set_flag("allow-merging", 0), RESULT_SUCCESS);
    ASSERT_EQ(database->add_model("blox", shared_page_list("blox"), 1), RESULT_SUCCESS);
    ASSERT_EQ(recognised(database.object, "blox", 1), "blox"); // builds group 1's database

    RuzAdeKeypointList* logo = shared_page_list("logo");
    unsigned long result = RESULT_OUT_OF_MEMORY;
    long allowed = 0;
    for (; allowed < 5000 && result != RESULT_SUCCESS; ++allowed) {
        {
            front_test::EngineAllocationLimit limit(allowed);
            result = database->add_model("logo", logo, 3);
        }
        if (result == RESULT_SUCCESS)
            break;
        ASSERT_EQ(result, RESULT_OUT_OF_MEMORY) << allowed;
        ASSERT_FALSE(database->has_model_by_label("logo"));
        ASSERT_EQ(database->get_num_models(), 1u) << allowed;
        ASSERT_EQ(database->get_num_group_models(1), 1u) << allowed;
        ASSERT_EQ(database->get_num_groups(), 2u) << "the group bit went back with the model";
    }
    ASSERT_EQ(result, RESULT_SUCCESS);
    EXPECT_GT(allowed, 0);
    EXPECT_EQ(info_of(database.object, "logo").num, 2u) << "a failed add takes no number";
    EXPECT_EQ(database->get_num_group_models(1), 2u);
    EXPECT_EQ(recognised(database.object, "logo", 2), "logo");
    ASSERT_EQ(database->remove_model("logo"), RESULT_SUCCESS);
    EXPECT_EQ(recognised(database.object, "logo", 1), "");
}

TEST(RuzAdeDatabaseModels, RelabelsAndSetsDistancesByNumber) {
    Held<RuzAdeDatabase> database;
    Held<RuzAdeKeypointList> blox(page_list("blox"));
    ASSERT_EQ(database->add_model("blox", blox.object, 0), RESULT_SUCCESS);
    ASSERT_EQ(database->add_model("coins", shared_page_list("coins"), 0), RESULT_SUCCESS);
    {
        LogCapture log;
        EXPECT_EQ(database->set_model_label(1, "coins"), RESULT_ALREADY_EXISTS);
        EXPECT_EQ(log.warnings("Label 'coins' is already in use in the database."), 1u);
        EXPECT_EQ(database->set_model_label(7, "seven"), RESULT_NOT_FOUND);
        EXPECT_EQ(log.warnings("Model '7' is not in the database."), 1u);
    }
    ASSERT_EQ(database->set_model_label(1, "page one"), RESULT_SUCCESS);
    EXPECT_FALSE(database->has_model_by_label("blox"));
    EXPECT_EQ(info_of(database.object, "page one").num, 1u);
    EXPECT_EQ(database->add_model("blox", shared_page_list("robot"), 0), RESULT_SUCCESS)
        << "the old label is free again";

    ASSERT_EQ(database->set_model_distance(1, 25.0f, "cm"), RESULT_SUCCESS);
    RuzAdeDatabase::ModelInfo info = info_of(database.object, "page one");
    EXPECT_FLOAT_EQ(info.distance, 25.0f);
    EXPECT_EQ(info.units, "cm");
    // The list's refusal is reported, not swallowed.
    EXPECT_EQ(database->set_model_distance(1, 30.0f, "parsecs"), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(database->set_model_distance(9, 30.0f, "cm"), RESULT_NOT_FOUND);
    EXPECT_FLOAT_EQ(info_of(database.object, "page one").distance, 25.0f);

    std::vector<FeaturePoint> model_points, list_points;
    ASSERT_EQ(database->get_model_feature_points(1, &model_points), RESULT_SUCCESS);
    ASSERT_EQ(blox->get_feature_points(&list_points), RESULT_SUCCESS);
    ASSERT_EQ(model_points.size(), list_points.size());
    EXPECT_EQ(model_points.front().x, list_points.front().x);
    EXPECT_EQ(database->get_model_feature_points(9, &model_points), RESULT_NOT_FOUND);
}

TEST(RuzAdeDatabaseFlags, ValuesByNameWithTheirDefaults) {
    Held<RuzAdeDatabase> database;
    bool allow = false, lazy = false, rebuilding = true;
    double quality = 0;
    uint32_t neighbours = 0;
    ASSERT_EQ(database->get_flag("allow-merging", &allow), RESULT_SUCCESS);
    ASSERT_EQ(database->get_flag("max-dip", &quality), RESULT_SUCCESS);
    ASSERT_EQ(database->get_flag("num-neighbors", &neighbours), RESULT_SUCCESS);
    ASSERT_EQ(database->get_flag("lazy-database-rebuild", &lazy), RESULT_SUCCESS);
    ASSERT_EQ(database->get_flag("group-rebuilding", &rebuilding), RESULT_SUCCESS);
    EXPECT_TRUE(allow);
    EXPECT_DOUBLE_EQ(quality, 0.95f);
    EXPECT_EQ(neighbours, 2u);
    EXPECT_TRUE(lazy);
    EXPECT_FALSE(rebuilding);

    EXPECT_EQ(database->set_flag("allow-merging", 0), RESULT_SUCCESS);
    EXPECT_EQ(database->set_flag("feature-quality", 0.5), RESULT_SUCCESS);
    EXPECT_EQ(database->set_flag("num-neighbors", 3u), RESULT_SUCCESS);
    EXPECT_EQ(database->set_flag("lazy-database-rebuild", 0), RESULT_SUCCESS);
    EXPECT_EQ(database->set_flag("group-rebuilding", 5), RESULT_SUCCESS);
    EXPECT_EQ(database->set_flag("dump-mem-usage"), RESULT_SUCCESS);
    database->get_flag("allow-merging", &allow);
    database->get_flag("max-dip", &quality);
    database->get_flag("num-neighbors", &neighbours);
    database->get_flag("lazy-database-rebuild", &lazy);
    database->get_flag("group-rebuilding", &rebuilding);
    EXPECT_FALSE(allow);
    EXPECT_DOUBLE_EQ(quality, 0.5);
    EXPECT_EQ(neighbours, 3u);
    EXPECT_FALSE(lazy);
    EXPECT_TRUE(rebuilding);

    LogCapture log;
    EXPECT_EQ(database->set_flag("coprocessor-driver", "a", "b"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(log.warnings("RuzAdeDatabase::set_flag: flag 'coprocessor-driver' is unknown"), 1u);
    for (const char* name : {"feature-type", "dump-mem-usage", "disable-model:x", "bogus",
                             "keypoint-list-for-model:x"}) {
        EXPECT_EQ(database->get_flag(name, &quality), RESULT_INVALID_ARGUMENT) << name;
        EXPECT_EQ(
            log.warnings(std::string("RuzAdeDatabase::get_flag: flag '") + name + "' is unknown"),
            1u)
            << name;
    }
    EXPECT_EQ(database->get_flag(nullptr, &quality), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(database->set_flag(nullptr), RESULT_PRECONDITION_ERROR);
}

TEST(RuzAdeDatabaseFlags, DisablesModelsAndHandsOutTheirLists) {
    Held<RuzAdeDatabase> database;
    RuzAdeKeypointList* list = nullptr;
    EXPECT_EQ(database->get_flag("keypoint-list-for-model:0", &list), RESULT_FAILURE);
    EXPECT_EQ(database->get_flag("keypoint-list-for-model-by-number:1", &list), RESULT_FAILURE);
    EXPECT_EQ(database->maybe_rebuild(), RESULT_FAILURE);
    ASSERT_EQ(database->add_model("blox", shared_page_list("blox"), 0), RESULT_SUCCESS);
    ASSERT_EQ(database->add_model("logo", shared_page_list("logo"), 2), RESULT_SUCCESS);
    EXPECT_EQ(database->maybe_rebuild(), RESULT_SUCCESS);

    ASSERT_EQ(database->get_flag("keypoint-list-for-model:1", &list), RESULT_SUCCESS);
    Held<RuzAdeKeypointList> second(list);
    EXPECT_EQ(second->get_num_features(), shared_page_list("logo")->get_num_features());
    EXPECT_STREQ(second->get_state_name(), "READY_STATE");
    EXPECT_EQ(database->get_flag("keypoint-list-for-model:2", &list), RESULT_FAILURE);
    ASSERT_EQ(database->get_flag("keypoint-list-for-model-by-number:1", &list), RESULT_SUCCESS);
    Held<RuzAdeKeypointList> first(list);
    EXPECT_EQ(RuzAdeInternals::keypoint_list_peek_c(first.object),
              RuzAdeInternals::keypoint_list_peek_c(shared_page_list("blox")));
    EXPECT_EQ(database->get_flag("keypoint-list-for-model-by-number:9", &list), RESULT_NOT_FOUND);

    // Disabled in every engine database that holds it, the group's included.
    EXPECT_EQ(recognised(database.object, "logo", 2), "logo");
    ASSERT_EQ(database->set_flag("disable-model:logo"), RESULT_SUCCESS);
    EXPECT_EQ(recognised(database.object, "logo", 0), "");
    EXPECT_EQ(recognised(database.object, "logo", 2), "");
    ASSERT_EQ(database->set_flag("enable-model:logo"), RESULT_SUCCESS);
    EXPECT_EQ(recognised(database.object, "logo", 2), "logo");
    LogCapture log;
    EXPECT_EQ(database->set_flag("disable-model:none"), RESULT_NOT_FOUND);
    EXPECT_EQ(log.warnings("model none not found in database"), 1u);
}

TEST(RuzAdeDatabaseModels, ModelRecordsAsText) {
    RuzAdeDatabase::ModelInfo info;
    info.num = 3;
    info.label = "page.jpg";
    info.group = 0x2a;
    info.distance = 12.5f;
    info.units = "cm";
    info.num_features = 140;
    info.width = 320;
    info.height = 216;
    std::ostringstream text;
    text << info;
    EXPECT_EQ(text.str(), " num: 3\n label: page.jpg\n distance: 12.5 cm\n num_features: 140\n"
                          " group: 0x0000002a\n width: 320\n height: 216\n");
}

} // namespace
