// Model sets of format 3.0: round trips of both versions, refused files and the plain keypoint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../core/base/tests/memory_use.h"
#include "format_3_0.h"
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

std::vector<uint8_t> write_to_memory(const std::function<int(_VIZI_RuzadeWriter*)>& write,
                                     int* status) {
    void* block = nullptr;
    uint32_t size = 0;
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&block, &size);
    *status = write(writer);
    VIZI_ruzade_writer_destroy(writer);
    const auto* b = static_cast<const uint8_t*>(block);
    std::vector<uint8_t> bytes(b, b + size);
    std::free(block);
    return bytes;
}

// What the loader handed to its callback, copied.
struct LoadedModel {
    std::string name;
    float value;
    bool has_text;
    std::string text;
    uint32_t model_id, width, height;
    std::vector<_VIZI_RuzadeKeypoint*> keys; // one reference each
};

struct Loaded {
    int status = -1;
    std::vector<LoadedModel> models;
    ~Loaded() {
        for (auto& m : models)
            for (auto* kp : m.keys)
                keypoint_unref(kp);
    }
};

void load(const std::vector<uint8_t>& bytes, int check_magic, Loaded* out) {
    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_memory(
        bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, nullptr);
    out->status = VIZI_ruzade_compatibility__load_modelset_3_0(
        reader, check_magic,
        [](_VIZI_Ruzade3_0Model* model, void* argument) {
            LoadedModel copy{model->name,
                             model->value,
                             model->text != nullptr,
                             model->text ? model->text : "",
                             model->model_id,
                             model->width,
                             model->height,
                             {}};
            for (auto* kp : keypoints_of(model->list)) {
                keypoint_ref(kp);
                copy.keys.push_back(kp);
            }
            EXPECT_EQ(VIZI_ruzade_keypoint_list_is_finished(model->list), 1);
            static_cast<Loaded*>(argument)->models.push_back(std::move(copy));
        },
        out);
    VIZI_ruzade_reader_destroy(reader);
}

struct ModelSetDatabase {
    _VIZI_RuzadeDatabase* db = VIZI_ruzade_database_new(nullptr);
    std::string names[3] = {"keep a", "skip", "keep b"};
    ModelSetDatabase() {
        for (uint32_t m = 0; m < 3; ++m) {
            _VIZI_RuzadeKeypointList* list = make_list(1, 6 + m, 40 + m, 300 + m, 200 + m);
            add_model(db, list, names[m].data());
            VIZI_ruzade_keypoint_list_unref(list);
        }
    }
    ~ModelSetDatabase() { VIZI_ruzade_database_destroy(db); }
};

int keep_prefixed(void* name, void*) {
    return std::strncmp(static_cast<char*>(name), "keep", 4) == 0;
}

