// Database format 3.1: byte layout, round trips, untrusted files and failing saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../core/base/tests/memory_use.h"
#include "format_3_1.h"
#include "format_test_support.h"
#include "format_test_support_db.h"
#include "reader_writer.h"

namespace {

using ruzade_test::add_model;
using ruzade_test::Bytes;
using ruzade_test::keypoints_of;
using ruzade_test::make_keypoint;
using ruzade_test::make_list;
using ruzade_test::models_of;
using ruzade_test::TempDir;

// Everything a writer produced, as bytes.
class MemoryOut {
public:
    MemoryOut() : writer_(VIZI_ruzade_writer_for_memory(&block_, &size_)) {}
    ~MemoryOut() {
        if (writer_ != nullptr)
            VIZI_ruzade_writer_destroy(writer_);
        std::free(block_);
    }
    _VIZI_RuzadeWriter* writer() { return writer_; }
    std::vector<uint8_t> bytes() {
        VIZI_ruzade_writer_destroy(writer_);
        writer_ = nullptr;
        const auto* b = static_cast<const uint8_t*>(block_);
        return std::vector<uint8_t>(b, b + size_);
    }

private:
    void* block_ = nullptr;
    uint32_t size_ = 0;
    _VIZI_RuzadeWriter* writer_;
};

_VIZI_RuzadeReader* reader_over(const std::vector<uint8_t>& bytes) {
    return VIZI_ruzade_reader_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                          nullptr, nullptr);
}

_VIZI_Ruzade3_1DatabaseInfo* read_database(const std::vector<uint8_t>& bytes) {
    _VIZI_RuzadeReader* reader = reader_over(bytes);
    _VIZI_Ruzade3_1DatabaseInfo* info = VIZI_ruzade_3_1_deserialize_database(reader, 1);
    VIZI_ruzade_reader_destroy(reader);
    return info;
}

// The keypoint with the values the byte checks below expect.
_VIZI_RuzadeKeypoint* fixed_keypoint(_VIZI_RuzadeKeypointType type) {
    _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(type);
    kp->x = 12.5f;
    kp->y = 3.25f;
    kp->user1 = -1;
    kp->user2 = 7;
    kp->scale = 2.0f;
    kp->orientation = -1.5f;
    kp->orientation_bin = 17;
    kp->dip = 0.25f;
    for (uint32_t i = 0; i < keypoint_descriptor_length(type); ++i)
        kp->descriptor[i] = static_cast<uint8_t>(i + 1);
    VIZI_ruzade_keypoint_refresh_mag_squared(kp);
    return kp;
}

// The 40 bytes before the descriptor of fixed_keypoint, from the format's table.
Bytes fixed_keypoint_head(uint16_t length, uint32_t magnitude) {
    Bytes b;
    b.u32(0x0064424B) // 0 'd' 'B' 'K'
        .u32(3200)    // 12.5 x 256
        .u32(832)     // 3.25 x 256
        .u32(0xFFFFFFFF)
        .u32(7)
        .u32(8192)       // 2.0 x 4096
        .u32(0xFFFE8000) // -1.5 x 65536, signed
        .u16(17)
        .u16(length)
        .u32(16384) // 0.25 x 65536
        .u32(magnitude);
    return b;
}

TEST(Format31Bytes, KeypointRecordFollowsTheTable) {
    _VIZI_RuzadeKeypoint* kp = fixed_keypoint(1);
    MemoryOut out;
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_kp(out.writer(), kp), 1);
    const std::vector<uint8_t> bytes = out.bytes();
    uint32_t magnitude = 0;
    for (uint32_t i = 1; i <= 128; ++i)
        magnitude += i * i;
    const Bytes head = fixed_keypoint_head(128, magnitude);
    ASSERT_EQ(bytes.size(), 40u + 128u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), head.data);
    // Descriptor byte i sits at PERM[i]: PERM begins 72, 48, 40 and ends 74, 50.
    const struct {
        uint32_t position;
        uint8_t value;
    } placed[] = {{72, 1}, {48, 2}, {40, 3}, {74, 127}, {50, 128}};
    for (const auto& p : placed)
        EXPECT_EQ(bytes[40 + p.position], p.value) << p.position;

    // A 36-byte descriptor is stored as it is.
    _VIZI_RuzadeKeypoint* small = fixed_keypoint(2);
    MemoryOut small_out;
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_kp(small_out.writer(), small), 1);
    const std::vector<uint8_t> small_bytes = small_out.bytes();
    ASSERT_EQ(small_bytes.size(), 40u + 36u);
    EXPECT_EQ(small_bytes[31], 36);
    for (uint32_t i = 0; i < 36; ++i)
        EXPECT_EQ(small_bytes[40 + i], i + 1);

    // Read back, both give the keypoint they came from.
    for (auto [original, data] : {std::pair{kp, bytes}, std::pair{small, small_bytes}}) {
        _VIZI_RuzadeReader* reader = reader_over(data);
        _VIZI_RuzadeKeypoint* back = VIZI_ruzade_3_1_deserialize_kp(reader, nullptr);
        VIZI_ruzade_reader_destroy(reader);
        ASSERT_NE(back, nullptr);
        ruzade_test::expect_same_keypoint(original, back);
        keypoint_unref(back);
    }
    keypoint_unref(kp);
    keypoint_unref(small);
}

