// Option records: defaults, and reading and writing fields by name through a 64-bit slot.
// Values the engine cannot work with are refused here rather than overrunning a buffer later.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine_internal.h"

const _VIZI_RuzadeFindKeyOptions kFindKeyOptionDefaults = {1,
                                                           1.0,
                                                           0,
                                                           327,
                                                           0,
                                                           1,
                                                           4,
                                                           4,
                                                           8,
                                                           262144,
                                                           0.7f,
                                                           2,
                                                           1,
                                                           3,
                                                           0.2f,
                                                           512.0f,
                                                           {1966, 6881, 14549, 18743},
                                                           {1966, 6881, 14549, 18743},
                                                           {1966, 6881, 14549, 18743},
                                                           {1966, 6881, 14549, 18743}};

const _VIZI_RuzadeDatabaseNewOptions kDatabaseNewOptionDefaults = {0, 1, 128};

const _VIZI_RuzadeDatabaseAddOptions kDatabaseAddOptionDefaults = {0, 1, 0.95f, 0.3f, 400, 9, 2};

const _VIZI_RuzadeDatabaseMatchOptions kDatabaseMatchOptionDefaults = {
    0,     0,     1,       2,    4,     0.95f, 1, 0,    0.95,
    200,   9,     8323200, 0.9f, 0.95f, 0.15f, 0, 0.1f, 40.0f,
    40.0f, 40.0f, 0,       1.0f, 0,     0,     0, 1.0f, {1, 0, 0, 1, 0, 0},
    0};

bool smoothing_weights_supported(const uint16_t weights[4]) {
    uint32_t taps = 0;
    for (int k = 0; k < 4; ++k) {
        if (weights[k] >= 32768)
            return false;
        taps += (k < 3 ? 2u : 1u) * weights[k];
    }
    return taps <= 65536;
}

namespace {

bool descriptor_size_supported(uint64_t x, uint64_t y, uint64_t o) {
    const uint64_t length = x * y * o;
    return length >= 1 && length <= kMaxDescriptorLength;
}

} // namespace

bool find_key_options_supported(const _VIZI_RuzadeFindKeyOptions* o) {
    return descriptor_size_supported(o->x_index_size, o->y_index_size, o->ori_index_size) &&
           smoothing_weights_supported(o->first_smoothing_horizontal) &&
           smoothing_weights_supported(o->first_smoothing_vertical) &&
           smoothing_weights_supported(o->level_smoothing_horizontal) &&
           smoothing_weights_supported(o->level_smoothing_vertical);
}

