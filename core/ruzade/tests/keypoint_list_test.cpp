// Keypoint lists: extraction from pictures of every format, keypoints, polygons, metadata and
// the serialised form.
#include "../../base/tests/test_data.h"
#include "held.h"
#include "log_capture.h"

#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>

#include "engine_records.h"
#include "model_annotations.h"

#include <crvresource/camera_parameters.h>
#include <crvresource/colorspace.h>
#include <crvresource/image.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

struct EngineList {
    _VIZI_RuzadeKeypointList* list;
    ~EngineList() {
        if (list != nullptr)
            VIZI_ruzade_keypoint_list_unref(list);
    }
};

// A camera frame of the shared page views, in grey.
const cv::Mat& grey_frame() {
    static const cv::Mat frame = cv::imread(
        test_support::test_data_file("pages/queries/syn_robot_0.jpg"), cv::IMREAD_GRAYSCALE);
    return frame;
}

std::vector<FeaturePoint> engine_points(const _VIZI_RuzadeKeypointList* list) {
    std::vector<FeaturePoint> points;
    for_each_engine_keypoint(list,
                             [&](const _VIZI_RuzadeKeypoint*, const _VIZI_RuzadeKeypointFields& k) {
                                 points.push_back({k.x, k.y});
                                 return true;
                             });
    return points;
}

std::vector<FeaturePoint> list_points(const RuzAdeKeypointList* list) {
    std::vector<FeaturePoint> points;
    EXPECT_EQ(list->get_feature_points(&points), RESULT_SUCCESS);
    return points;
}

void expect_same_points(const std::vector<FeaturePoint>& a, const std::vector<FeaturePoint>& b,
                        float tolerance = 0.0f) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i].x, b[i].x, tolerance) << i;
        ASSERT_NEAR(a[i].y, b[i].y, tolerance) << i;
    }
}

// The engine's keypoints of 8-bit grey samples with the front's default options.
std::vector<FeaturePoint> engine_points_of_grey(const unsigned char* grey, unsigned w, unsigned h) {
    Held<RuzAdeKeypointList> defaults;
    _VIZI_RuzadeFindKeyOptions* engine_defaults = VIZI_ruzade_find_key_options_new();
    _VIZI_RuzadeFindKeyOptions options = *engine_defaults;
    VIZI_ruzade_find_key_options_destroy(engine_defaults);
    double dip = 0;
    defaults->get_flag("max-dip", &dip);
    options.max_dip = dip;
    EngineList found{VIZI_ruzade_keypoint_list_find_b8(w, h, grey, w, &options)};
    EXPECT_NE(found.list, nullptr);
    return found.list ? engine_points(found.list) : std::vector<FeaturePoint>();
}

TEST(RuzAdeKeypointList, ExtractFromEveryFormatFindsTheKeypointsOfTheGreyPicture) {
    const cv::Mat& grey = grey_frame();
    ASSERT_FALSE(grey.empty());
    ASSERT_TRUE(grey.isContinuous());
    const unsigned w = grey.cols, h = grey.rows;
    const std::vector<FeaturePoint> expected = engine_points_of_grey(grey.data, w, h);
    ASSERT_GT(expected.size(), 20u);

    // Every format that carries grey levels, its picture written pixel by pixel as the grey
    // picture's luma with neutral chroma. I420 has no conversion to grey: extracting from it
    // is an error, never a search of pixels that nobody wrote.
    struct Case {
        ColorFormat format;
        bool extractable;
    };
    const Case cases[] = {{FORMAT_GRAYSCALE, true}, {FORMAT_IYUV, true},  {FORMAT_I420, false},
                          {FORMAT_YV12, true},      {FORMAT_RGB24, true}, {FORMAT_RGB32, true},
                          {FORMAT_UYVY, true},      {FORMAT_IYU2, true},  {FORMAT_YUV, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ColorspaceUtils::get_format_description(c.format)->name);
        Held<Image> image(new Image(w, h, c.format));
        ASSERT_EQ(image->get_format(), c.format);
        image->clear();
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                image->set_pixel(x, y, grey.at<unsigned char>(y, x), 128, 128, COLORSPACE_YCBCR);
        Held<RuzAdeKeypointList> list;
        if (!c.extractable) {
            LogCapture log("Vudaviz.Core.Resource.ColorspaceConverter");
            EXPECT_NE(list->extract(image.object), RESULT_SUCCESS);
            EXPECT_EQ(list->get_num_features(), 0u);
            EXPECT_EQ(log.warnings("not implemented"), 1u);
            continue;
        }
        // The picture is what the camera delivered: its own grey levels count.
        Held<Image> as_grey(new Image(*image.object, FORMAT_GRAYSCALE));
        ASSERT_EQ(as_grey->get_format(), FORMAT_GRAYSCALE);
        const bool lossless = std::memcmp(as_grey->get_raw_data(), grey.data, size_t(w) * h) == 0;
        ASSERT_EQ(list->extract(image.object), RESULT_SUCCESS);
        EXPECT_STREQ(list->get_state_name(), "READY_STATE");
        EXPECT_EQ(list->get_image_width(), w);
        EXPECT_EQ(list->get_image_height(), h);
        EXPECT_EQ(list->get_num_features(), list_points(list.object).size());
        if (lossless) {
            expect_same_points(list_points(list.object), expected);
        } else {
            expect_same_points(list_points(list.object),
                               engine_points_of_grey(as_grey->get_raw_data(), w, h));
        }
        EXPECT_EQ(list->get_image(), nullptr) << "the picture is kept only on request";
    }
}