TEST(Format31Bytes, ListAndDatabaseRecordsFollowTheTables) {
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new(320, 240, 2);
    _VIZI_RuzadeKeypoint* kp = fixed_keypoint(2);
    VIZI_ruzade_keypoint_list_append(list, kp);
    _VIZI_Ruzade3_1KeypointListInfo* info =
        VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(list);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(VIZI_ruzade_3_1_kp_list_info_annotate(info, 0x30300000, 5, "abcde"), 1);
    MemoryOut out;
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_kp_list(out.writer(), info), 1);

    uint32_t magnitude = 0;
    for (uint32_t i = 1; i <= 36; ++i)
        magnitude += i * i;
    Bytes expected;
    expected.u32(0x004B504C).u32(1).u32(1).u32(320).u32(240).u32(36);
    expected.u32(0x30300000).u32(5).u32(0);
    expected.text("abcde").zeros(3); // padded to a multiple of 4
    expected.append(fixed_keypoint_head(36, magnitude));
    for (uint8_t i = 1; i <= 36; ++i)
        expected.data.push_back(i);
    EXPECT_EQ(out.bytes(), expected.data);

    // A database of one model whose key is alone in no group: M = 1, G = 0.
    _VIZI_RuzadeDatabaseNewOptions* options = VIZI_ruzade_database_new_options_new();
    options->feature_vector_length = 36;
    _VIZI_RuzadeDatabase* db = VIZI_ruzade_database_new(options);
    VIZI_ruzade_database_new_options_destroy(options);
    ASSERT_NE(add_model(db, list, const_cast<char*>("abcde")), nullptr);
    _VIZI_Ruzade3_1DatabaseInfo* db_info = VIZI_ruzade_3_1_database_info_from_db(
        db,
        [](_VIZI_Ruzade3_1KeypointListInfo* list_info, void* name, void*) {
            return VIZI_ruzade_3_1_kp_list_info_annotate(list_info, 0x30300000, 5, name);
        },
        nullptr);
    ASSERT_NE(db_info, nullptr);
    MemoryOut db_out;
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_database(db_out.writer(), db_info), 1);
    Bytes expected_db;
    expected_db.u32(0x004F4442).u32(1).u32(0).append(expected);
    EXPECT_EQ(db_out.bytes(), expected_db.data);

    VIZI_ruzade_3_1_database_info_free(db_info);
    VIZI_ruzade_database_destroy(db);
    VIZI_ruzade_3_1_keypoint_list_info_free(info);
    VIZI_ruzade_keypoint_list_unref(list);
    keypoint_unref(kp);
}

TEST(Format31Bytes, DistanceRecord) {
    _VIZI_Ruzade3_1Distance distance{2.5, "cm"};
    uint8_t packed[16];
    VIZI_ruzade_3_1_distance_pack(&distance, packed);
    const uint8_t expected[16] = {0, 0, 0, 2, 0x80, 0, 0, 0, 'c', 'm', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(packed, expected, 16));

    _VIZI_Ruzade3_1Distance back{};
    std::memset(back.units, 'x', sizeof back.units);
    const uint8_t full_units[16] = {0,   0,   0,   40,  0x40, 0,   0,   0,
                                    'm', 'i', 'l', 'l', 'i',  'm', 'e', 't'};
    ASSERT_EQ(VIZI_ruzade_3_1_distance_unpack(full_units, 16, &back), 1);
    EXPECT_DOUBLE_EQ(back.distance, 40.25);
    EXPECT_STREQ(back.units, "millimet"); // eight bytes and a terminating zero
    EXPECT_EQ(VIZI_ruzade_3_1_distance_unpack(full_units, 15, &back), 0);
    EXPECT_EQ(VIZI_ruzade_3_1_distance_unpack(full_units, 17, &back), 0);
}

