#pragma once

#include <crvbase/logging.h>
#include <crvbase/result_code.h>

#include <string>

namespace Vudaviz {

enum UnitType : int {
    UNIT_TYPE_DISTANCE = 0,
    UNIT_TYPE_ANGLE = 1,
    UNIT_TYPE_TIME = 2,
};

// Conversions of distances, angles and times between named units, through the base unit of
// each kind (centimetre, radian, second), and one process-wide default unit per kind.
class CRVBASE_API Units {
public:
    using UnitType = ::Vudaviz::UnitType;

    static unsigned long get_default_units(UnitType type, std::string* out);
    // The defaults are not locked: set them at start-up, before other threads convert.
    static unsigned long set_default_units(UnitType type, const std::string& name);
    static bool are_valid_units(UnitType type, const std::string& name);
    static unsigned long convert_to_default_units(UnitType type, const std::string& source_units,
                                                  double value, double* out);
    static unsigned long convert_to_specified_units(UnitType type, const std::string& output_units,
                                                    double value, double* out);
    static unsigned long convert_units(UnitType type, const std::string& source_units, double value,
                                       const std::string& output_units, double* out);

    VIZI_LOG_DECLARE(Units)
};

} // namespace Vudaviz
