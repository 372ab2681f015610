// Option records: defaults, every name and alias, value passing, and refused values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_internal.h"

namespace {

enum class Kind { kInt, kFloat, kDouble };

// One field with every name that reaches it, its default and a value to set.
struct Field {
    std::vector<std::string> names;
    Kind kind;
    double default_value;
    double new_value;
};

uint64_t slot_of(double d) {
    uint64_t s;
    std::memcpy(&s, &d, sizeof s);
    return s;
}
double double_of(uint64_t s) {
    double d;
    std::memcpy(&d, &s, sizeof d);
    return d;
}

// Get/set through any record kind's pair of functions.
struct Record {
    const char* kind;
    void* (*make)();
    void (*destroy)(void*);
    int (*set)(void*, const char*, uint64_t);
    int (*get)(const void*, const char*, uint64_t*);
    std::vector<Field> fields;
};

template <typename T, T* (*New)(), void (*Destroy)(T*), int (*Set)(T*, const char*, uint64_t),
          int (*Get)(const T*, const char*, uint64_t*)>
Record record(const char* kind, std::vector<Field> fields) {
    return {kind,
            [] { return static_cast<void*>(New()); },
            [](void* r) { Destroy(static_cast<T*>(r)); },
            [](void* r, const char* n, uint64_t v) { return Set(static_cast<T*>(r), n, v); },
            [](const void* r, const char* n, uint64_t* o) {
                return Get(static_cast<const T*>(r), n, o);
            },
            std::move(fields)};
}

std::vector<Record> all_records() {
    using K = Kind;
    return {
        record<_VIZI_RuzadeFindKeyOptions, VIZI_ruzade_find_key_options_new,
               VIZI_ruzade_find_key_options_destroy, VIZI_ruzade_find_key_set_option,
               VIZI_ruzade_find_key_get_option>(
            "find-key", {{{"upsample", "use-upsampling-method", "double"}, K::kInt, 1, 0},
                         {{"max-dip", "feature-quality"}, K::kDouble, 1.0, 0.1},
                         {{"max-keypoints", "max-num-features"}, K::kInt, 0, 500},
                         {{"subsample"}, K::kInt, 0, 1},
                         {{"x-index-size"}, K::kInt, 4, 3},
                         {{"y-index-size"}, K::kInt, 4, 3},
                         {{"ori-index-size"}, K::kInt, 8, 4},
                         {{"magnification-scale-b16"}, K::kInt, 262144, 196608},
                         {{"min-orientation-peak-ratio"}, K::kFloat, 0.7f, 0.8f},
                         {{"ori-histogram-smoothing-passes"}, K::kInt, 2, 4},
                         {{"interpolate-orientation"}, K::kInt, 1, 0},
                         {{"max-duplicate-keypoints"}, K::kInt, 3, 1},
                         {{"sift-ceiling"}, K::kFloat, 0.2f, 0.25f},
                         {{"sift-int-to-float"}, K::kFloat, 512.0f, 256.0f}}),
        record<_VIZI_RuzadeDatabaseNewOptions, VIZI_ruzade_database_new_options_new,
               VIZI_ruzade_database_new_options_destroy, VIZI_ruzade_database_new_set_option,
               VIZI_ruzade_database_new_get_option>(
            "database-new",
            {{{"is_external"}, K::kInt, 0, 1}, {{"supports-merging"}, K::kInt, 1, 0}}),
        record<_VIZI_RuzadeDatabaseAddOptions, VIZI_ruzade_database_add_options_new,
               VIZI_ruzade_database_add_options_destroy, VIZI_ruzade_database_add_set_option,
               VIZI_ruzade_database_add_get_option>(
            "database-add", {{{"allow-merging"}, K::kInt, 1, 0},
                             {{"max-dip", "feature-quality"}, K::kFloat, 0.95f, 0.5f},
                             {{"num-neighbors"}, K::kInt, 2, 63}}),
        record<_VIZI_RuzadeDatabaseMatchOptions, VIZI_ruzade_database_match_options_new,
               VIZI_ruzade_database_match_options_destroy, VIZI_ruzade_database_match_set_option,
               VIZI_ruzade_database_match_get_option>(
            "database-match",
            {{{"allow-multiple"}, K::kInt, 0, 1},
             {{"allow-model-repeats"}, K::kInt, 0, 1},
             {{"num-neighbors"}, K::kInt, 2, 5},
             {{"min-keys", "min-keypoints"}, K::kInt, 4, 6},
             {{"accept-probability", "accept-prob", "detection-threshold"}, K::kFloat, 0.95f, 0.5f},
             {{"max-dip", "feature-quality"}, K::kDouble, 0.95, 0.3},
             {{"max-check"}, K::kInt, 200, 1000},
             {{"max-dist-ratio"}, K::kFloat, 0.9f, 0.8f},
             {{"max-dist-ratio-for-extending", "max-dist-ratio-ext"}, K::kFloat, 0.95f, 0.85f},
             {{"insert-additional-keypoints"}, K::kInt, 0, 1},
             {{"min-condition-number"}, K::kFloat, 0.1f, 0.2f},
             {{"min-residual-robust-sigma"}, K::kFloat, 40.0f, 4.0f},
             {{"max-residual-robust-sigma"}, K::kFloat, 40.0f, 8.0f},
             {{"robust-outlier-multiplier-thresh"}, K::kFloat, 40.0f, 3.0f},
             {{"use-forced-residual-level"}, K::kInt, 0, 1},
             {{"forced-residual-level"}, K::kFloat, 1.0f, 2.5f},
             {{"use-single-model-databases"}, K::kInt, 0, 1},
             {{"use-nonlinear-affine-estimation"}, K::kInt, 0, 1},
             {{"nonlinearity-scale"}, K::kFloat, 1.0f, 0.5f}}),
    };
}

uint64_t encode(Kind kind, double v) {
    return kind == Kind::kInt ? uint64_t(uint32_t(v)) : slot_of(v);
}
double decode(Kind kind, uint64_t slot) {
    return kind == Kind::kInt ? double(uint32_t(slot)) : double_of(slot);
}
// What a get returns after a set: single-precision fields narrow the value.
double stored(Kind kind, double v) {
    return kind == Kind::kFloat ? double(float(v)) : v;
}

TEST(OptionRecords, EveryNameReadsItsDefaultAndEveryAliasReachesOneField) {
    for (const Record& r : all_records()) {
        for (const Field& f : r.fields) {
            for (const std::string& setter : f.names) {
                void* rec = r.make();
                ASSERT_NE(rec, nullptr);
                for (const std::string& name : f.names) {
                    uint64_t out = 0;
                    ASSERT_EQ(r.get(rec, name.c_str(), &out), 1) << r.kind << " " << name;
                    EXPECT_EQ(decode(f.kind, out), stored(f.kind, f.default_value))
                        << r.kind << " " << name;
                }
                ASSERT_EQ(r.set(rec, setter.c_str(), encode(f.kind, f.new_value)), 1)
                    << r.kind << " " << setter;
                for (const std::string& name : f.names) {
                    uint64_t out = 0;
                    ASSERT_EQ(r.get(rec, name.c_str(), &out), 1);
                    EXPECT_EQ(decode(f.kind, out), stored(f.kind, f.new_value))
                        << r.kind << ": set " << setter << ", read " << name;
                }
                r.destroy(rec);
            }
        }
    }
}

TEST(OptionRecords, UnknownNamesChangeNothing) {
    const std::vector<std::pair<int, const char*>> unknown = {
        {0, "max-dip "},  {0, "Max-Dip"},       {0, "num-neighbors"}, {0, ""},
        {0, "max"},       {1, "num-neighbors"}, {1, "max-dip"},       {2, "min-keys"},
        {2, "max-check"}, {3, "upsample"},      {3, "is_external"},   {3, "allow-merging"}};
    std::vector<Record> records = all_records();
    for (auto [index, name] : unknown) {
        const Record& r = records[index];
        void* rec = r.make();
        std::vector<unsigned char> before(64);
        std::memcpy(before.data(), rec, 12); // the smallest record
        uint64_t out = 0x1234567890ABCDEFull;
        EXPECT_EQ(r.set(rec, name, encode(Kind::kInt, 7)), 0) << r.kind << " '" << name << "'";
        EXPECT_EQ(r.get(rec, name, &out), 0) << r.kind << " '" << name << "'";
        EXPECT_EQ(out, 0x1234567890ABCDEFull);
        EXPECT_EQ(std::memcmp(before.data(), rec, 12), 0);
        r.destroy(rec);
    }
}

TEST(OptionRecords, ValuesTravelInOne64BitSlot) {
    _VIZI_RuzadeFindKeyOptions* fk = VIZI_ruzade_find_key_options_new();
    _VIZI_RuzadeDatabaseAddOptions* add = VIZI_ruzade_database_add_options_new();
    // An integer read leaves the upper half of the slot alone.
    uint64_t slot = slot_of(123.25);
    ASSERT_EQ(VIZI_ruzade_find_key_get_option(fk, "max-keypoints", &slot), 1);
    EXPECT_EQ(slot >> 32, slot_of(123.25) >> 32);
    EXPECT_EQ(uint32_t(slot), 0u);
    // "double" switches upsampling off, read back as "upsample" and seen in the record itself.
    ASSERT_EQ(VIZI_ruzade_find_key_set_option(fk, "double", 0), 1);
    EXPECT_EQ(fk->upsample, 0);
    // A double field keeps the value exactly; a float field narrows it.
    ASSERT_EQ(VIZI_ruzade_find_key_set_option(fk, "feature-quality", slot_of(0.1)), 1);
    EXPECT_EQ(fk->max_dip, 0.1);
    ASSERT_EQ(VIZI_ruzade_database_add_set_option(add, "feature-quality", slot_of(0.1)), 1);
    ASSERT_EQ(VIZI_ruzade_database_add_get_option(add, "max-dip", &slot), 1);
    EXPECT_EQ(double_of(slot), double(0.1f));
    EXPECT_NE(double_of(slot), 0.1);
    VIZI_ruzade_find_key_options_destroy(fk);
    VIZI_ruzade_database_add_options_destroy(add);
}

TEST(OptionRecords, DefaultsOfTheFieldsWithoutNames) {
    const _VIZI_RuzadeFindKeyOptions& fk = kFindKeyOptionDefaults;
    EXPECT_EQ(fk.contrast_threshold, 327u);
    EXPECT_EQ(fk.reserved0, 1u);
    for (const uint16_t* w : {fk.first_smoothing_horizontal, fk.first_smoothing_vertical,
                              fk.level_smoothing_horizontal, fk.level_smoothing_vertical}) {
        EXPECT_EQ(w[0], 1966);
        EXPECT_EQ(w[1], 6881);
        EXPECT_EQ(w[2], 14549);
        EXPECT_EQ(w[3], 18743);
    }
    EXPECT_EQ(kDatabaseNewOptionDefaults.feature_vector_length, 128u);
    const _VIZI_RuzadeDatabaseAddOptions& add = kDatabaseAddOptionDefaults;
    EXPECT_FLOAT_EQ(add.merge_location_tolerance, 0.3f);
    EXPECT_EQ(add.merge_max_check, 400u);
    EXPECT_EQ(add.merge_queue_exponent, 9u);
    const _VIZI_RuzadeDatabaseMatchOptions& m = kDatabaseMatchOptionDefaults;
    EXPECT_EQ(m.fit_kind, 1);
    EXPECT_EQ(m.reserved0, 1u);
    EXPECT_EQ(m.queue_exponent, 9u);
    EXPECT_EQ(m.max_squared_distance, 255u * 255u * 128u);
    EXPECT_FLOAT_EQ(m.location_tolerance, 0.15f);
    EXPECT_EQ(m.merge_overlapping, 0);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.prior_pose[i], identity[i]);
    // A fresh record holds exactly these defaults.
    _VIZI_RuzadeDatabaseMatchOptions* fresh = VIZI_ruzade_database_match_options_new();
    EXPECT_EQ(std::memcmp(fresh, &m, sizeof m), 0);
    VIZI_ruzade_database_match_options_destroy(fresh);
}