// Three models of 128-byte keys, two merge groups across them.
struct SampleDatabase {
    _VIZI_RuzadeDatabase* db = VIZI_ruzade_database_new(nullptr);
    std::vector<std::string> names = {"first page", "second page", "third"};

    explicit SampleDatabase(uint32_t seed = 1) {
        for (uint32_t m = 0; m < names.size(); ++m) {
            _VIZI_RuzadeKeypointList* list =
                make_list(1, 20 + 7 * m, seed * 10 + m, 320 + m, 240 - m);
            add_model(db, list, names[m].data());
            VIZI_ruzade_keypoint_list_unref(list);
        }
        const auto models = models_of(db);
        const auto a = keypoints_of(models[0]->keypoints), b = keypoints_of(models[1]->keypoints),
                   c = keypoints_of(models[2]->keypoints);
        _VIZI_RuzadeKeypoint* three[] = {a[3], b[5], c[1]};
        VIZI_ruzade_database_merge_keys(db, 3, three);
        _VIZI_RuzadeKeypoint* two[] = {a[10], c[20]};
        VIZI_ruzade_database_merge_keys(db, 2, two);
    }
    ~SampleDatabase() { VIZI_ruzade_database_destroy(db); }
};

void expect_same_database(_VIZI_RuzadeDatabase* original, _VIZI_RuzadeDatabase* loaded) {
    const auto a = models_of(original), b = models_of(loaded);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(VIZI_ruzade_database_get_num_keys(original),
              VIZI_ruzade_database_get_num_keys(loaded));
    EXPECT_EQ(VIZI_ruzade_database_get_feature_vector_length(original),
              VIZI_ruzade_database_get_feature_vector_length(loaded));
    for (size_t m = 0; m < a.size(); ++m) {
        EXPECT_STREQ(static_cast<const char*>(a[m]->user_data),
                     static_cast<const char*>(b[m]->user_data));
        EXPECT_EQ(a[m]->keypoints->width, b[m]->keypoints->width);
        EXPECT_EQ(a[m]->keypoints->height, b[m]->keypoints->height);
        const auto ka = keypoints_of(a[m]->keypoints), kb = keypoints_of(b[m]->keypoints);
        ASSERT_EQ(ka.size(), kb.size());
        for (size_t k = 0; k < ka.size(); ++k)
            ruzade_test::expect_same_keypoint(ka[k], kb[k]);
    }
    EXPECT_EQ(ruzade_test::merge_groups_of(original), ruzade_test::merge_groups_of(loaded));
}

TEST(Format31RoundTrip, SimpleSaveAndLoadKeepModelsNamesKeysAndGroups) {
    SampleDatabase sample;
    TempDir dir;
    const std::string path = dir.path("pages.ndb");
    ASSERT_EQ(VIZI_ruzade_database_simple_save(sample.db, path.c_str()), 1);
    _VIZI_RuzadeDatabase* loaded = VIZI_ruzade_database_simple_load(path.c_str());
    ASSERT_NE(loaded, nullptr);
    expect_same_database(sample.db, loaded);
    // The loaded names belong to the database, which frees them.
    EXPECT_EQ(loaded->destroyer, vizi_ruzade_free);
    VIZI_ruzade_database_destroy(loaded);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pages.ndb"});
}