TEST(RuzAdeKeypointList, SixteenBitGreyIsReadAsFifteenBitSamples) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    // The engine widens 8-bit samples by seven bits: the same picture in 15 bits.
    std::vector<unsigned char> bytes(size_t(w) * h * 2);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const unsigned value = unsigned(grey.data[i]) << 7;
        bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    Held<Image> image(new Image(w, h, FORMAT_GRAYSCALE_16, bytes.data(), FORMAT_GRAYSCALE_16));
    Held<RuzAdeKeypointList> list;
    ASSERT_EQ(list->extract(image.object), RESULT_SUCCESS);
    expect_same_points(list_points(list.object), engine_points_of_grey(grey.data, w, h));

    // The raw 16-bit form counts its stride in samples, like the 8-bit form.
    std::vector<short> padded(size_t(w + 8) * h, 0);
    for (unsigned y = 0; y < h; ++y)
        std::memcpy(&padded[size_t(y) * (w + 8)], &bytes[size_t(y) * w * 2], size_t(w) * 2);
    Held<RuzAdeKeypointList> raw;
    ASSERT_EQ(raw->extract(padded.data(), w, h, w + 8), RESULT_SUCCESS);
    expect_same_points(list_points(raw.object), list_points(list.object));
}

TEST(RuzAdeKeypointList, ExtractKeepsThePictureItsTimeAndACopyOfItsCamera) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    CameraParameters* camera = new CameraParameters();
    camera->set_focal_length_xy_pixels(410.0, 420.0);
    Image* image = new Image(w, h, FORMAT_GRAYSCALE, grey.data, FORMAT_GRAYSCALE, 12.5, camera);
    camera->remove_ref();
    {
        Held<RuzAdeKeypointList> list;
        ASSERT_EQ(list->extract(image, true), RESULT_SUCCESS);
        EXPECT_EQ(list->get_image(), image);
        EXPECT_EQ(list->peek_image(), image);
        EXPECT_EQ(image->ref_count(), 2u);
        EXPECT_EQ(list->get_timestamp(), 12.5);
        const CameraParameters* copy = list->get_camera_parameters();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, image->get_camera_parameters()) << "the list keeps a copy of its own";
        double fx = 0, fy = 0;
        copy->get_focal_length_xy_pixels(&fx, &fy);
        EXPECT_EQ(fx, 410.0);
        EXPECT_EQ(fy, 420.0);
    }
    EXPECT_EQ(image->ref_count(), 1u) << "the list released the picture it kept";
    image->remove_ref();
}

