// Recognition queries: what they accept, which models they search, and what they answer about
// a match: the model, its outline, distance, matched points, direction and pose.
#include "front_support.h"
#include "log_capture.h"

#include <crvobjrec/posit_coplanar.h>
#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>

#include "engine_internal.h"

#include <opencv2/core/matx.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Vudaviz;
using front_test::page_view;
using front_test::shared_page_list;

namespace {

// The pages blox, coins and logo; logo trained at 30 cm.
RuzAdeDatabase* three_pages() {
    auto* database = new RuzAdeDatabase();
    for (const char* page : {"blox", "coins", "logo"})
        EXPECT_EQ(database->add_model(std::string(page) + ".jpg", shared_page_list(page), 0),
                  RESULT_SUCCESS);
    return database;
}

RuzAdeDatabase* shared_three_pages() {
    static Held<RuzAdeDatabase> database(three_pages());
    return database.object;
}

// A list of the first n keypoints of a list (all for 0), each moved by `place` (x, y).
template <class Place>
RuzAdeKeypointList* copied_list(RuzAdeKeypointList* original, uint32_t n, Place place) {
    _VIZI_RuzadeKeypointList* source = RuzAdeInternals::keypoint_list_peek_c(original);
    if (n == 0 || n > source->count)
        n = source->count;
    _VIZI_RuzadeKeypointList* copy = VIZI_ruzade_keypoint_list_new_with_uninitialized(
        n, source->width, source->height, source->type);
    const size_t record = offsetof(_VIZI_RuzadeKeypoint, descriptor) +
                          descriptor_magnitude_offset(keypoint_descriptor_length(source->type)) + 4;
    for (auto *from = source->first, *to = copy->first; to != nullptr;
         from = from->next, to = to->next) {
        const uint32_t references = to->keypoint->ref_count;
        std::memcpy(to->keypoint, from->keypoint, record);
        to->keypoint->ref_count = references;
        place(&to->keypoint->x, &to->keypoint->y);
    }
    auto* list = new RuzAdeKeypointList();
    EXPECT_EQ(RuzAdeInternals::keypoint_list_set_c(list, copy), RESULT_SUCCESS);
    VIZI_ruzade_keypoint_list_unref(copy);
    return list;
}

// The model's keypoints as a camera sees the page at `pose`: the page's points lie at
// ((x - w/2) s, (y - h/2) s, 0) and are projected with the focal length w about the picture's
// centre, the camera the query assumes for a picture without camera parameters.
RuzAdeKeypointList* projected_view(RuzAdeKeypointList* model, const cv::Matx33d& rotation,
                                   const cv::Vec3d& translation, double s) {
    const double w = model->get_image_width(), h = model->get_image_height();
    return copied_list(model, 0, [&](float* x, float* y) {
        const cv::Vec3d camera =
            rotation * cv::Vec3d((*x - w / 2) * s, (*y - h / 2) * s, 0) + translation;
        *x = static_cast<float>(w * camera[0] / camera[2] + w / 2);
        *y = static_cast<float>(w * camera[1] / camera[2] + h / 2);
    });
}

// A view of a page, recognised by a new query (the caller's reference) with the given flags.
struct Recognition {
    Held<RuzAdeKeypointList> list;
    Held<RuzAdeQuery> query;
    unsigned long result;