namespace {

enum class Kind { kInt, kFloat, kDouble };

// Accepts or refuses a value for a field of a record, given the record before the change.
using Check = bool (*)(const void* record, size_t offset, uint32_t value);

struct OptionName {
    const char* name;
    size_t offset;
    Kind kind;
    Check check;
};

bool neighbors_supported(const void*, size_t, uint32_t value) {
    return value <= kMaxNeighbors;
}

// Any one of the three descriptor dimensions, checked with the other two as they stand.
bool descriptor_dimension_supported(const void* record, size_t offset, uint32_t value) {
    _VIZI_RuzadeFindKeyOptions o;
    std::memcpy(&o, record, sizeof o);
    std::memcpy(reinterpret_cast<unsigned char*>(&o) + offset, &value, sizeof value);
    return descriptor_size_supported(o.x_index_size, o.y_index_size, o.ori_index_size);
}

#define FK(name, field, kind, check)                                                               \
    { name, offsetof(_VIZI_RuzadeFindKeyOptions, field), Kind::kind, check }
constexpr OptionName kFindKeyNames[] = {
    FK("max-dip", max_dip, kDouble, nullptr),
    FK("max-keypoints", max_keypoints, kInt, nullptr),
    FK("x-index-size", x_index_size, kInt, descriptor_dimension_supported),
    FK("y-index-size", y_index_size, kInt, descriptor_dimension_supported),
    FK("ori-index-size", ori_index_size, kInt, descriptor_dimension_supported),
    FK("magnification-scale-b16", magnification_scale_b16, kInt, nullptr),
    FK("upsample", upsample, kInt, nullptr),
    FK("subsample", subsample, kInt, nullptr),
    FK("min-orientation-peak-ratio", min_orientation_peak_ratio, kFloat, nullptr),
    FK("ori-histogram-smoothing-passes", ori_histogram_smoothing_passes, kInt, nullptr),
    FK("interpolate-orientation", interpolate_orientation, kInt, nullptr),
    FK("max-duplicate-keypoints", max_duplicate_keypoints, kInt, nullptr),
    FK("sift-ceiling", sift_ceiling, kFloat, nullptr),
    FK("sift-int-to-float", sift_int_to_float, kFloat, nullptr),
    FK("feature-quality", max_dip, kDouble, nullptr),
    FK("max-num-features", max_keypoints, kInt, nullptr),
    FK("use-upsampling-method", upsample, kInt, nullptr),
    FK("double", upsample, kInt, nullptr),
};
#undef FK

#define DN(name, field, kind, check)                                                               \
    { name, offsetof(_VIZI_RuzadeDatabaseNewOptions, field), Kind::kind, check }
constexpr OptionName kDatabaseNewNames[] = {
    DN("is_external", is_external, kInt, nullptr),
    DN("supports-merging", supports_merging, kInt, nullptr),
};
#undef DN

#define DA(name, field, kind, check)                                                               \
    { name, offsetof(_VIZI_RuzadeDatabaseAddOptions, field), Kind::kind, check }
constexpr OptionName kDatabaseAddNames[] = {
    DA("allow-merging", allow_merging, kInt, nullptr),
    DA("max-dip", max_dip, kFloat, nullptr),
    DA("num-neighbors", num_neighbors, kInt, neighbors_supported),
    DA("feature-quality", max_dip, kFloat, nullptr),
};
#undef DA

#define DM(name, field, kind, check)                                                               \
    { name, offsetof(_VIZI_RuzadeDatabaseMatchOptions, field), Kind::kind, check }
constexpr OptionName kDatabaseMatchNames[] = {
    DM("max-dip", max_dip, kDouble, nullptr),
    DM("accept-probability", accept_probability, kFloat, nullptr),
    DM("allow-multiple", allow_multiple, kInt, nullptr),
    DM("allow-model-repeats", allow_model_repeats, kInt, nullptr),
    DM("min-keypoints", min_keys, kInt, nullptr),
    DM("max-check", max_check, kInt, nullptr),
    DM("num-neighbors", num_neighbors, kInt, neighbors_supported),
    DM("max-dist-ratio", max_dist_ratio, kFloat, nullptr),
    DM("max-dist-ratio-for-extending", max_dist_ratio_for_extending, kFloat, nullptr),
    DM("min-condition-number", min_condition_number, kFloat, nullptr),
    DM("insert-additional-keypoints", insert_additional_keypoints, kInt, nullptr),
    DM("min-residual-robust-sigma", min_residual_robust_sigma, kFloat, nullptr),
    DM("max-residual-robust-sigma", max_residual_robust_sigma, kFloat, nullptr),
    DM("robust-outlier-multiplier-thresh", robust_outlier_multiplier_thresh, kFloat, nullptr),
    DM("use-forced-residual-level", use_forced_residual_level, kInt, nullptr),
    DM("forced-residual-level", forced_residual_level, kFloat, nullptr),
    DM("use-single-model-databases", use_single_model_databases, kInt, nullptr),
    DM("use-nonlinear-affine-estimation", use_nonlinear_affine_estimation, kInt, nullptr),
    DM("nonlinearity-scale", nonlinearity_scale, kFloat, nullptr),
    DM("feature-quality", max_dip, kDouble, nullptr),
    DM("min-keys", min_keys, kInt, nullptr),
    DM("accept-prob", accept_probability, kFloat, nullptr),
    DM("detection-threshold", accept_probability, kFloat, nullptr),
    DM("max-dist-ratio-ext", max_dist_ratio_for_extending, kFloat, nullptr),
};
#undef DM

template <size_t N> const OptionName* find_name(const OptionName (&names)[N], const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const OptionName& n : names)
        if (std::strcmp(n.name, name) == 0)
            return &n;
    return nullptr;
}

double slot_as_double(uint64_t slot) {
    double d;
    std::memcpy(&d, &slot, sizeof d);
    return d;
}

template <size_t N>
int set_option(const OptionName (&names)[N], void* record, const char* name, uint64_t value) {
    const OptionName* option = find_name(names, name);
    if (record == nullptr || option == nullptr)
        return 0;
    unsigned char* field = static_cast<unsigned char*>(record) + option->offset;
    switch (option->kind) {
    case Kind::kInt: {
        const uint32_t v = static_cast<uint32_t>(value);
        if (option->check != nullptr && !option->check(record, option->offset, v))
            return 0;
        std::memcpy(field, &v, sizeof v);
        return 1;
    }
    case Kind::kFloat: {
        const double d = slot_as_double(value);
        // A finite value beyond single precision has no float to become.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return 0;
        const float f = static_cast<float>(d);
        std::memcpy(field, &f, sizeof f);
        return 1;
    }
    case Kind::kDouble:
        std::memcpy(field, &value, sizeof value);
        return 1;
    }
    return 0;
}

