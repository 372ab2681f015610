#include "flag_table.h"

#include "ruzade_log.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace Vudaviz {

namespace {

constexpr double kPeakThresholdPerStrength = 327.0;

// Truncates toward zero into the field's range; a value the field cannot hold (negative,
// too large or not a number) becomes the nearest bound (0 for NaN).
uint32_t peak_threshold_of(double strength) {
    const double scaled = std::trunc(strength * kPeakThresholdPerStrength);
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(scaled);
}

template <class T> T read_field(const void* record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

template <class T> void write_field(void* record, size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

} // namespace

bool FlagTable::set(void* record, const char* name, va_list& args) const {
    for (size_t i = 0; i < count; ++i) {
        const FlagField& f = fields[i];
        if (std::strcmp(f.name, name) != 0)
            continue;
        LoggingCategoryPostfixed trace(&ruzade_log());
        switch (f.type) {
        case FlagType::FloatingDouble: {
            const double value = va_arg(args, double);
            write_field(record, f.offset, value);
            trace.trace("setting %s to %.7f", name, value);
            break;
        }
        case FlagType::FloatingFloat: {
            const float value = static_cast<float>(va_arg(args, double));
            write_field(record, f.offset, value);
            trace.trace("setting %s to %.7f", name, static_cast<double>(value));
            break;
        }
        case FlagType::Count: {
            const uint32_t value = va_arg(args, unsigned int);
            write_field(record, f.offset, value);
            trace.trace("setting %s to %u", name, value);
            break;
        }
        case FlagType::Switch: {
            const int32_t value = va_arg(args, int) & 0xFF;
            write_field(record, f.offset, value);
            trace.trace("setting %s to %c", name, value);
            break;
        }
        case FlagType::PeakThreshold:
            write_field(record, f.offset, peak_threshold_of(va_arg(args, double)));
            break;
        }
        return true;
    }
    return false;
}

bool FlagTable::get(const void* record, const char* name, void* value) const {
    for (size_t i = 0; i < count; ++i) {
        const FlagField& f = fields[i];
        if (std::strcmp(f.name, name) != 0)
            continue;
        switch (f.type) {
        case FlagType::FloatingDouble:
            *static_cast<double*>(value) = read_field<double>(record, f.offset);
            break;
        case FlagType::FloatingFloat:
            *static_cast<double*>(value) = read_field<float>(record, f.offset);
            break;
        case FlagType::Count:
            *static_cast<uint32_t*>(value) = read_field<uint32_t>(record, f.offset);
            break;
        case FlagType::Switch:
            *static_cast<bool*>(value) = (read_field<int32_t>(record, f.offset) & 0xFF) != 0;
            break;
        case FlagType::PeakThreshold:
            *static_cast<double*>(value) =
                read_field<uint32_t>(record, f.offset) / kPeakThresholdPerStrength;
            break;
        }
        return true;
    }
    return false;
}

unsigned long unknown_flag(const char* object, const char* method, const char* name,
                           unsigned long result) {
    ruzade_log().warn("%s::%s: flag '%s' is unknown", object, method, name);
    return result;
}

#define FIND_FIELD(name, type, member)                                                             \
    { name, FlagType::type, offsetof(_VIZI_RuzadeFindKeyOptions, member) }
#define MATCH_FIELD(name, type, member)                                                            \
    { name, FlagType::type, offsetof(_VIZI_RuzadeDatabaseMatchOptions, member) }

const FlagTable& keypoint_list_flag_table() {
    static const FlagField fields[] = {
        FIND_FIELD("upsample", Switch, upsample),
        FIND_FIELD("use-upsampling-method", Switch, upsample),
        FIND_FIELD("double", Switch, upsample),
        FIND_FIELD("max-dip", FloatingDouble, max_dip),
        FIND_FIELD("feature-quality", FloatingDouble, max_dip),
        FIND_FIELD("max-keypoints", Count, max_keypoints),
        FIND_FIELD("max-num-features", Count, max_keypoints),
        FIND_FIELD("feature-strength", PeakThreshold, contrast_threshold),
        FIND_FIELD("peak-threshold", PeakThreshold, contrast_threshold),
        FIND_FIELD("subsample", Switch, subsample),
        FIND_FIELD("x-index-size", Count, x_index_size),
        FIND_FIELD("y-index-size", Count, y_index_size),
        FIND_FIELD("ori-index-size", Count, ori_index_size),
        FIND_FIELD("magnification-scale-b16", Count, magnification_scale_b16),
        FIND_FIELD("min-orientation-peak-ratio", FloatingFloat, min_orientation_peak_ratio),
        FIND_FIELD("ori-histogram-smoothing-passes", Count, ori_histogram_smoothing_passes),
        FIND_FIELD("interpolate-orientation", Switch, interpolate_orientation),
        FIND_FIELD("max-duplicate-keypoints", Count, max_duplicate_keypoints),
        FIND_FIELD("sift-ceiling", FloatingFloat, sift_ceiling),
        FIND_FIELD("sift-int-to-float", FloatingFloat, sift_int_to_float),
    };
    static const FlagTable table{fields, std::size(fields)};
    return table;
}

const FlagTable& query_flag_table() {
    static const FlagField fields[] = {
        MATCH_FIELD("allow-multiple", Switch, allow_multiple),
        MATCH_FIELD("allow-model-repeats", Switch, allow_model_repeats),
        MATCH_FIELD("num-neighbors", Count, num_neighbors),
        MATCH_FIELD("min-keypoints", Count, min_keys),
        MATCH_FIELD("min-keys", Count, min_keys),
        MATCH_FIELD("accept-probability", FloatingFloat, accept_probability),
        MATCH_FIELD("accept-prob", FloatingFloat, accept_probability),
        MATCH_FIELD("detection-threshold", FloatingFloat, accept_probability),
        MATCH_FIELD("max-dip", FloatingDouble, max_dip),
        MATCH_FIELD("feature-quality", FloatingDouble, max_dip),
        MATCH_FIELD("max-check", Count, max_check),
        MATCH_FIELD("max-dist-ratio", FloatingFloat, max_dist_ratio),
        MATCH_FIELD("max-dist-ratio-for-extending", FloatingFloat, max_dist_ratio_for_extending),
        MATCH_FIELD("max-dist-ratio-ext", FloatingFloat, max_dist_ratio_for_extending),
        MATCH_FIELD("insert-additional-keypoints", Switch, insert_additional_keypoints),
        MATCH_FIELD("min-condition-number", FloatingFloat, min_condition_number),
        MATCH_FIELD("min-residual-robust-sigma", FloatingFloat, min_residual_robust_sigma),
        MATCH_FIELD("max-residual-robust-sigma", FloatingFloat, max_residual_robust_sigma),
        MATCH_FIELD("robust-outlier-multiplier-thresh", FloatingFloat,
                    robust_outlier_multiplier_thresh),
        MATCH_FIELD("use-forced-residual-level", Switch, use_forced_residual_level),
        MATCH_FIELD("forced-residual-level", FloatingFloat, forced_residual_level),
        MATCH_FIELD("use-single-model-databases", Switch, use_single_model_databases),
        MATCH_FIELD("use-nonlinear-affine-estimation", Switch, use_nonlinear_affine_estimation),
        MATCH_FIELD("nonlinearity-scale", FloatingFloat, nonlinearity_scale),
    };
    static const FlagTable table{fields, std::size(fields)};
    return table;
}

#undef FIND_FIELD
#undef MATCH_FIELD

namespace {

template <class Record> struct EngineRecordDeleter {
    void (*destroy)(Record*);
    void operator()(Record* r) const { destroy(r); }
};

_VIZI_RuzadeFindKeyOptions make_find_defaults() {
    std::unique_ptr<_VIZI_RuzadeFindKeyOptions, EngineRecordDeleter<_VIZI_RuzadeFindKeyOptions>>
        engine(VIZI_ruzade_find_key_options_new(), {VIZI_ruzade_find_key_options_destroy});
    _VIZI_RuzadeFindKeyOptions record{};
    if (engine)
        record = *engine;
    record.max_dip = 0.85;
    return record;
}

_VIZI_RuzadeDatabaseMatchOptions make_match_defaults() {
    std::unique_ptr<_VIZI_RuzadeDatabaseMatchOptions,
                    EngineRecordDeleter<_VIZI_RuzadeDatabaseMatchOptions>>
        engine(VIZI_ruzade_database_match_options_new(),
               {VIZI_ruzade_database_match_options_destroy});
    _VIZI_RuzadeDatabaseMatchOptions record{};
    if (engine)
        record = *engine;
    record.num_neighbors = 2;
    return record;
}

} // namespace

_VIZI_RuzadeFindKeyOptions& front_find_options_defaults() {
    static _VIZI_RuzadeFindKeyOptions record = make_find_defaults();
    return record;
}

_VIZI_RuzadeDatabaseMatchOptions& front_match_options_defaults() {
    static _VIZI_RuzadeDatabaseMatchOptions record = make_match_defaults();
    return record;
}

// The defaults take their load-time values when the library is loaded, not at first use.
namespace {
[[maybe_unused]] const bool defaults_made =
    (front_find_options_defaults(), front_match_options_defaults(), true);
} // namespace

} // namespace Vudaviz