TEST(ModelSet30, RoundTripOfBothVersions) {
    ModelSetDatabase source;
    const auto models = models_of(source.db);
    for (uint32_t version : {3u, 4u}) {
        int status = -1;
        const std::vector<uint8_t> bytes = write_to_memory(
            [&](_VIZI_RuzadeWriter* w) {
                return VIZI_ruzade_compatibility__save_modelset_3_0(w, source.db, version,
                                                                    keep_prefixed, nullptr);
            },
            &status);
        ASSERT_EQ(status, 0);
        // The head is plain: magic, descriptor length, version, key word 0.
        Bytes head;
        head.text("ZIZI").u32(128).u32(version).u32(0);
        ASSERT_GT(bytes.size(), 16u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), head.data);
        // The body is scrambled: the model count 2 does not appear as it is.
        EXPECT_NE(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 20),
                  (std::vector<uint8_t>{0, 0, 0, 2}));

        Loaded loaded;
        load(bytes, 1, &loaded);
        ASSERT_EQ(loaded.status, 0) << version;
        ASSERT_EQ(loaded.models.size(), 2u);
        const _VIZI_RuzadeModel* written[] = {models[0], models[2]};
        for (uint32_t m = 0; m < 2; ++m) {
            const LoadedModel& got = loaded.models[m];
            EXPECT_EQ(got.name, "model " + std::to_string(m + 1));
            EXPECT_EQ(got.model_id, m + 1);
            EXPECT_EQ(got.value, 1.0f);
            EXPECT_EQ(got.has_text, version == 4);
            EXPECT_EQ(got.text, "");
            EXPECT_EQ(got.width, written[m]->keypoints->width);
            EXPECT_EQ(got.height, written[m]->keypoints->height);
            // The loader finishes each list, so compare the keys as sets.
            auto want = keypoints_of(written[m]->keypoints);
            ASSERT_EQ(got.keys.size(), want.size());
            for (const _VIZI_RuzadeKeypoint* w : want) {
                const _VIZI_RuzadeKeypoint* g = nullptr;
                for (auto* candidate : got.keys)
                    if (std::memcmp(candidate->descriptor, w->descriptor, 128) == 0)
                        g = candidate;
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(g->type, 1);
                EXPECT_NEAR(g->x, w->x, 1e-4);
                EXPECT_NEAR(g->y, w->y, 1e-4);
                EXPECT_NEAR(g->scale, w->scale, 1e-4);
                EXPECT_NEAR(g->orientation, w->orientation, 1e-6);
                EXPECT_EQ(g->user2, w->user2);
                EXPECT_EQ(g->user1, static_cast<int32_t>(double{g->scale} * g->x));
                EXPECT_EQ(g->orientation_bin, static_cast<uint8_t>(static_cast<int32_t>(
                                                  g->orientation * 5.729577951308232)));
                EXPECT_EQ(g->dip, 0.0f);
                EXPECT_EQ(keypoint_magnitude(g), keypoint_magnitude(w));
            }
        }
    }
}

// A version-3 set with one model and one keypoint, built field by field through the stream.
struct HandMade {
    uint32_t descriptor_length = 128;
    uint32_t version = 3;
    uint32_t key_word = 0x01020304;
    uint32_t keypoint_model_id = 5;
    std::string number = "1.5";
    // Counts and sizes as the file states them; 0: the true ones.
    uint32_t models = 0;
    uint32_t keys = 0;
    uint32_t name_length = 0;

    std::vector<uint8_t> bytes() const {
        Bytes plain;
        plain.text("ZIZI").u32(descriptor_length).u32(version).u32(key_word);
        ruzade_3_0::ScrambleStream stream;
        stream.set_key_word(key_word);
        Bytes body;
        auto scrambled_text = [&body](const std::string& s) {
            body.u32(static_cast<uint32_t>(s.size())).text(s);
        };
        body.u32(models != 0 ? models : 1).u32(5).u32(240).u32(320);
        body.u32(name_length != 0 ? name_length : 4).text("page");
        body.u32(keys != 0 ? keys : 1).u32(0).u32(keypoint_model_id).u32(9);
        for (int i = 0; i < 4; ++i)
            scrambled_text(number);
        body.zeros(128);
        for (uint8_t& b : body.data)
            b = stream.scramble(b);
        plain.append(body);
        return plain.data;
    }
};

TEST(ModelSet30, HandMadeSetIsReadWithItsKeyWord) {
    Loaded loaded;
    load(HandMade{}.bytes(), 1, &loaded);
    ASSERT_EQ(loaded.status, 0);
    ASSERT_EQ(loaded.models.size(), 1u);
    EXPECT_EQ(loaded.models[0].name, "page");
    EXPECT_EQ(loaded.models[0].model_id, 5u);
    EXPECT_EQ(loaded.models[0].width, 320u);
    EXPECT_EQ(loaded.models[0].height, 240u);
    EXPECT_EQ(loaded.models[0].value, 1.0f); // version 3
    EXPECT_FALSE(loaded.models[0].has_text);
    ASSERT_EQ(loaded.models[0].keys.size(), 1u);
    const _VIZI_RuzadeKeypoint* kp = loaded.models[0].keys[0];
    EXPECT_EQ(kp->x, 1.5f);
    EXPECT_EQ(kp->user1, 2); // 1.5 x 1.5 truncated
    EXPECT_EQ(kp->user2, 9);
    EXPECT_EQ(kp->orientation_bin, 8); // 1.5 rad is 85.9 degrees

    // Without the magic check the reader starts after it.
    const std::vector<uint8_t> bytes = HandMade{}.bytes();
    load(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), 0, &loaded);
    EXPECT_EQ(loaded.status, 0);
}