TEST(Format31RoundTrip, MemoryRoundTripOfTheDatabaseInfo) {
    SampleDatabase sample;
    _VIZI_Ruzade3_1DatabaseInfo* info =
        VIZI_ruzade_3_1_database_info_from_db(sample.db, nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->num_lists, 3u);
    EXPECT_EQ(info->num_merge_groups, 2u);
    MemoryOut out;
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_database(out.writer(), info), 1);
    const std::vector<uint8_t> bytes = out.bytes();
    _VIZI_Ruzade3_1DatabaseInfo* back = read_database(bytes);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->num_lists, info->num_lists);
    for (uint32_t l = 0; l < info->num_lists; ++l) {
        ASSERT_EQ(back->lists[l]->list->count, info->lists[l]->list->count);
        // The list's own order is the file's order, which the merge pairs index.
        EXPECT_EQ(keypoints_of(back->lists[l]->list),
                  std::vector<_VIZI_RuzadeKeypoint*>(back->lists[l]->keypoints,
                                                     back->lists[l]->keypoints +
                                                         back->lists[l]->list->count));
        EXPECT_EQ(VIZI_ruzade_keypoint_list_is_finished(back->lists[l]->list), 1);
        for (uint32_t k = 0; k < info->lists[l]->list->count; ++k)
            ruzade_test::expect_same_keypoint(info->lists[l]->keypoints[k],
                                              back->lists[l]->keypoints[k]);
    }
    ASSERT_EQ(back->num_merge_groups, info->num_merge_groups);
    for (uint32_t g = 0; g < info->num_merge_groups; ++g) {
        ASSERT_EQ(back->merge_groups[g].count, info->merge_groups[g].count);
        EXPECT_EQ(0, std::memcmp(back->merge_groups[g].pairs, info->merge_groups[g].pairs,
                                 8 * info->merge_groups[g].count));
    }
    // Written again, the info gives the same bytes.
    MemoryOut again;
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_database(again.writer(), back), 1);
    EXPECT_EQ(again.bytes(), bytes);
    VIZI_ruzade_3_1_database_info_free(back);
    VIZI_ruzade_3_1_database_info_free(info);
}

TEST(Format31RoundTrip, KeypointListsOfEveryTypeWithAndWithoutMagic) {
    for (_VIZI_RuzadeKeypointType type : {0, 1, 2, 3}) {
        for (uint32_t count : {0u, 1u, 40u}) {
            _VIZI_RuzadeKeypointList* list = make_list(type, count, 3 + type, 640, 480);
            _VIZI_Ruzade3_1KeypointListInfo* info =
                VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(list);
            ASSERT_EQ(VIZI_ruzade_3_1_kp_list_info_annotate(info, 0x30300001, 0, nullptr), 1);
            MemoryOut out;
            ASSERT_EQ(VIZI_ruzade_3_1_serialize_kp_list(out.writer(), info), 1);
            const std::vector<uint8_t> bytes = out.bytes();
            for (int check_magic : {1, 0}) {
                _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_memory(
                    bytes.data() + (check_magic ? 0 : 4),
                    static_cast<uint32_t>(bytes.size()) - (check_magic ? 0 : 4), nullptr, nullptr);
                _VIZI_Ruzade3_1KeypointListInfo* back =
                    VIZI_ruzade_3_1_deserialize_kp_list(reader, check_magic);
                VIZI_ruzade_reader_destroy(reader);
                ASSERT_NE(back, nullptr) << int{type} << " " << count;
                EXPECT_EQ(back->list->type, type);
                EXPECT_EQ(back->list->width, 640u);
                EXPECT_EQ(back->list->height, 480u);
                ASSERT_EQ(back->list->count, count);
                ASSERT_EQ(back->num_annotations, 1u);
                EXPECT_EQ(back->lengths[0], 0u);
                for (uint32_t k = 0; k < count; ++k)
                    ruzade_test::expect_same_keypoint(info->keypoints[k], back->keypoints[k]);
                VIZI_ruzade_3_1_keypoint_list_info_free(back);
            }
            VIZI_ruzade_3_1_keypoint_list_info_free(info);
            VIZI_ruzade_keypoint_list_unref(list);
        }
    }
    EXPECT_EQ(VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(nullptr), nullptr);
}

TEST(Format31RoundTrip, ModelsLeftOutTakeTheirGroupMembersWithThem) {
    SampleDatabase sample;
    struct Case {
        const char* left_out;
        uint32_t lists;
        std::vector<uint32_t> group_sizes;
    } cases[] = {
        {"second page", 2, {2, 2}}, // the group of three keeps its two other members
        {"third", 2, {2}},          // both groups lose a member; only one keeps two
        {"", 3, {3, 2}},
    };
    for (const Case& c : cases) {
        _VIZI_Ruzade3_1DatabaseInfo* info = VIZI_ruzade_3_1_database_info_from_db(
            sample.db,
            [](_VIZI_Ruzade3_1KeypointListInfo*, void* name, void* left_out) {
                return std::strcmp(static_cast<char*>(name), static_cast<char*>(left_out)) != 0 ? 1
                                                                                                : 0;
            },
            const_cast<char*>(c.left_out));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->num_lists, c.lists) << c.left_out;
        std::vector<uint32_t> sizes;
        for (uint32_t g = 0; g < info->num_merge_groups; ++g) {
            sizes.push_back(info->merge_groups[g].count);
            for (uint32_t p = 0; p < info->merge_groups[g].count; ++p) {
                EXPECT_LT(info->merge_groups[g].pairs[2 * p], info->num_lists);
                EXPECT_LT(info->merge_groups[g].pairs[2 * p + 1],
                          info->lists[info->merge_groups[g].pairs[2 * p]]->list->count);
            }
        }
        std::sort(sizes.begin(), sizes.end(), std::greater<>());
        EXPECT_EQ(sizes, c.group_sizes) << c.left_out;
        VIZI_ruzade_3_1_database_info_free(info);
    }
}

