#pragma once

#include <crvbase/result_code.h>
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

// Warns of a name that `object`'s `method` does not know and returns `result`.
unsigned long unknown_flag(const char* object, const char* method, const char* name,
                           unsigned long result);

// What every set_flag shares: an object without its state is out of memory, a null name breaks
// a precondition, and a name that `own(result)` does not take (it returns false) is unknown.
template <class Own>
unsigned long set_flag_frame(const char* object, bool has_state, const char* name,
                             unsigned long unknown_result, Own&& own) {
    if (!has_state)
        return RESULT_OUT_OF_MEMORY;
    if (name == nullptr)
        return RESULT_PRECONDITION_ERROR;
    unsigned long result = RESULT_SUCCESS;
    if (!own(result))
        result = unknown_flag(object, "set_flag", name, unknown_result);
    return result;
}

// What every get_flag checks first (the name before the state); RESULT_SUCCESS when both hold.
inline unsigned long get_flag_precondition(bool has_state, const char* name) {
    if (name == nullptr)
        return RESULT_PRECONDITION_ERROR;
    if (!has_state)
        return RESULT_OUT_OF_MEMORY;
    return RESULT_SUCCESS;
}

const FlagTable& keypoint_list_flag_table();
const FlagTable& query_flag_table();

// The front's default records, copied by each new list and query. They carry the values the
// library gives them when it is loaded (max dip 0.85, two neighbours).
_VIZI_RuzadeFindKeyOptions& front_find_options_defaults();
_VIZI_RuzadeDatabaseMatchOptions& front_match_options_defaults();

} // namespace Vudaviz