template <size_t N>
int get_option(const OptionName (&names)[N], const void* record, const char* name, uint64_t* out) {
    const OptionName* option = find_name(names, name);
    if (record == nullptr || option == nullptr || out == nullptr)
        return 0;
    const unsigned char* field = static_cast<const unsigned char*>(record) + option->offset;
    switch (option->kind) {
    case Kind::kInt: {
        uint32_t v;
        std::memcpy(&v, field, sizeof v);
        *out = (*out & 0xFFFFFFFF00000000ull) | v; // the upper half stays as it was
        return 1;
    }
    case Kind::kFloat: {
        float f;
        std::memcpy(&f, field, sizeof f);
        const double d = f;
        std::memcpy(out, &d, sizeof d);
        return 1;
    }
    case Kind::kDouble:
        std::memcpy(out, field, sizeof(double));
        return 1;
    }
    return 0;
}

template <typename T> T* new_options(const T& defaults) {
    T* record = static_cast<T*>(vizi_ruzade_malloc(sizeof(T)));
    if (record != nullptr)
        *record = defaults;
    return record;
}

// One body for every options_destroy.
void options_destroy(void* record) {
    vizi_ruzade_free(record);
}

} // namespace

extern "C" {

_VIZI_RuzadeFindKeyOptions* VIZI_ruzade_find_key_options_new(void) {
    return new_options(kFindKeyOptionDefaults);
}
void VIZI_ruzade_find_key_options_destroy(_VIZI_RuzadeFindKeyOptions* options) {
    options_destroy(options);
}
int VIZI_ruzade_find_key_set_option(_VIZI_RuzadeFindKeyOptions* options, const char* name,
                                    uint64_t value) {
    return set_option(kFindKeyNames, options, name, value);
}
int VIZI_ruzade_find_key_get_option(const _VIZI_RuzadeFindKeyOptions* options, const char* name,
                                    uint64_t* out) {
    return get_option(kFindKeyNames, options, name, out);
}

_VIZI_RuzadeDatabaseNewOptions* VIZI_ruzade_database_new_options_new(void) {
    return new_options(kDatabaseNewOptionDefaults);
}
void VIZI_ruzade_database_new_options_destroy(_VIZI_RuzadeDatabaseNewOptions* options) {
    options_destroy(options);
}
int VIZI_ruzade_database_new_set_option(_VIZI_RuzadeDatabaseNewOptions* options, const char* name,
                                        uint64_t value) {
    return set_option(kDatabaseNewNames, options, name, value);
}
int VIZI_ruzade_database_new_get_option(const _VIZI_RuzadeDatabaseNewOptions* options,
                                        const char* name, uint64_t* out) {
    return get_option(kDatabaseNewNames, options, name, out);
}

_VIZI_RuzadeDatabaseAddOptions* VIZI_ruzade_database_add_options_new(void) {
    return new_options(kDatabaseAddOptionDefaults);
}
void VIZI_ruzade_database_add_options_destroy(_VIZI_RuzadeDatabaseAddOptions* options) {
    options_destroy(options);
}
int VIZI_ruzade_database_add_set_option(_VIZI_RuzadeDatabaseAddOptions* options, const char* name,
                                        uint64_t value) {
    return set_option(kDatabaseAddNames, options, name, value);
}
int VIZI_ruzade_database_add_get_option(const _VIZI_RuzadeDatabaseAddOptions* options,
                                        const char* name, uint64_t* out) {
    return get_option(kDatabaseAddNames, options, name, out);
}

_VIZI_RuzadeDatabaseMatchOptions* VIZI_ruzade_database_match_options_new(void) {
    return new_options(kDatabaseMatchOptionDefaults);
}
void VIZI_ruzade_database_match_options_destroy(_VIZI_RuzadeDatabaseMatchOptions* options) {
    options_destroy(options);
}
int VIZI_ruzade_database_match_set_option(_VIZI_RuzadeDatabaseMatchOptions* options,
                                          const char* name, uint64_t value) {
    return set_option(kDatabaseMatchNames, options, name, value);
}
int VIZI_ruzade_database_match_get_option(const _VIZI_RuzadeDatabaseMatchOptions* options,
                                          const char* name, uint64_t* out) {
    return get_option(kDatabaseMatchNames, options, name, out);
}

// The keypoint table's two option records are released by the same body.
void VIZI_ruzade_keypoint_table_options_destroy(_VIZI_RuzadeKeypointTableOptions* options) {
    options_destroy(options);
}
void VIZI_ruzade_keypoint_lookup_options_destroy(_VIZI_RuzadeKeypointLookupOptions* options) {
    options_destroy(options);
}

} // extern "C"