TEST(Format31RoundTrip, EmptyDatabaseLoadsAsAnEmptyDatabase) {
    _VIZI_RuzadeDatabase* db = VIZI_ruzade_database_new(nullptr);
    TempDir dir;
    const std::string path = dir.path("empty.ndb");
    ASSERT_EQ(VIZI_ruzade_database_simple_save(db, path.c_str()), 1);
    Bytes expected;
    expected.u32(0x004F4442).u32(0).u32(0);
    const std::string contents = ruzade_test::read_file(path);
    EXPECT_EQ(std::vector<uint8_t>(contents.begin(), contents.end()), expected.data);
    _VIZI_RuzadeDatabase* loaded = VIZI_ruzade_database_simple_load(path.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(VIZI_ruzade_database_get_num_models(loaded), 0u);
    VIZI_ruzade_database_destroy(loaded);
    VIZI_ruzade_database_destroy(db);
}

TEST(Format31RoundTrip, SimpleLoadSkipsListsWithoutAName) {
    SampleDatabase sample;
    // Only the second model is saved with a name.
    _VIZI_Ruzade3_1DatabaseInfo* info = VIZI_ruzade_3_1_database_info_from_db(
        sample.db,
        [](_VIZI_Ruzade3_1KeypointListInfo* list, void* name, void*) {
            if (std::strcmp(static_cast<char*>(name), "second page") == 0)
                VIZI_ruzade_3_1_kp_list_info_annotate(list, 0x30300000, 11, name);
            VIZI_ruzade_3_1_kp_list_info_annotate(list, 0x30300001, 4, "abcd");
            return 1;
        },
        nullptr);
    TempDir dir;
    const std::string path = dir.path("named.ndb");
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_filename(path.c_str());
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_database(writer, info), 1);
    VIZI_ruzade_writer_destroy(writer);
    VIZI_ruzade_3_1_database_info_free(info);
    _VIZI_RuzadeDatabase* loaded = VIZI_ruzade_database_simple_load(path.c_str());
    ASSERT_NE(loaded, nullptr);
    const auto models = models_of(loaded);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_STREQ(static_cast<char*>(models[0]->user_data), "second page");
    VIZI_ruzade_database_destroy(loaded);
}

TEST(Format31RoundTrip, LoadListFastJoinsFilesAndSkipsWhatItCannotUse) {
    SampleDatabase sample, other(2);
    TempDir dir;
    const std::string first = dir.path("a.ndb"), second = dir.path("b.ndb"),
                      small = dir.path("small.ndb");
    ASSERT_EQ(VIZI_ruzade_database_simple_save(sample.db, first.c_str()), 1);
    ASSERT_EQ(VIZI_ruzade_database_simple_save(other.db, second.c_str()), 1);
    _VIZI_RuzadeDatabaseNewOptions* options = VIZI_ruzade_database_new_options_new();
    options->feature_vector_length = 36;
    _VIZI_RuzadeDatabase* small_db = VIZI_ruzade_database_new(options);
    VIZI_ruzade_database_new_options_destroy(options);
    _VIZI_RuzadeKeypointList* list = make_list(2, 5, 9);
    add_model(small_db, list, const_cast<char*>("small"));
    VIZI_ruzade_keypoint_list_unref(list);
    ASSERT_EQ(VIZI_ruzade_database_simple_save(small_db, small.c_str()), 1);
    VIZI_ruzade_database_destroy(small_db);

    const std::string missing = dir.path("missing.ndb");
    const char* paths[] = {first.c_str(), missing.c_str(), small.c_str(), second.c_str()};
    int offered = 0;
    _VIZI_RuzadeDatabase* db = VIZI_ruzade_3_1_database_load_list_fast(
        4, paths,
        [](_VIZI_Ruzade3_1KeypointListInfo*, void** datum, void* count) {
            *datum = nullptr;
            ++*static_cast<int*>(count);
            return 1;
        },
        &offered);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(offered, 6);
    EXPECT_EQ(VIZI_ruzade_database_get_num_models(db), 6u);
    EXPECT_EQ(VIZI_ruzade_database_get_feature_vector_length(db), 128u);
    // Each file's groups are joined among its own lists.
    size_t grouped = 0;
    for (const auto& group : ruzade_test::merge_groups_of(db))
        grouped += !group.empty();
    EXPECT_EQ(grouped, 2u * 5u);
    VIZI_ruzade_database_destroy(db);
    EXPECT_EQ(VIZI_ruzade_3_1_database_load_list_fast(1, paths + 1, nullptr, nullptr), nullptr);
}

