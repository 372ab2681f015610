// Tunables of keypoint lists and queries, set and read by name.
#include "held.h"
#include "log_capture.h"

#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>

#include "engine_records.h"
#include "ruzade_keypoint_list_impl.h"
#include "ruzade_query_impl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace Vudaviz;

namespace {

enum class Kind { Double, Count, Switch };

// One flag: the names that reach its field, its kind, its default, a new value and where the
// value lands in the engine's record.
struct FlagCase {
    std::vector<const char*> names;
    Kind kind;
    double default_value;
    double new_value;
};

// Sets through the first name and reads through every name.
template <class Object> void check_flag(Object* object, const FlagCase& c, LogCapture& log) {
    SCOPED_TRACE(c.names.front());
    for (const char* name : c.names) {
        SCOPED_TRACE(name);
        switch (c.kind) {
        case Kind::Double: {
            double v = -1;
            ASSERT_EQ(object->get_flag(name, &v), RESULT_SUCCESS);
            EXPECT_DOUBLE_EQ(v, c.default_value);
            break;
        }
        case Kind::Count: {
            uint32_t v = 12345;
            ASSERT_EQ(object->get_flag(name, &v), RESULT_SUCCESS);
            EXPECT_EQ(v, static_cast<uint32_t>(c.default_value));
            break;
        }
        case Kind::Switch: {
            bool v = !c.default_value;
            ASSERT_EQ(object->get_flag(name, &v), RESULT_SUCCESS);
            EXPECT_EQ(v, c.default_value != 0);
            break;
        }
        }
    }
    for (const char* setter : c.names) {
        log.clear();
        switch (c.kind) {
        case Kind::Double:
            ASSERT_EQ(object->set_flag(setter, c.new_value), RESULT_SUCCESS);
            break;
        case Kind::Count:
            ASSERT_EQ(object->set_flag(setter, static_cast<unsigned>(c.new_value)), RESULT_SUCCESS);
            break;
        case Kind::Switch:
            // Only the low byte counts: 0x100 is off.
            ASSERT_EQ(object->set_flag(setter, static_cast<int>(c.new_value) | 0x300),
                      RESULT_SUCCESS);
            break;
        }
        EXPECT_EQ(log.traces(std::string("setting ") + setter + " to "), 1u);
        for (const char* name : c.names) {
            if (c.kind == Kind::Double) {
                double v = 0;
                ASSERT_EQ(object->get_flag(name, &v), RESULT_SUCCESS);
                EXPECT_DOUBLE_EQ(v, c.new_value) << setter << " -> " << name;
            } else if (c.kind == Kind::Count) {
                uint32_t v = 0;
                ASSERT_EQ(object->get_flag(name, &v), RESULT_SUCCESS);
                EXPECT_EQ(v, static_cast<uint32_t>(c.new_value)) << setter << " -> " << name;
            } else {
                bool v = !c.new_value;
                ASSERT_EQ(object->get_flag(name, &v), RESULT_SUCCESS);
                EXPECT_EQ(v, c.new_value != 0) << setter << " -> " << name;
            }
        }
    }
}

TEST(RuzAdeFlags, KeypointListFlagsHaveTheirAliasesTypesAndDefaults) {
    // Float fields read back widened; new values are ones a float holds exactly.
    const FlagCase cases[] = {
        {{"upsample", "use-upsampling-method", "double"}, Kind::Switch, 1, 0},
        {{"max-dip", "feature-quality"}, Kind::Double, 0.85, 0.5},
        {{"max-keypoints", "max-num-features"}, Kind::Count, 0, 250},
        {{"subsample"}, Kind::Switch, 0, 1},
        {{"x-index-size"}, Kind::Count, 4, 2},
        {{"y-index-size"}, Kind::Count, 4, 2},
        {{"ori-index-size"}, Kind::Count, 8, 6},
        {{"magnification-scale-b16"}, Kind::Count, 262144, 196608},
        {{"min-orientation-peak-ratio"}, Kind::Double, double(0.7f), 0.75},
        {{"ori-histogram-smoothing-passes"}, Kind::Count, 2, 4},
        {{"interpolate-orientation"}, Kind::Switch, 1, 0},
        {{"max-duplicate-keypoints"}, Kind::Count, 3, 1},
        {{"sift-ceiling"}, Kind::Double, double(0.2f), 0.25},
        {{"sift-int-to-float"}, Kind::Double, 512.0, 256.0},
    };
    for (const FlagCase& c : cases) {
        Held<RuzAdeKeypointList> list;
        LogCapture log;
        check_flag(list.object, c, log);
    }
}

TEST(RuzAdeFlags, QueryFlagsHaveTheirAliasesTypesAndDefaults) {
    const FlagCase cases[] = {
        {{"allow-multiple"}, Kind::Switch, 0, 1},
        {{"allow-model-repeats"}, Kind::Switch, 0, 1},
        {{"num-neighbors"}, Kind::Count, 2, 3},
        {{"min-keypoints", "min-keys"}, Kind::Count, 4, 10},
        {{"accept-probability", "accept-prob", "detection-threshold"},
         Kind::Double,
         double(0.95f),
         0.5},
        {{"max-dip", "feature-quality"}, Kind::Double, 0.95, 0.3},
        {{"max-check"}, Kind::Count, 200, 50},
        {{"max-dist-ratio"}, Kind::Double, double(0.9f), 0.75},
        {{"max-dist-ratio-for-extending", "max-dist-ratio-ext"},
         Kind::Double,
         double(0.95f),
         0.875},
        {{"insert-additional-keypoints"}, Kind::Switch, 0, 1},
        {{"min-condition-number"}, Kind::Double, double(0.1f), 0.25},
        {{"min-residual-robust-sigma"}, Kind::Double, 40.0, 20.0},
        {{"max-residual-robust-sigma"}, Kind::Double, 40.0, 80.0},
        {{"robust-outlier-multiplier-thresh"}, Kind::Double, 40.0, 10.0},
        {{"use-forced-residual-level"}, Kind::Switch, 0, 1},
        {{"forced-residual-level"}, Kind::Double, 1.0, 2.5},
        {{"use-single-model-databases"}, Kind::Switch, 0, 1},
        {{"use-nonlinear-affine-estimation"}, Kind::Switch, 0, 1},
        {{"nonlinearity-scale"}, Kind::Double, 1.0, 0.5},
    };
    for (const FlagCase& c : cases) {
        Held<RuzAdeQuery> query;
        LogCapture log;
        check_flag(query.object, c, log);
    }
}

TEST(RuzAdeFlags, FeatureTypeSetsTheThreeIndexSizes) {
    struct Case {
        const char* name;
        const char* type;
        unsigned long result;
        uint32_t sizes[3];
    };
    const Case cases[] = {
        {"feature-type", "small", RESULT_SUCCESS, {3, 3, 4}},
        {"keypoint-type", "small", RESULT_SUCCESS, {3, 3, 4}},
        {"feature-type", "default", RESULT_SUCCESS, {4, 4, 8}},
        {"feature-type", "tiny", RESULT_INVALID_ARGUMENT, {4, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type);
        Held<RuzAdeKeypointList> list;
        LogCapture log;
        EXPECT_EQ(list->set_flag(c.name, c.type), c.result);
        const char* names[] = {"x-index-size", "y-index-size", "ori-index-size"};
        for (int i = 0; i < 3; ++i) {
            uint32_t size = 0;
            list->get_flag(names[i], &size);
            EXPECT_EQ(size, c.sizes[i]);
        }
        EXPECT_EQ(log.warnings("Unknown feature type specified (tiny)"),
                  c.result == RESULT_SUCCESS ? 0u : 1u);
        EXPECT_EQ(log.traces(""), 0u);
    }
}

TEST(RuzAdeFlags, FeatureStrengthIsStoredAsAPeakThresholdOf327PerUnit) {
    struct Case {
        double strength;
        double read_back;
    };
    // Truncated toward zero; a strength the field cannot hold is held at its bound.
    const Case cases[] = {{1.0, 1.0},  {1.5, 490.0 / 327.0},
                          {2.0, 2.0},  {0.001, 0.0},
                          {-1.0, 0.0}, {1e30, std::numeric_limits<uint32_t>::max() / 327.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        Held<RuzAdeKeypointList> list;
        LogCapture log;
        double v = 0;
        ASSERT_EQ(list->get_flag("peak-threshold", &v), RESULT_SUCCESS);
        EXPECT_DOUBLE_EQ(v, 1.0);
        ASSERT_EQ(list->set_flag("feature-strength", c.strength), RESULT_SUCCESS);
        for (const char* name : {"feature-strength", "peak-threshold"}) {
            ASSERT_EQ(list->get_flag(name, &v), RESULT_SUCCESS);
            EXPECT_DOUBLE_EQ(v, c.read_back);
        }
        EXPECT_EQ(log.size(), 0u) << "the strength is set without a trace";
    }
}

TEST(RuzAdeFlags, UnknownNamesAnswerPerClass) {
    Held<RuzAdeKeypointList> list;
    Held<RuzAdeQuery> query;
    LogCapture log;
    EXPECT_EQ(list->set_flag("coprocessor-driver", "driver", "name"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(log.warnings("RuzAdeKeypointList::set_flag: flag 'coprocessor-driver' is unknown"),
              1u);
    EXPECT_EQ(query->set_flag("coprocessor-driver", "driver", "name"), RESULT_NOT_FOUND);
    EXPECT_EQ(log.warnings("RuzAdeQuery::set_flag: flag 'coprocessor-driver' is unknown"), 1u);

    // Set-only names, names of the other class and near misses are not readable.
    double value = 0;
    for (const char* name : {"feature-type", "vizi-objrec-keypoint-list", "dump-mem-usage",
                             "num-neighbors", "Upsample", "upsample "}) {
        EXPECT_EQ(list->get_flag(name, &value), RESULT_INVALID_ARGUMENT) << name;
        EXPECT_EQ(log.warnings(std::string("RuzAdeKeypointList::get_flag: flag '") + name +
                               "' is unknown"),
                  1u);
    }
    for (const char* name : {"use-extended-matching", "upsample", "min-keys "}) {
        EXPECT_EQ(query->get_flag(name, &value), RESULT_INVALID_ARGUMENT) << name;
        EXPECT_EQ(
            log.warnings(std::string("RuzAdeQuery::get_flag: flag '") + name + "' is unknown"), 1u);
    }
    EXPECT_EQ(list->set_flag(nullptr, 1), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->get_flag(nullptr, &value), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(query->set_flag(nullptr, 1), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(query->get_flag(nullptr, &value), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(list->set_flag("dump-mem-usage"), RESULT_SUCCESS);
}

TEST(RuzAdeFlags, QueryFieldsPoseAndExtendedMatching) {
    struct Case {
        int value;
        bool stored;
        const char* trace;
    };
    const Case cases[] = {{7, true, "Setting 'use-posit-coplanar' to 'true'"},
                          {0, false, "Setting 'use-posit-coplanar' to 'false'"},
                          {256, true, "Setting 'use-posit-coplanar' to 'true'"}};
    for (const Case& c : cases) {
        Held<RuzAdeQuery> query;
        LogCapture log;
        bool stored = !c.stored;
        EXPECT_EQ(query->set_flag("use-posit-coplanar", c.value), RESULT_SUCCESS);
        EXPECT_EQ(query->get_flag("use-posit-coplanar", &stored), RESULT_SUCCESS);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(log.traces(c.trace), 1u);
    }
    Held<RuzAdeQuery> query;
    LogCapture log;
    EXPECT_EQ(query->set_flag("use-extended-matching", 1), RESULT_SUCCESS);
    EXPECT_EQ(log.size(), 0u);
}

TEST(RuzAdeFlags, TheKeypointListHandleFlagInstallsAListAndRefusesNull) {
    Held<RuzAdeKeypointList> list;
    EXPECT_EQ(list->set_flag("vizi-objrec-keypoint-list", static_cast<void*>(nullptr)),
              RESULT_INVALID_ARGUMENT);
    EXPECT_STREQ(list->get_state_name(), "INIT_STATE");
    _VIZI_RuzadeKeypointList* engine_list = VIZI_ruzade_keypoint_list_new(100, 80, 2);
    ASSERT_NE(engine_list, nullptr);
    EXPECT_EQ(list->set_flag("vizi-objrec-keypoint-list", engine_list), RESULT_SUCCESS);
    EXPECT_STREQ(list->get_state_name(), "READY_STATE");
    EXPECT_EQ(list->get_image_height(), 80u);
    uint32_t size = 0;
    list->get_flag("ori-index-size", &size);
    EXPECT_EQ(size, 4u);
    VIZI_ruzade_keypoint_list_unref(engine_list);
}

TEST(RuzAdeFlags, NewObjectsCopyTheDefaultsAndKeepTheirOwnChanges) {
    Held<RuzAdeQuery> first;
    first->set_flag("max-check", 7u);
    Held<RuzAdeQuery> second;
    uint32_t max_check = 0;
    second->get_flag("max-check", &max_check);
    EXPECT_EQ(max_check, 200u);
    Held<RuzAdeKeypointList> list;
    list->set_flag("max-dip", 0.25);
    Held<RuzAdeKeypointList> other;
    double dip = 0;
    other->get_flag("feature-quality", &dip);
    EXPECT_DOUBLE_EQ(dip, 0.85);
}

} // namespace