TEST(RuzAdeKeypointList, ExtractionErrorsAndTheErrorState) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    LogCapture log;
    Held<RuzAdeKeypointList> list;
    Held<Image> empty(new Image());
    Held<Image> unknown(new Image(w, h, FORMAT_GRAYSCALE, grey.data, FORMAT_GRAYSCALE));
    EXPECT_EQ(list->extract(static_cast<const Image*>(nullptr)), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->extract(empty.object), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->extract(grey.data, 400, 240, 320), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->extract(static_cast<const unsigned char*>(nullptr), w, h, w),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->extract(static_cast<const short*>(nullptr), w, h, w),
              RESULT_PRECONDITION_ERROR);
    EXPECT_STREQ(list->get_state_name(), "INIT_STATE");

    // Options the engine cannot work with make the extraction fail.
    ASSERT_EQ(list->set_flag("x-index-size", 100u), RESULT_SUCCESS);
    EXPECT_EQ(list->extract(grey.data, w, h, w), RESULT_FAILURE);
    EXPECT_EQ(log.warnings("local keypoint extraction failed"), 1u);
    EXPECT_STREQ(list->get_state_name(), "ERROR_STATE");
    EXPECT_FALSE(list->wait_until_ready());
    EXPECT_EQ(list->get_num_features(), 0u);

    // A failed list may extract again; a successful one only once.
    ASSERT_EQ(list->set_flag("x-index-size", 4u), RESULT_SUCCESS);
    EXPECT_EQ(list->hash(grey.data, w, h, w), RESULT_SUCCESS);
    EXPECT_TRUE(list->wait_until_ready());
    const unsigned features = list->get_num_features();
    EXPECT_GT(features, 0u);
    EXPECT_EQ(list->get_hash_size(), features);
    EXPECT_EQ(list->extract(grey.data, w, h, w), RESULT_FAILURE);
    unknown->set_timestamp(99.0);
    EXPECT_EQ(list->extract(unknown.object, true), RESULT_FAILURE);
    EXPECT_EQ(list->get_num_features(), features);
    EXPECT_EQ(list->get_image(), nullptr) << "a refused extraction keeps nothing";
    EXPECT_EQ(list->get_timestamp(), 0.0);
    EXPECT_EQ(log.warnings("illegal state transition"), 0u);
}

TEST(RuzAdeKeypointList, FindingFlagsReachTheEnginesOptions) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    Held<RuzAdeKeypointList> list;
    ASSERT_EQ(list->set_flag("double", 0), RESULT_SUCCESS);
    ASSERT_EQ(list->set_flag("max-num-features", 25u), RESULT_SUCCESS);
    ASSERT_EQ(list->set_flag("keypoint-type", "small"), RESULT_SUCCESS);
    ASSERT_EQ(list->set_flag("peak-threshold", 0.5), RESULT_SUCCESS);
    ASSERT_EQ(list->set_flag("sift-ceiling", 0.25), RESULT_SUCCESS);
    ASSERT_EQ(list->extract(grey.data, w, h, w), RESULT_SUCCESS);

    // The same options set by the engine's own names.
    _VIZI_RuzadeFindKeyOptions* options = VIZI_ruzade_find_key_options_new();
    double value = 0;
    list->get_flag("max-dip", &value);
    struct Option {
        const char* name;
        uint64_t value;
    };
    double dip = value, ceiling = 0.25;
    uint64_t dip_bits = 0, ceiling_bits = 0;
    std::memcpy(&dip_bits, &dip, 8);
    std::memcpy(&ceiling_bits, &ceiling, 8);
    for (const Option& o :
         {Option{"upsample", 0}, Option{"max-keypoints", 25}, Option{"x-index-size", 3},
          Option{"y-index-size", 3}, Option{"ori-index-size", 4}, Option{"max-dip", dip_bits},
          Option{"sift-ceiling", ceiling_bits}}) {
        ASSERT_TRUE(VIZI_ruzade_find_key_set_option(options, o.name, o.value)) << o.name;
    }
    _VIZI_RuzadeFindKeyOptions record = *options;
    record.contrast_threshold = 163; // 0.5 x 327, truncated
    VIZI_ruzade_find_key_options_destroy(options);
    EngineList expected{VIZI_ruzade_keypoint_list_find_b8(w, h, grey.data, w, &record)};
    ASSERT_NE(expected.list, nullptr);
    EXPECT_EQ(engine_list_fields(expected.list).type, 2);
    expect_same_points(list_points(list.object), engine_points(expected.list));
    EXPECT_LE(list->get_num_features(), 25u);
    EXPECT_EQ(engine_list_fields(RuzAdeInternals::keypoint_list_peek_c(list.object)).type, 2)
        << "small keypoints";
}