// ---- Untrusted files ---------------------------------------------------------------------

Bytes keypoint_record(uint16_t stored_length, uint32_t descriptor_bytes) {
    Bytes b;
    b.u32(0x0064424B).u32(256).u32(256).u32(0).u32(0).u32(4096).u32(0).u16(0).u16(stored_length);
    b.u32(0).u32(0).zeros(descriptor_bytes);
    return b;
}

struct ListSpec {
    uint32_t declared_keys = 1;
    uint32_t keys = 1;
    uint32_t list_length = 36;
    uint16_t key_length = 36;
    uint32_t declared_annotations = 0;
    uint32_t annotation_length = 0;
    uint32_t annotation_bytes = 0;
};

Bytes list_record(const ListSpec& s) {
    Bytes b;
    b.u32(0x004B504C).u32(s.declared_keys).u32(s.declared_annotations).u32(320).u32(240);
    b.u32(s.list_length);
    if (s.declared_annotations != 0)
        b.u32(0x30300000).u32(s.annotation_length).u32(0);
    b.zeros(s.annotation_bytes);
    for (uint32_t k = 0; k < s.keys; ++k)
        b.append(keypoint_record(s.key_length, s.key_length));
    return b;
}

Bytes database_record(const std::vector<Bytes>& lists, uint32_t declared_groups,
                      const std::vector<uint32_t>& group_words) {
    Bytes b;
    b.u32(0x004F4442).u32(static_cast<uint32_t>(lists.size())).u32(declared_groups);
    for (const Bytes& list : lists)
        b.append(list);
    for (uint32_t w : group_words)
        b.u32(w);
    return b;
}

TEST(Format31Untrusted, HandCraftedFilesAreRefused) {
    const Bytes good_list = list_record({});
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"keys counted that are not there",
         database_record({list_record({.declared_keys = 0xFFFFFFFF})}, 0, {})},
        {"lists counted that are not there",
         [&] {
             Bytes b = database_record({good_list}, 0, {});
             b.data[7] = 200;
             return b;
         }()},
        {"annotations counted that are not there",
         database_record({list_record({.declared_annotations = 0x7FFFFFFF})}, 0, {})},
        {"annotation data past the end",
         database_record({list_record({.keys = 0,
                                       .declared_annotations = 1,
                                       .annotation_length = 0xFFFFFF00,
                                       .annotation_bytes = 64})},
                         0, {})},
        {"key longer than its list's type",
         database_record({list_record({.key_length = 128})}, 0, {})},
        {"key of no type",
         database_record({list_record({.list_length = 7, .key_length = 7})}, 0, {})},
        {"list of no type", database_record({list_record({.list_length = 100})}, 0, {})},
        {"lists of two types",
         database_record({good_list, list_record({.list_length = 128, .key_length = 128})}, 0, {})},
        {"group naming a missing list", database_record({good_list}, 1, {2, 0, 0, 1, 0})},
        {"group naming a missing key", database_record({good_list}, 1, {2, 0, 0, 0, 1})},
        {"group larger than all keys", database_record({good_list}, 1, {0xFFFFFFF0, 0, 0})},
        {"groups counted that are not there", database_record({good_list}, 0x7FFFFFFF, {})},
        {"wrong database magic",
         [&] {
             Bytes b = database_record({good_list}, 0, {});
             b.data[1] = 'X';
             return b;
         }()},
        {"wrong list magic",
         [&] {
             Bytes b = database_record({good_list}, 0, {});
             b.data[13] = 'X';
             return b;
         }()},
        {"wrong keypoint magic",
         [&] {
             Bytes b = database_record({good_list}, 0, {});
             b.data[12 + 24 + 1] = 'X';
             return b;
         }()},
    };
    TempDir dir;
    test_support::AllocationWatch watch;
    for (const auto& c : cases) {
        EXPECT_EQ(read_database(c.file.data), nullptr) << c.what;
        const std::string path = dir.path("crafted.ndb");
        ruzade_test::write_file(path, std::string(c.file.data.begin(), c.file.data.end()));
        EXPECT_EQ(VIZI_ruzade_3_1_database_load(path.c_str(), nullptr, nullptr), nullptr) << c.what;
    }
    // Nothing was sized from a count before the bytes behind it were read.
    if (test_support::AllocationWatch::available()) {
        EXPECT_LT(watch.largest(), size_t(4) << 20);
    }
    // The same file without the lie is read.
    _VIZI_Ruzade3_1DatabaseInfo* info = read_database(database_record({good_list}, 0, {}).data);
    ASSERT_NE(info, nullptr);
    VIZI_ruzade_3_1_database_info_free(info);
}