TEST(ModelSet30, RefusedSets) {
    const std::vector<uint8_t> good = HandMade{}.bytes();
    std::vector<uint8_t> bad_magic = good;
    bad_magic[0] = 'X';
    std::vector<uint8_t> other_key = good;
    other_key[15] ^= 1; // the body no longer unscrambles
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
        const char* warning;
    } cases[] = {
        {"wrong magic", bad_magic, 3, ""},
        {"36-byte descriptors", HandMade{.descriptor_length = 36}.bytes(), 3,
         "WARNING: only 128-byte modelsets supported for now.\n"},
        {"version 2", HandMade{.version = 2}.bytes(), 3,
         "WARNING: cannot read very early Rovezu model-sets.\n"},
        {"unknown version 9", HandMade{.version = 9}.bytes(), 3, ""},
        {"keypoint of an unknown model", HandMade{.keypoint_model_id = 77}.bytes(), 3,
         "WARNING: model_id 77 has not been heard of.\n"},
        {"number that does not convert", HandMade{.number = "x1"}.bytes(), 3, ""},
        {"empty number", HandMade{.number = ""}.bytes(), 3, ""},
        {"magic cut short", std::vector<uint8_t>(good.begin(), good.begin() + 2), 4, ""},
        {"empty file", {}, 2, ""},
        {"descriptor block cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), 4, ""},
    };
    for (const auto& c : cases) {
        Loaded loaded;
        testing::internal::CaptureStderr();
        load(c.bytes, 1, &loaded);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.what;
        EXPECT_EQ(loaded.status, c.status) << c.what;
        EXPECT_TRUE(loaded.models.empty()) << c.what;
    }
    // Another key word scrambles differently; nothing but failure or garbage can come of it.
    Loaded loaded;
    testing::internal::CaptureStderr();
    load(other_key, 1, &loaded);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(loaded.status, 0);
}

TEST(ModelSet30, CountsThatLieCostOnlyWhatTheFileHolds) {
    test_support::AllocationWatch watch;
    const struct {
        const char* what;
        HandMade set;
    } cases[] = {
        {"models counted that are not there", HandMade{.models = 0xFFFFFFFF}},
        {"keypoints counted that are not there", HandMade{.keys = 0xFFFFFFF0}},
        {"name longer than the file", HandMade{.name_length = 0x7FFFFFF0}},
    };
    for (const auto& c : cases) {
        Loaded loaded;
        testing::internal::CaptureStderr();
        load(c.set.bytes(), 1, &loaded);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(loaded.status, 0) << c.what;
        EXPECT_TRUE(loaded.models.empty()) << c.what;
    }
    if (test_support::AllocationWatch::available()) {
        EXPECT_LT(watch.largest(), size_t(4) << 20);
    }
}

TEST(ModelSet30, TruncatedAndMutatedSetsNeverCrash) {
    ModelSetDatabase source;
    int status = -1;
    const std::vector<uint8_t> bytes = write_to_memory(
        [&](_VIZI_RuzadeWriter* w) {
            return VIZI_ruzade_compatibility__save_modelset_3_0(w, source.db, 4, nullptr, nullptr);
        },
        &status);
    ASSERT_EQ(status, 0);
    testing::internal::CaptureStderr();
    for (size_t n = 0; n < bytes.size(); n += n < 300 ? 1 : 23) {
        Loaded loaded;
        load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), 1, &loaded);
        EXPECT_NE(loaded.status, 0) << n;
        EXPECT_TRUE(loaded.models.empty());
    }
    std::mt19937 random(3030);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> mutated = bytes;
        for (int m = 0; m < 1 + static_cast<int>(random() % 3); ++m)
            mutated[random() % mutated.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        Loaded loaded;
        load(mutated, 1, &loaded);
    }
    testing::internal::GetCapturedStderr();
}