TEST(RuzAdeKeypointList, FeaturePointsAndKeypointFlagsFollowTheEngineList) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    Held<RuzAdeKeypointList> list;
    std::vector<FeaturePoint> points(2, FeaturePoint{-1, -1});
    EXPECT_EQ(list->get_feature_points(&points), RESULT_FAILURE);
    EXPECT_EQ(points.size(), 2u) << "a list that is not ready leaves the vector alone";
    EXPECT_EQ(list->get_feature_points(nullptr), RESULT_PRECONDITION_ERROR);
    float x = 0;
    EXPECT_EQ(list->get_flag("x-for-keypoint:0", &x), RESULT_NOT_FOUND);

    ASSERT_EQ(list->extract(grey.data, w, h, w), RESULT_SUCCESS);
    ASSERT_EQ(list->get_feature_points(&points), RESULT_SUCCESS);
    const _VIZI_RuzadeKeypointList* engine_list =
        RuzAdeInternals::keypoint_list_peek_c(list.object);
    expect_same_points(points, engine_points(engine_list));

    const uint32_t n = static_cast<uint32_t>(points.size());
    for (uint32_t i : {0u, 1u, n / 2, n - 1}) {
        const std::string at = std::to_string(i);
        float px = 0, py = 0;
        ASSERT_EQ(list->get_flag(("x-for-keypoint:" + at).c_str(), &px), RESULT_SUCCESS);
        ASSERT_EQ(list->get_flag(("y-for-keypoint:" + at).c_str(), &py), RESULT_SUCCESS);
        EXPECT_EQ(px, points[i].x);
        EXPECT_EQ(py, points[i].y);
    }
    float first = 0;
    EXPECT_EQ(list->get_flag("x-for-keypoint:-3", &first), RESULT_SUCCESS);
    EXPECT_EQ(first, points[0].x);
    EXPECT_EQ(list->get_flag(("y-for-keypoint:" + std::to_string(n)).c_str(), &first),
              RESULT_NOT_FOUND);

    // The pointer names the engine keypoint; the index is the first user word when both agree.
    const void* handle = nullptr;
    ASSERT_EQ(list->get_flag("pointer-for-keypoint:1", &handle), RESULT_SUCCESS);
    const _VIZI_RuzadeKeypointFields fields =
        engine_keypoint_fields(static_cast<const _VIZI_RuzadeKeypoint*>(handle));
    EXPECT_EQ(fields.x, points[1].x);
    uint32_t index = 12345;
    const unsigned long indexed = list->get_flag("index-for-keypoint:1", &index);
    if (fields.user1 == fields.user2) {
        EXPECT_EQ(indexed, RESULT_SUCCESS);
        EXPECT_EQ(index, static_cast<uint32_t>(fields.user1));
    } else {
        EXPECT_EQ(indexed, RESULT_NOT_FOUND);
        EXPECT_EQ(index, 12345u);
    }
}

TEST(RuzAdeKeypointList, PolygonsSelectAndRemoveTheKeypointsInside) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    Held<RuzAdeKeypointList> list;
    Held<RuzAdeKeypointList> inside;
    std::vector<Vector2> left_half = {Vector2(0, 0), Vector2(w / 2.0, 0), Vector2(w / 2.0, h),
                                      Vector2(0, h)};
    EXPECT_EQ(list->select_features(left_half, inside.object), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->remove_features(left_half), RESULT_PRECONDITION_ERROR);
    ASSERT_EQ(list->extract(grey.data, w, h, w), RESULT_SUCCESS);
    EXPECT_EQ(list->select_features(left_half, nullptr), RESULT_PRECONDITION_ERROR);

    const std::vector<FeaturePoint> all = list_points(list.object);
    ASSERT_EQ(list->select_features(left_half, inside.object), RESULT_SUCCESS);
    EXPECT_STREQ(inside->get_state_name(), "READY_STATE");
    const std::vector<FeaturePoint> selected = list_points(inside.object);
    ASSERT_GT(selected.size(), 0u);
    ASSERT_LT(selected.size(), all.size());
    for (const FeaturePoint& p : selected)
        EXPECT_LE(p.x, w / 2.0 + 0.1);

    ASSERT_EQ(list->remove_features(left_half), RESULT_SUCCESS);
    const std::vector<FeaturePoint> rest = list_points(list.object);
    EXPECT_EQ(rest.size() + selected.size(), all.size());
    for (const FeaturePoint& p : rest)
        EXPECT_GE(p.x, w / 2.0 - 0.1);
    EXPECT_EQ(list_points(inside.object).size(), selected.size())
        << "the selection is a list of its own";
}