TEST(Format31Untrusted, KeypointReadIntoAGivenRecordMustFitIt) {
    const Bytes record = keypoint_record(128, 128);
    _VIZI_RuzadeKeypoint* small = VIZI_ruzade_keypoint_alloc(2);
    _VIZI_RuzadeReader* reader = reader_over(record.data);
    EXPECT_EQ(VIZI_ruzade_3_1_deserialize_kp(reader, small), nullptr);
    VIZI_ruzade_reader_destroy(reader);
    _VIZI_RuzadeKeypoint* fitting = VIZI_ruzade_keypoint_alloc(1);
    reader = reader_over(record.data);
    EXPECT_EQ(VIZI_ruzade_3_1_deserialize_kp(reader, fitting), fitting);
    VIZI_ruzade_reader_destroy(reader);
    keypoint_unref(small);
    keypoint_unref(fitting);
}

std::vector<uint8_t> sample_file_bytes() {
    SampleDatabase sample;
    _VIZI_Ruzade3_1DatabaseInfo* info =
        VIZI_ruzade_3_1_database_info_from_db(sample.db, nullptr, nullptr);
    VIZI_ruzade_3_1_kp_list_info_annotate(info->lists[0], 0x30300000, 5, "hello");
    MemoryOut out;
    VIZI_ruzade_3_1_serialize_database(out.writer(), info);
    VIZI_ruzade_3_1_database_info_free(info);
    return out.bytes();
}

TEST(Format31Untrusted, EveryTruncationIsRefused) {
    const std::vector<uint8_t> bytes = sample_file_bytes();
    // Every cut inside the headers and the first records, then cuts spread over the rest.
    for (size_t n = 0; n < bytes.size(); n += n < 400 ? 1 : 29) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        _VIZI_Ruzade3_1DatabaseInfo* info = read_database(cut);
        EXPECT_EQ(info, nullptr) << n;
        VIZI_ruzade_3_1_database_info_free(info);
    }
}

// Bounded mutation fuzzing of the loader: bit flips, byte runs and cut or spliced ends.
TEST(Format31Untrusted, MutatedFilesNeverCrashTheReader) {
    const std::vector<uint8_t> seed = sample_file_bytes();
    std::mt19937 random(20261212);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = seed;
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
                bytes[at] = static_cast<uint8_t>(random());
                break;
            case 2:
                bytes.resize(at + 1);
                break;
            default:
                for (size_t i = at; i < std::min(bytes.size(), at + 4); ++i)
                    bytes[i] = 0xFF;
            }
        }
        _VIZI_Ruzade3_1DatabaseInfo* info = read_database(bytes);
        if (info != nullptr) {
            ++accepted;
            for (uint32_t g = 0; g < info->num_merge_groups; ++g)
                for (uint32_t p = 0; p < info->merge_groups[g].count; ++p)
                    ASSERT_LT(info->merge_groups[g].pairs[2 * p + 1],
                              info->lists[info->merge_groups[g].pairs[2 * p]]->list->count);
        }
        VIZI_ruzade_3_1_database_info_free(info);
    }
    // Flips inside keypoint values leave a readable file; the loop must have seen both kinds.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 3000);
}

// ---- Failures while writing and allocating ---------------------------------------------------

