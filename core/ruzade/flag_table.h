#pragma once

#include <ruzade/ruzade.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Vudaviz {

// How a named tunable is passed, stored and read back.
enum class FlagType : uint8_t {
    FloatingDouble, // double in, double stored, double out
    FloatingFloat,  // double in, float stored, double out
    Count,          // unsigned in, u32 stored and out
    Switch,         // int in, its low byte stored in 32 bits, one byte (bool) out
    PeakThreshold,  // double strength in, strength x 327 stored as u32, strength out
};

struct FlagField {
    const char* name;
    FlagType type;
    size_t offset; // of the field in its record
};

// A table of names over one record; several names may lead to the same field.
struct FlagTable {
    const FlagField* fields;
    size_t count;

    // Stores the value that follows the first exactly matching name and traces it; false when
    // no name matches (nothing is read from args then, so the caller may go on with them).
    bool set(void* record, const char* name, va_list& args) const;
    // Writes the field of the first exactly matching name; false when none matches.
    bool get(const void* record, const char* name, void* value) const;
};

const FlagTable& keypoint_list_flag_table();
const FlagTable& query_flag_table();

// The front's default records, copied by each new list and query. They carry the values the
// library gives them when it is loaded (max dip 0.85, two neighbours).
_VIZI_RuzadeFindKeyOptions& front_find_options_defaults();
_VIZI_RuzadeDatabaseMatchOptions& front_match_options_defaults();

} // namespace Vudaviz