    Recognition(RuzAdeDatabase* database, const cv::Mat& view, uint32_t group = 0, int extended = 0,
                bool pose = false)
        : list(front_test::extract_grey(view)) {
        EXPECT_EQ(query->set_flag("use-extended-matching", extended), RESULT_SUCCESS);
        EXPECT_EQ(query->set_flag("use-posit-coplanar", pose ? 1 : 0), RESULT_SUCCESS);
        result = query->recognize(database, list.object, group);
    }
    RuzAdeQuery::MatchInfo first() const {
        RuzAdeQuery::MatchInfo info;
        EXPECT_EQ(query->get_match_info(0, &info), RESULT_SUCCESS);
        return info;
    }
};

TEST(RuzAdeQueryMatches, AHalfSizeViewIsRecognisedWithItsGeometry) {
    Held<RuzAdeDatabase> database(three_pages());
    ASSERT_EQ(database->set_model_distance(3, 30.0f, "cm"), RESULT_SUCCESS);
    const cv::Mat view = page_view("logo", 0.5, 0, 0);
    Recognition r(database.object, view);
    ASSERT_EQ(r.result, RESULT_SUCCESS);
    EXPECT_STREQ(r.query->get_state_name(), "READY_STATE");
    ASSERT_GE(r.query->get_num_matches(), 1u);

    const RuzAdeQuery::MatchInfo m = r.first();
    EXPECT_EQ(m.label, "logo.jpg");
    EXPECT_EQ(m.num, 3u);
    EXPECT_EQ(m.distance_units, "cm");
    EXPECT_GE(m.num_features, 10u);
    EXPECT_GT(m.probability, 0.5);
    EXPECT_LE(m.probability, 1.0);
    EXPECT_NEAR(m.pose_and_outline[0], 0.5, 0.03); // a
    EXPECT_NEAR(m.pose_and_outline[4], 0.5, 0.03); // d
    EXPECT_EQ(m.pose_and_outline[14], m.pose_and_outline[6]) << "the outline is closed";
    EXPECT_EQ(m.pose_and_outline[15], m.pose_and_outline[7]);
    EXPECT_NEAR(m.center[0], view.cols / 2, 3);
    EXPECT_NEAR(m.center[1], view.rows / 2, 3);
    // Half the size on a picture of the same size: twice as far away.
    EXPECT_NEAR(m.distance, 60.0f, 3.0f);
    EXPECT_EQ(m.best_pose, nullptr);

    std::vector<FeaturePoint> query_points, model_points;
    ASSERT_EQ(r.query->get_match_feature_points(0, &query_points, &model_points), RESULT_SUCCESS);
    ASSERT_EQ(query_points.size(), m.num_features);
    ASSERT_EQ(model_points.size(), m.num_features);
    // The query points are where the pose puts their model points (a model point may be a
    // keypoint merged with the matched one, so a few lie elsewhere).
    const float* p = m.pose_and_outline;
    size_t placed = 0;
    for (size_t i = 0; i < query_points.size(); ++i) {
        const float x = p[0] * model_points[i].x + p[1] * model_points[i].y + p[2];
        const float y = p[3] * model_points[i].x + p[4] * model_points[i].y + p[5];
        placed += std::hypot(x - query_points[i].x, y - query_points[i].y) < 3.0f ? 1 : 0;
    }
    EXPECT_GE(placed * 10, query_points.size() * 9);
    // Appended, not replaced; the model points may be left out.
    ASSERT_EQ(r.query->get_match_feature_points(0, &query_points, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(query_points.size(), 2 * m.num_features);
    EXPECT_EQ(r.query->get_match_feature_points(0, nullptr, &model_points),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(r.query->get_match_feature_points(9, &query_points, nullptr), RESULT_NOT_FOUND);

    std::vector<int> query_words, model_words;
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_EQ(r.query->get_match_feature_user0s(0, &query_words, &model_words), RESULT_SUCCESS);
    EXPECT_EQ(query_words.size(), m.num_features) << "emptied before they are filled";
    EXPECT_EQ(model_words.size(), m.num_features);

    std::vector<RuzAdeQuery::MatchInfo> all(1);
    ASSERT_EQ(r.query->get_all_matches(&all), RESULT_SUCCESS);
    ASSERT_EQ(all.size(), 1 + r.query->get_num_matches());
    EXPECT_EQ(all[1].label, "logo.jpg");
    LogCapture log;
    RuzAdeQuery::MatchInfo none;
    EXPECT_EQ(r.query->get_match_info(7, &none), RESULT_NOT_FOUND);
    EXPECT_EQ(log.warnings("Match index '7' is out of range"), 1u);

    // The answers stay the query's own when the database changes afterwards.
    ASSERT_EQ(database->remove_model("logo.jpg"), RESULT_SUCCESS);
    EXPECT_EQ(r.first().label, "logo.jpg");
    EXPECT_NEAR(r.first().distance, 60.0f, 3.0f);
}

TEST(RuzAdeQueryMatches, AQueryTakesOneUsableListOnce) {
    RuzAdeDatabase* database = shared_three_pages();
    Held<RuzAdeKeypointList> fresh;
    auto stay = [](float*, float*) {};
    Held<RuzAdeKeypointList> three(copied_list(shared_page_list("blox"), 3, stay));
    Held<RuzAdeKeypointList> four(copied_list(shared_page_list("blox"), 4, stay));
    const struct {
        const char* what;
        RuzAdeDatabase* database;
        RuzAdeKeypointList* list;
        unsigned long result;
    } cases[] = {
        {"new list", database, fresh.object, RESULT_PRECONDITION_ERROR},
        {"three keypoints", database, three.object, RESULT_PRECONDITION_ERROR},
        {"no list", database, nullptr, RESULT_PRECONDITION_ERROR},
        {"no database", nullptr, four.object, RESULT_PRECONDITION_ERROR},
        {"four keypoints", database, four.object, RESULT_SUCCESS},
    };
    for (const auto& c : cases) {
        Held<RuzAdeQuery> query;
        EXPECT_EQ(query->recognize(c.database, c.list, 0), c.result) << c.what;
        EXPECT_EQ(query->get_results_ready(), c.result == RESULT_SUCCESS) << c.what;
        if (c.result != RESULT_SUCCESS) {
            EXPECT_EQ(query->get_num_matches(), 0u) << c.what;
        }
    }

    // Before recognising, the readers have nothing to read.
    Held<RuzAdeQuery> query;
    RuzAdeQuery::MatchInfo info;
    std::vector<FeaturePoint> points;
    std::vector<RuzAdeQuery::MatchInfo> all;
    double h = 0, v = 0;
    {
        LogCapture log;
        EXPECT_EQ(query->get_match_info(0, &info), RESULT_FAILURE);
        EXPECT_EQ(
            log.warnings(
                "RuzAdeQuery::wait_until_ready() called on query before recognize() is called"),
            1u);
    }
    EXPECT_EQ(query->get_all_matches(&all), RESULT_FAILURE);
    EXPECT_EQ(query->get_match_feature_points(0, &points, nullptr), RESULT_FAILURE);
    EXPECT_EQ(query->get_match_feature_user0s(0, nullptr, nullptr), RESULT_FAILURE);
    EXPECT_EQ(query->get_match_navigational_data(0, 1.0, 1.0, &h, &v), RESULT_PRECONDITION_ERROR);

    // One recognition per query; a second one leaves the first one's answers.
    ASSERT_EQ(query->recognize(database, shared_page_list("coins"), 0), RESULT_SUCCESS);
    const unsigned matches = query->get_num_matches();
    ASSERT_GE(matches, 1u);
    EXPECT_EQ(query->recognize(database, shared_page_list("blox"), 0), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(query->get_num_matches(), matches);
    ASSERT_EQ(query->get_match_info(0, &info), RESULT_SUCCESS);
    EXPECT_EQ(info.label, "coins.jpg");
}

TEST(RuzAdeQueryMatches, EmptyDatabasesAndUnknownGroupsGiveNoMatches) {
    Held<RuzAdeDatabase> empty;
    Held<RuzAdeDatabase> grouped;
    ASSERT_EQ(grouped->add_model("blox", shared_page_list("blox"), 1), RESULT_SUCCESS);
    const struct {
        const char* what;
        RuzAdeDatabase* database;
        uint32_t group;
        unsigned matches;
    } cases[] = {
        {"empty", empty.object, 0, 0},
        {"empty, a group", empty.object, 2, 0},
        {"a group never seen", grouped.object, 8, 0},
        {"its group", grouped.object, 1, 1},
        {"every group", grouped.object, 0, 1},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Held<RuzAdeQuery> query;
        EXPECT_EQ(query->recognize(c.database, shared_page_list("blox"), c.group), RESULT_SUCCESS)
            << c.what;
        EXPECT_STREQ(query->get_state_name(), "READY_STATE") << c.what;
        EXPECT_EQ(query->get_num_matches(), c.matches) << c.what;
        if (c.database == empty.object && c.group == 0) {
            EXPECT_EQ(log.traces("Empty database: no matches."), 1u);
        }
    }
}

TEST(RuzAdeQueryMatches, ExtendedMatchingFindsThePageInBothModes) {
    const cv::Mat view = page_view("coins", 0.7, 20, -10);
    for (int mode : {1, 2}) {
        Recognition r(shared_three_pages(), view, 0, mode);
        ASSERT_EQ(r.result, RESULT_SUCCESS);
        ASSERT_GE(r.query->get_num_matches(), 1u) << mode;
        EXPECT_EQ(r.first().label, "coins.jpg") << mode;
    }
}

TEST(RuzAdeQueryMatches, DirectionsPointFromThePictureCentreToTheMatch) {
    const struct {
        double dx, dy;
        int horizontal, vertical; // signs of the angles
    } cases[] = {{0, 0, 0, 0}, {-60, 0, 1, 0}, {60, 0, -1, 0}, {0, -40, 0, 1}, {0, 40, 0, -1}};
    const double fov = 1.0;
    for (const auto& c : cases) {
        Recognition r(shared_three_pages(), page_view("blox", 0.6, c.dx, c.dy));
        ASSERT_GE(r.query->get_num_matches(), 1u);
        double h = 9, v = 9;
        ASSERT_EQ(r.query->get_match_navigational_data(0, fov, fov, &h, &v), RESULT_SUCCESS);
        auto sign = [](double a) { return std::fabs(a) < 0.03 ? 0 : (a > 0 ? 1 : -1); };
        EXPECT_EQ(sign(h), c.horizontal) << c.dx << " " << h;
        EXPECT_EQ(sign(v), c.vertical) << c.dy << " " << v;
        // The angle of the match's own centre.
        const RuzAdeQuery::MatchInfo m = r.first();
        const double w = r.list->get_image_width();
        EXPECT_DOUBLE_EQ(h, std::atan2(w / 2 - m.center[0], (w / 2) / std::tan(fov / 2)));
        EXPECT_EQ(r.query->get_match_navigational_data(0, 0.0, fov, &h, &v),
                  RESULT_PRECONDITION_ERROR);
        EXPECT_EQ(r.query->get_match_navigational_data(0, fov, fov, nullptr, &v),
                  RESULT_PRECONDITION_ERROR);
        EXPECT_EQ(r.query->get_match_navigational_data(-1, fov, fov, &h, &v), RESULT_NOT_FOUND);
    }
}

TEST(RuzAdeQueryMatches, ATiltedPageGetsTheCameraPoseItWasSeenFrom) {
    Held<RuzAdeDatabase> database(three_pages());
    const float distance = 30.0f;
    ASSERT_EQ(database->set_model_distance(1, distance, "cm"), RESULT_SUCCESS);
    RuzAdeKeypointList* model = shared_page_list("blox");
    const double s = distance / 555.0, w = model->get_image_width();
    const double tilt = 0.35; // radians, about the camera's horizontal axis
    const cv::Matx33d rotation(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt),
                               std::cos(tilt));
    const cv::Vec3d translation(2.0, -1.0, 1.2 * w * s);
    Held<RuzAdeKeypointList> view(projected_view(model, rotation, translation, s));

    Held<RuzAdeQuery> plain;
    ASSERT_EQ(plain->recognize(database.object, view.object, 0), RESULT_SUCCESS);
    ASSERT_GE(plain->get_num_matches(), 1u);
    RuzAdeQuery::MatchInfo m;
    ASSERT_EQ(plain->get_match_info(0, &m), RESULT_SUCCESS);
    EXPECT_EQ(m.best_pose, nullptr) << "poses only when asked for";

    Held<RuzAdeQuery> query;
    ASSERT_EQ(query->set_flag("use-posit-coplanar", 1), RESULT_SUCCESS);
    ASSERT_EQ(query->recognize(database.object, view.object, 0), RESULT_SUCCESS);
    ASSERT_EQ(query->get_match_info(0, &m), RESULT_SUCCESS);
    ASSERT_EQ(m.label, "blox.jpg");
    ASSERT_NE(m.best_pose, nullptr);
    ASSERT_NE(m.second_pose, nullptr);
    EXPECT_LE(m.best_pose->error, m.second_pose->error);
    // Refinement stops once the error is below the pixel noise the query gives, 1 / 555 of the
    // focal length.
    EXPECT_LT(m.best_pose->error, 1.0 / 555);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(m.best_pose->rotation[row][col], rotation(row, col), 0.02)
                << row << "," << col;
    // The translation is that of the pair whose model point has the smallest x + y.
    std::vector<FeaturePoint> query_points, model_points;
    ASSERT_EQ(query->get_match_feature_points(0, &query_points, &model_points), RESULT_SUCCESS);
    size_t reference = 0;
    for (size_t i = 1; i < model_points.size(); ++i)
        if (model_points[i].x + model_points[i].y <
            model_points[reference].x + model_points[reference].y)
            reference = i;
    const cv::Vec3d expected =
        rotation * cv::Vec3d((model_points[reference].x - w / 2) * s,
                             (model_points[reference].y - model->get_image_height() / 2.0) * s, 0) +
        translation;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(m.best_pose->translation[k], expected[k], 0.02 * expected[2]) << k;
}

TEST(RuzAdeQueryMatches, MatchRecordsAsText) {
    RuzAdeQuery::MatchInfo info;
    info.num = 2;
    info.label = "coins.jpg";
    info.distance = 60.0f;
    info.distance_units = "cm";
    info.num_features = 42;
    info.center[0] = 160;
    info.center[1] = -3;
    info.probability = 0.9921875;
    info.residual = 1.5f;
    info.group = 0x10;
    std::ostringstream text;
    text << info;
    EXPECT_EQ(text.str(), " num: 2\n label: coins.jpg\n distance: 60.000000000000000 cm\n"
                          " num_features: 42\n center: (160, -3)\n probability: 0.9921875000\n"
                          " residual: 1.5000000000\n group: 0x00000010\n");
}

} // namespace
