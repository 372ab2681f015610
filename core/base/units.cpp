#include <crvbase/units.h>

#include <atomic>
#include <map>

namespace Vudaviz {

VIZI_LOG_DEFINE(Units, "Vudaviz.Core.Base.Units")

namespace {

constexpr unsigned KIND_COUNT = 3;

using UnitTable = std::map<std::string, double>;
using UnitEntry = UnitTable::value_type;

struct UnitTables {
    UnitTable table[KIND_COUNT];
    std::atomic<const UnitEntry*> default_unit[KIND_COUNT];

    UnitTables() {
        auto add = [this](unsigned kind, std::initializer_list<const char*> names, double factor) {
            for (const char* name : names)
                table[kind].emplace(name, factor);
        };
        add(UNIT_TYPE_DISTANCE, {"mm", "millimeter", "millimeters"}, 0.1);
        add(UNIT_TYPE_DISTANCE, {"cm", "centimeter", "centimeters", "Centimeter", "Centimeters"},
            1.0);
        add(UNIT_TYPE_DISTANCE, {"m", "meter", "meters"}, 100.0);
        add(UNIT_TYPE_DISTANCE, {"in", "inch", "inches", "Inch", "Inches"}, 2.54);
        add(UNIT_TYPE_DISTANCE, {"ft", "Foot", "Feet", "foot", "feet"}, 30.48);
        add(UNIT_TYPE_DISTANCE, {"fists"}, 32.0);
        add(UNIT_TYPE_ANGLE, {"rad", "radian", "radians"}, 1.0);
        add(UNIT_TYPE_ANGLE, {"deg", "degree", "degrees"}, 0.017453292519943295);
        add(UNIT_TYPE_TIME, {"ms", "millisecond", "milliseconds"}, 0.001);
        add(UNIT_TYPE_TIME, {"s", "sec", "second", "seconds"}, 1.0);
        add(UNIT_TYPE_TIME, {"min", "minute", "minutes"}, 60.0);
        add(UNIT_TYPE_TIME, {"h", "hr", "hour", "hours"}, 3600.0);
        default_unit[UNIT_TYPE_DISTANCE] = &*table[UNIT_TYPE_DISTANCE].find("cm");
        default_unit[UNIT_TYPE_ANGLE] = &*table[UNIT_TYPE_ANGLE].find("rad");
        default_unit[UNIT_TYPE_TIME] = &*table[UNIT_TYPE_TIME].find("sec");
    }
};

// Built when the library loads; read-only afterwards except for the defaults.
UnitTables& tables() {
    static UnitTables instance;
    return instance;
}
[[maybe_unused]] const UnitTables& built_at_load = tables();

bool valid_kind(UnitType type) {
    return unsigned(type) < KIND_COUNT;
}

unsigned long look_up(UnitType type, const std::string& name, const UnitEntry** out) {
    if (!valid_kind(type))
        return RESULT_INVALID_ARGUMENT;
    const UnitTable& table = tables().table[type];
    auto it = table.find(name);
    if (it == table.end())
        return RESULT_NOT_FOUND;
    *out = &*it;
    return RESULT_SUCCESS;
}

const UnitEntry* default_of(UnitType type) {
    return valid_kind(type) ? tables().default_unit[type].load() : nullptr;
}

} // namespace

unsigned long Units::get_default_units(UnitType type, std::string* out) {
    if (!out || !valid_kind(type))
        return RESULT_INVALID_ARGUMENT;
    const UnitEntry* entry = default_of(type);
    if (!entry)
        return RESULT_FAILURE;
    *out = entry->first;
    return RESULT_SUCCESS;
}

unsigned long Units::set_default_units(UnitType type, const std::string& name) {
    const UnitEntry* entry = nullptr;
    const unsigned long result = look_up(type, name, &entry);
    if (result != RESULT_SUCCESS)
        return result;
    tables().default_unit[type] = entry;
    return RESULT_SUCCESS;
}

bool Units::are_valid_units(UnitType type, const std::string& name) {
    const UnitEntry* entry = nullptr;
    return look_up(type, name, &entry) == RESULT_SUCCESS;
}

unsigned long Units::convert_to_default_units(UnitType type, const std::string& source_units,
                                              double value, double* out) {
    const UnitEntry* source = nullptr;
    if (look_up(type, source_units, &source) != RESULT_SUCCESS) {
        VIZI_LOG(Units).warn("convert_to_default_units: Failure acquiring src units");
        return RESULT_INVALID_ARGUMENT;
    }
    const UnitEntry* target = default_of(type);
    if (!target) {
        VIZI_LOG(Units).warn("convert_to_default_units: Failure acquiring default units");
        return RESULT_FAILURE;
    }
    if (!out)
        return RESULT_INVALID_ARGUMENT;
    *out = value * source->second / target->second;
    return RESULT_SUCCESS;
}

unsigned long Units::convert_to_specified_units(UnitType type, const std::string& output_units,
                                                double value, double* out) {
    const UnitEntry* target = nullptr;
    if (look_up(type, output_units, &target) != RESULT_SUCCESS) {
        VIZI_LOG(Units).warn("Failed to acquire output units '%s' for unit conversion",
                             output_units.c_str());
        return RESULT_INVALID_ARGUMENT;
    }
    const UnitEntry* source = default_of(type);
    if (!source) {
        VIZI_LOG(Units).warn("Failed to acquire default units for unit conversion");
        return RESULT_FAILURE;
    }
    if (!out)
        return RESULT_INVALID_ARGUMENT;
    *out = value * source->second / target->second;
    return RESULT_SUCCESS;
}

unsigned long Units::convert_units(UnitType type, const std::string& source_units, double value,
                                   const std::string& output_units, double* out) {
    const UnitEntry* source = nullptr;
    const UnitEntry* target = nullptr;
    const std::string* missing = nullptr;
    if (look_up(type, source_units, &source) != RESULT_SUCCESS)
        missing = &source_units;
    else if (look_up(type, output_units, &target) != RESULT_SUCCESS)
        missing = &output_units;
    if (missing) {
        VIZI_LOG(Units).warn("Failed to acquire output units '%s' for unit conversion",
                             missing->c_str());
        return RESULT_INVALID_ARGUMENT;
    }
    if (!out)
        return RESULT_INVALID_ARGUMENT;
    *out = value * source->second / target->second;
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