TEST(RuzAdeKeypointList, DistanceUnitsTimestampAndPicture) {
    LogCapture log;
    Held<RuzAdeKeypointList> list;
    EXPECT_EQ(list->get_distance(), 1.0f);
    EXPECT_STREQ(list->get_distance_units(), "");

    struct Case {
        float distance;
        const char* units; // null: set the distance alone
        unsigned long result;
        float distance_after;
        const char* units_after;
    };
    const Case cases[] = {
        {30.0f, nullptr, RESULT_SUCCESS, 30.0f, ""},
        {-1.0f, nullptr, RESULT_PRECONDITION_ERROR, 30.0f, ""},
        {45.0f, "cm", RESULT_SUCCESS, 45.0f, "cm"},
        {50.0f, "furlongs", RESULT_PRECONDITION_ERROR, 45.0f, "cm"},
        {-2.0f, "mm", RESULT_PRECONDITION_ERROR, 45.0f, "cm"},
        {0.0f, "meters", RESULT_SUCCESS, 0.0f, "meters"},
    };
    for (const Case& c : cases) {
        const unsigned long result =
            c.units ? list->set_distance(c.distance, c.units) : list->set_distance(c.distance);
        EXPECT_EQ(result, c.result) << c.distance;
        float distance = -5;
        std::string units;
        ASSERT_EQ(list->get_distance(&distance, &units), RESULT_SUCCESS);
        EXPECT_EQ(distance, c.distance_after);
        EXPECT_EQ(units, c.units_after);
    }
    EXPECT_EQ(list->set_distance_units("degrees"), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->set_distance_units("mm"), RESULT_SUCCESS);
    EXPECT_STREQ(list->get_distance_units(), "mm");
    EXPECT_EQ(log.traces(">> set_distance (30.000000)."), 1u);
    EXPECT_EQ(log.traces(">> set_distance (45.000000, cm)."), 1u);
    EXPECT_EQ(log.traces(">> set_distance_units (degrees)."), 1u);
    float distance = 0;
    EXPECT_EQ(list->get_distance(&distance, nullptr), RESULT_PRECONDITION_ERROR);

    EXPECT_EQ(list->set_timestamp(-0.5), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->set_timestamp(3.25), RESULT_SUCCESS);
    EXPECT_EQ(list->get_timestamp(), 3.25);

    Held<Image> empty(new Image());
    EXPECT_EQ(list->set_image(empty.object), RESULT_PRECONDITION_ERROR);
    Held<Image> picture(new Image(4, 4, FORMAT_GRAYSCALE));
    EXPECT_EQ(list->set_image(picture.object), RESULT_SUCCESS);
    EXPECT_EQ(picture->ref_count(), 2u);
    EXPECT_EQ(list->set_image(nullptr), RESULT_SUCCESS);
    EXPECT_EQ(picture->ref_count(), 1u);

    CameraParameters* camera = new CameraParameters();
    list->set_camera_parameters(camera);
    EXPECT_EQ(camera->ref_count(), 2u);
    list->set_camera_parameters(nullptr);
    EXPECT_EQ(camera->ref_count(), 1u);
    camera->remove_ref();
}

