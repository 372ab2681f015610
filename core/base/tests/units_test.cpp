#include <crvbase/units.h>

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Vudaviz;
using config_test::ScopedLog;

namespace {

const char* const CATEGORY = "Vudaviz.Core.Base.Units";

// Each test leaves the defaults as the library loads them.
class UnitsTest : public ::testing::Test {
protected:
    void TearDown() override {
        Units::set_default_units(UNIT_TYPE_DISTANCE, "cm");
        Units::set_default_units(UNIT_TYPE_ANGLE, "rad");
        Units::set_default_units(UNIT_TYPE_TIME, "sec");
    }
};

} // namespace

TEST_F(UnitsTest, ConvertsBetweenNamedUnitsThroughTheBaseUnit) {
    struct Case {
        UnitType type;
        const char* from;
        double value;
        const char* to;
        double expected;
    } cases[] = {
        {UNIT_TYPE_DISTANCE, "inches", 1.0, "mm", 25.4},
        {UNIT_TYPE_DISTANCE, "feet", 1.0, "in", 12.0},
        {UNIT_TYPE_DISTANCE, "fists", 1.0, "cm", 32.0},
        {UNIT_TYPE_DISTANCE, "m", 2.5, "Centimeters", 250.0},
        {UNIT_TYPE_ANGLE, "degrees", 90.0, "rad", M_PI / 2},
        {UNIT_TYPE_TIME, "hours", 1.5, "min", 90.0},
        {UNIT_TYPE_TIME, "ms", 250.0, "s", 0.25},
    };
    for (const Case& c : cases) {
        double out = -1;
        ASSERT_EQ(Units::convert_units(c.type, c.from, c.value, c.to, &out), RESULT_SUCCESS)
            << c.from << " -> " << c.to;
        EXPECT_NEAR(out, c.expected, 1e-12) << c.from << " -> " << c.to;
    }
}

TEST_F(UnitsTest, DefaultsStartAtCentimetreRadianSecondAndCanBeChanged) {
    std::string name;
    const char* initial[] = {"cm", "rad", "sec"};
    for (int kind = 0; kind < 3; ++kind) {
        ASSERT_EQ(Units::get_default_units(UnitType(kind), &name), RESULT_SUCCESS);
        EXPECT_EQ(name, initial[kind]);
    }
    double out = 0;
    ASSERT_EQ(Units::convert_to_default_units(UNIT_TYPE_ANGLE, "degrees", 180.0, &out),
              RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(out, M_PI);

    ASSERT_EQ(Units::set_default_units(UNIT_TYPE_DISTANCE, "m"), RESULT_SUCCESS);
    ASSERT_EQ(Units::convert_to_default_units(UNIT_TYPE_DISTANCE, "cm", 250.0, &out),
              RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(out, 2.5);
    ASSERT_EQ(Units::convert_to_specified_units(UNIT_TYPE_DISTANCE, "mm", 2.5, &out),
              RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(out, 2500.0);
    ASSERT_EQ(Units::get_default_units(UNIT_TYPE_DISTANCE, &name), RESULT_SUCCESS);
    EXPECT_EQ(name, "m");

    EXPECT_EQ(Units::set_default_units(UNIT_TYPE_TIME, "meters"), RESULT_NOT_FOUND);
    ASSERT_EQ(Units::get_default_units(UNIT_TYPE_TIME, &name), RESULT_SUCCESS);
    EXPECT_EQ(name, "sec");
    EXPECT_EQ(Units::get_default_units(UNIT_TYPE_TIME, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(UnitsTest, NamesAreCaseSensitiveAndBelongToOneKind) {
    struct Case {
        int kind;
        const char* name;
        bool valid;
    } cases[] = {
        {0, "Centimeter", true}, {0, "millimeter", true}, {0, "Millimeter", false},
        {0, "deg", false},       {1, "deg", true},        {2, "hr", true},
        {2, "", false},          {3, "cm", false},        {-1, "cm", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Units::are_valid_units(UnitType(c.kind), c.name), c.valid)
            << c.kind << " " << c.name;
}

TEST_F(UnitsTest, UnknownUnitsAndKindsAreRejectedWithAWarningAndNoOutput) {
    ScopedLog log(CATEGORY);
    double out = 7.0;
    std::string name = "kept";
    EXPECT_EQ(Units::convert_units(UNIT_TYPE_DISTANCE, "cm", 1.0, "yards", &out),
              RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(log->has("Failed to acquire output units 'yards' for unit conversion"));
    EXPECT_EQ(Units::convert_units(UNIT_TYPE_DISTANCE, "parsec", 1.0, "cm", &out),
              RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(log->has("Failed to acquire output units 'parsec' for unit conversion"));
    EXPECT_EQ(Units::convert_to_default_units(UNIT_TYPE_ANGLE, "cm", 1.0, &out),
              RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(log->has("convert_to_default_units: Failure acquiring src units"));
    EXPECT_EQ(Units::convert_to_specified_units(UNIT_TYPE_TIME, "fortnight", 1.0, &out),
              RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(log->has("Failed to acquire output units 'fortnight' for unit conversion"));
    EXPECT_EQ(out, 7.0);

    const UnitType kind3 = UnitType(3);
    EXPECT_EQ(Units::get_default_units(kind3, &name), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Units::set_default_units(kind3, "cm"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Units::convert_to_default_units(kind3, "cm", 1.0, &out), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Units::convert_to_specified_units(kind3, "cm", 1.0, &out), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Units::convert_units(kind3, "cm", 1.0, "cm", &out), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(out, 7.0);
    EXPECT_EQ(name, "kept");
}