TEST(ModelSet30, SaveRefusesWhatItCannotWrite) {
    ModelSetDatabase source;
    int status = -1;
    for (uint32_t version : {2u, 5u}) {
        write_to_memory(
            [&](_VIZI_RuzadeWriter* w) {
                return VIZI_ruzade_compatibility__save_modelset_3_0(w, source.db, version, nullptr,
                                                                    nullptr);
            },
            &status);
        EXPECT_EQ(status, 6) << version;
    }
    _VIZI_RuzadeDatabaseNewOptions* options = VIZI_ruzade_database_new_options_new();
    options->feature_vector_length = 36;
    _VIZI_RuzadeDatabase* small = VIZI_ruzade_database_new(options);
    VIZI_ruzade_database_new_options_destroy(options);
    write_to_memory(
        [&](_VIZI_RuzadeWriter* w) {
            return VIZI_ruzade_compatibility__save_modelset_3_0(w, small, 3, nullptr, nullptr);
        },
        &status);
    EXPECT_EQ(status, 6);
    VIZI_ruzade_database_destroy(small);
    // A failing writer's status is passed on.
    FILE* read_only = std::fopen("/dev/null", "r");
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_stdio_fp(read_only);
    EXPECT_EQ(VIZI_ruzade_compatibility__save_modelset_3_0(writer, source.db, 3, nullptr, nullptr),
              1);
    VIZI_ruzade_writer_destroy(writer);
}

TEST(ModelSet30, PlainKeypointLayoutAndRoundTrip) {
    _VIZI_RuzadeKeypoint* kp = make_keypoint(1, 99);
    int status = -1;
    const std::vector<uint8_t> bytes = write_to_memory(
        [&](_VIZI_RuzadeWriter* w) { return VIZI_ruzade_compatibility__save_keypoint(w, kp); },
        &status);
    ASSERT_EQ(status, 0);
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    Bytes expected;
    expected.u32(static_cast<uint32_t>(kp->user2)).u32(static_cast<uint32_t>(kp->user1));
    expected.u32(bits(kp->y)).u32(bits(kp->x)).u32(bits(kp->scale)).u32(bits(kp->orientation));
    expected.zeros(20);
    ASSERT_EQ(bytes.size(), 24u + 20u + 128u + 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), expected.data);
    EXPECT_EQ(bytes[44 + 72], kp->descriptor[0]); // stored through the permutation
    EXPECT_EQ(bytes[44 + 50], kp->descriptor[127]);

    _VIZI_RuzadeKeypoint* back = VIZI_ruzade_keypoint_alloc(1);
    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_memory(
        bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, nullptr);
    EXPECT_EQ(VIZI_ruzade_compatibility__load_keypoint(reader, back), 0);
    VIZI_ruzade_reader_destroy(reader);
    EXPECT_EQ(back->x, kp->x);
    EXPECT_EQ(back->dip, kp->dip);
    EXPECT_EQ(back->user1, kp->user1);
    EXPECT_EQ(0, std::memcmp(back->descriptor, kp->descriptor, 128));
    EXPECT_EQ(*keypoint_magnitude(back), *keypoint_magnitude(kp));

    // A short descriptor block, and keypoints of another type.
    reader = VIZI_ruzade_reader_from_memory(bytes.data(), 44 + 100, nullptr, nullptr);
    EXPECT_EQ(VIZI_ruzade_compatibility__load_keypoint(reader, back), 4);
    VIZI_ruzade_reader_destroy(reader);
    _VIZI_RuzadeKeypoint* small = VIZI_ruzade_keypoint_alloc(2);
    reader = VIZI_ruzade_reader_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                            nullptr, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VIZI_ruzade_compatibility__load_keypoint(reader, small), 6);
    char message[96];
    std::snprintf(message, sizeof message, "error loading keypoint %p: wrong type of keypoint.\n",
                  static_cast<void*>(small));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    VIZI_ruzade_reader_destroy(reader);
    write_to_memory(
        [&](_VIZI_RuzadeWriter* w) { return VIZI_ruzade_compatibility__save_keypoint(w, small); },
        &status);
    EXPECT_EQ(status, 6);
    for (auto* k : {kp, back, small})
        keypoint_unref(k);
}

} // namespace