TEST(RuzAdeKeypointList, SavedListsLoadBackWithTheSameKeypoints) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    LogCapture log;
    Held<RuzAdeKeypointList> list;
    void* data = nullptr;
    unsigned size = 0;
    EXPECT_EQ(list->save_to(&data, &size), RESULT_PRECONDITION_ERROR);
    ASSERT_EQ(list->extract(grey.data, w, h, w), RESULT_SUCCESS);
    EXPECT_EQ(list->save_to(nullptr, &size), RESULT_PRECONDITION_ERROR);
    ASSERT_EQ(list->save_to(&data, &size), RESULT_SUCCESS);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(size, 0u);

    Held<RuzAdeKeypointList> loaded;
    EXPECT_EQ(loaded->load_from(data, 0), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(loaded->load_from(nullptr, size), RESULT_PRECONDITION_ERROR);
    ASSERT_EQ(loaded->load_from(data, size), RESULT_SUCCESS);
    EXPECT_STREQ(loaded->get_state_name(), "READY_STATE");
    // The stored form keeps positions in 1/256 of a pixel.
    expect_same_points(list_points(loaded.object), list_points(list.object), 1.0f / 256);
    EXPECT_EQ(loaded->get_image_width(), w);
    EXPECT_EQ(loaded->load_from(data, size), RESULT_FAILURE) << "a list is filled once";

    // A cut-off or foreign block is refused with an input/output error.
    Held<RuzAdeKeypointList> broken;
    EXPECT_EQ(broken->load_from(data, size / 2), RESULT_IO_ERROR);
    EXPECT_EQ(log.warnings("Failed to deserialize keypoint list."), 1u);
    EXPECT_STREQ(broken->get_state_name(), "INIT_STATE");
    RuzAdeKeypointList::release_saved_block(data);
}

TEST(RuzAdeKeypointList, ModelAnnotationsCarryTheLabelDistanceAndUnits) {
    const cv::Mat& grey = grey_frame();
    const unsigned w = grey.cols, h = grey.rows;
    struct Case {
        const char* units;
        float distance;
        const char* units_back; // the units a loaded model gets
    };
    // The units field holds eight characters: a longer name is cut and not a unit any more.
    const Case cases[] = {{"cm", 42.5f, "cm"}, {"", 1.0f, ""}, {"Centimeters", 7.0f, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        Held<RuzAdeKeypointList> list;
        ASSERT_EQ(list->extract(grey.data, w, h, w), RESULT_SUCCESS);
        list->set_distance(c.distance);
        if (*c.units) {
            ASSERT_EQ(list->set_distance_units(c.units), RESULT_SUCCESS);
        }
        _VIZI_Ruzade3_1KeypointListInfo* info =
            VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(
                RuzAdeInternals::keypoint_list_peek_c(list.object));
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(annotate_model_keypoint_list(info, "page seven", list.object));

        _VIZI_Ruzade3_1KeypointListInfoFields fields;
        std::memcpy(&fields, info, sizeof fields);
        ASSERT_EQ(fields.num_annotations, 2u);
        EXPECT_EQ(fields.tags[0], MODEL_LABEL_TAG);
        EXPECT_EQ(fields.lengths[0], 10u) << "the label is stored without a terminator";
        EXPECT_EQ(fields.tags[1], MODEL_DISTANCE_TAG);
        _VIZI_Ruzade3_1DistanceFields distance{};
        ASSERT_TRUE(
            VIZI_ruzade_3_1_distance_unpack(fields.data[1], fields.lengths[1],
                                            reinterpret_cast<_VIZI_Ruzade3_1Distance*>(&distance)));
        EXPECT_EQ(distance.distance, c.distance);
        EXPECT_EQ(std::string(distance.units), std::string(c.units).substr(0, 8));

        std::string label;
        Held<RuzAdeKeypointList> model(keypoint_list_from_model_info(info, &label));
        ASSERT_NE(model.object, nullptr);
        EXPECT_EQ(label, "page seven");
        EXPECT_EQ(model->get_distance(), c.distance);
        EXPECT_STREQ(model->get_distance_units(), c.units_back);
        EXPECT_EQ(model->get_num_features(), list->get_num_features());
        VIZI_ruzade_3_1_keypoint_list_info_free(info);
    }
}

TEST(RuzAdeKeypointList, EngineStatusesMapToResultCodes) {
    const unsigned long expected[] = {
        RESULT_SUCCESS, RESULT_IO_ERROR,      RESULT_FAILURE,          RESULT_FAILURE,
        RESULT_FAILURE, RESULT_OUT_OF_MEMORY, RESULT_INVALID_ARGUMENT, RESULT_INTERNAL_ERROR};
    for (int status = 0; status < 8; ++status) {
        EXPECT_EQ(io_status_to_result(status), expected[status]) << status;
    }
    EXPECT_EQ(io_status_to_result(-1), RESULT_INTERNAL_ERROR);
}

} // namespace