TEST(OptionRecords, ValuesTheEngineCannotHandleAreRefused) {
    _VIZI_RuzadeFindKeyOptions* fk = VIZI_ruzade_find_key_options_new();
    _VIZI_RuzadeDatabaseAddOptions* add = VIZI_ruzade_database_add_options_new();
    _VIZI_RuzadeDatabaseMatchOptions* match = VIZI_ruzade_database_match_options_new();
    // Descriptor sizes: x * y * ori must stay within 1..512 (4 x 4 x 8 by default).
    struct {
        const char* name;
        uint32_t value;
        int accepted;
    } const sizes[] = {{"x-index-size", 16, 1},         {"x-index-size", 17, 0},
                       {"ori-index-size", 0, 0},        {"y-index-size", 1, 1},
                       {"x-index-size", 64, 1},         {"y-index-size", 2, 0},
                       {"x-index-size", 0x40000001u, 0}};
    for (const auto& c : sizes) {
        EXPECT_EQ(VIZI_ruzade_find_key_set_option(fk, c.name, c.value), c.accepted)
            << c.name << " = " << c.value;
    }
    EXPECT_EQ(fk->x_index_size * fk->y_index_size * fk->ori_index_size, 512u);
    EXPECT_TRUE(find_key_options_supported(fk));
    // Neighbour counts beyond the query entry's room.
    EXPECT_EQ(VIZI_ruzade_database_add_set_option(add, "num-neighbors", 64), 0);
    EXPECT_EQ(VIZI_ruzade_database_match_set_option(match, "num-neighbors", 64), 0);
    EXPECT_EQ(VIZI_ruzade_database_match_set_option(match, "num-neighbors", 63), 1);
    EXPECT_EQ(add->num_neighbors, 2u);
    // A float field refuses a finite value that single precision cannot hold.
    EXPECT_EQ(VIZI_ruzade_database_match_set_option(match, "max-dist-ratio", slot_of(1e300)), 0);
    EXPECT_FLOAT_EQ(match->max_dist_ratio, 0.9f);
    // Weight sets have no names; records filled field by field are checked before use.
    fk->level_smoothing_vertical[3] = 40000;
    EXPECT_FALSE(find_key_options_supported(fk));
    const uint16_t too_heavy[4] = {10000, 10000, 10000, 10000}; // taps sum to 70000
    const uint16_t heaviest[4] = {8192, 8192, 8192, 16384};     // taps sum to 65536
    EXPECT_FALSE(smoothing_weights_supported(too_heavy));
    EXPECT_TRUE(smoothing_weights_supported(heaviest));
    VIZI_ruzade_find_key_options_destroy(fk);
    VIZI_ruzade_database_add_options_destroy(add);
    VIZI_ruzade_database_match_options_destroy(match);
}

} // namespace

namespace {

TEST(OptionRecords, EveryKindIsReleasedThroughTheFreeHook) {
    static int released = 0;
    void (*saved)(void*) = vizi_ruzade_free;
    vizi_ruzade_free = [](void* p) {
        ++released;
        std::free(p);
    };
    VIZI_ruzade_find_key_options_destroy(VIZI_ruzade_find_key_options_new());
    VIZI_ruzade_database_new_options_destroy(VIZI_ruzade_database_new_options_new());
    VIZI_ruzade_database_add_options_destroy(VIZI_ruzade_database_add_options_new());
    VIZI_ruzade_database_match_options_destroy(VIZI_ruzade_database_match_options_new());
    VIZI_ruzade_keypoint_table_options_destroy(VIZI_ruzade_keypoint_table_options_new());
    VIZI_ruzade_keypoint_lookup_options_destroy(VIZI_ruzade_keypoint_lookup_options_new());
    vizi_ruzade_free = saved;
    EXPECT_EQ(released, 6);
}

} // namespace