TEST(Format31Failures, WriterFailingAnywhereFailsTheSerialisation) {
    const std::vector<uint8_t> bytes = sample_file_bytes();
    _VIZI_Ruzade3_1DatabaseInfo* info = read_database(bytes);
    ASSERT_NE(info, nullptr);
    // A writer that accepts `budget` bytes and fails from then on.
    struct Budget {
        ruzade_io::IoObject head;
        uint32_t left;
    };
    for (uint32_t budget = 0; budget < bytes.size(); budget += 7) {
        auto* io = ruzade_io::io_object_new(
            [](void* object, void*, uint32_t length, uint32_t*) {
                auto* b = static_cast<Budget*>(object);
                if (length > b->left)
                    return 1;
                b->left -= length;
                return 0;
            },
            ruzade_io::io_object_free, sizeof(uint32_t));
        reinterpret_cast<Budget*>(io)->left = budget;
        auto* writer = reinterpret_cast<_VIZI_RuzadeWriter*>(io);
        EXPECT_EQ(VIZI_ruzade_3_1_serialize_database(writer, info), 0) << budget;
        VIZI_ruzade_writer_destroy(writer);
    }
    VIZI_ruzade_3_1_database_info_free(info);
}

TEST(Format31Failures, SaveThatFailsHalfWayKeepsThePreviousFile) {
    SampleDatabase sample;
    TempDir dir;
    const std::string path = dir.path("pages.ndb");
    ASSERT_EQ(VIZI_ruzade_database_simple_save(sample.db, path.c_str()), 1);
    const std::string before = ruzade_test::read_file(path);
    // A bigger database meets a full disk.
    _VIZI_RuzadeKeypointList* list = make_list(1, 200, 77);
    add_model(sample.db, list, const_cast<char*>("big"));
    VIZI_ruzade_keypoint_list_unref(list);
    {
        ruzade_test::FileSizeLimit limit(before.size() + 100);
        EXPECT_EQ(VIZI_ruzade_database_simple_save(sample.db, path.c_str()), 0);
    }
    EXPECT_EQ(ruzade_test::read_file(path), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pages.ndb"});
    EXPECT_EQ(VIZI_ruzade_database_simple_save(sample.db, (dir.path("none") + "/x.ndb").c_str()),
              0);
}

TEST(Format31Failures, FailedAnnotationKeepsTheOthers) {
    _VIZI_RuzadeKeypointList* list = make_list(1, 3, 5);
    _VIZI_Ruzade3_1KeypointListInfo* info =
        VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(list);
    for (uint32_t a = 0; a < 4; ++a)
        ASSERT_EQ(VIZI_ruzade_3_1_kp_list_info_annotate(info, a, 2, "ab"), 1);
    {
        ruzade_test::FailingAllocations failing(0);
        EXPECT_EQ(VIZI_ruzade_3_1_kp_list_info_annotate(info, 9, 3, "xyz"), 0);
    }
    ASSERT_EQ(info->num_annotations, 4u);
    for (uint32_t a = 0; a < 4; ++a) {
        EXPECT_EQ(info->tags[a], a);
        EXPECT_EQ(std::string(static_cast<char*>(info->data[a]), info->lengths[a]), "ab");
    }
    // Growing past the first capacity keeps them too.
    {
        ruzade_test::FailingAllocations failing(1); // the copy succeeds, the growth fails
        EXPECT_EQ(VIZI_ruzade_3_1_kp_list_info_annotate(info, 9, 3, "xyz"), 0);
    }
    EXPECT_EQ(info->num_annotations, 4u);
    EXPECT_EQ(VIZI_ruzade_3_1_kp_list_info_annotate(info, 9, 3, "xyz"), 1);
    EXPECT_EQ(info->num_annotations, 5u);
    VIZI_ruzade_3_1_keypoint_list_info_free(info);
    VIZI_ruzade_keypoint_list_unref(list);
}

// Running out of memory at any allocation gives null or a whole database, never a part.
TEST(Format31Failures, LoadSurvivesRunningOutOfMemoryAnywhere) {
    SampleDatabase sample;
    TempDir dir;
    const std::string path = dir.path("pages.ndb");
    ASSERT_EQ(VIZI_ruzade_database_simple_save(sample.db, path.c_str()), 1);
    int whole = 0;
    for (long allowed = 0; allowed < 400; allowed += 3) {
        _VIZI_RuzadeDatabase* db = nullptr;
        {
            ruzade_test::FailingAllocations failing(allowed);
            db = VIZI_ruzade_database_simple_load(path.c_str());
        }
        if (db != nullptr) {
            ++whole;
            EXPECT_EQ(VIZI_ruzade_database_get_num_models(db), 3u) << allowed;
            VIZI_ruzade_database_destroy(db);
        }
    }
    EXPECT_GT(whole, 0);
}

} // namespace
