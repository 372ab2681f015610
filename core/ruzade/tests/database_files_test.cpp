// Database files: saving and loading in format 3.1, upgrading 3.0 model sets, loading many
// files at once, files that must be refused, the registry by file name and stream adapters.
#include "../../base/tests/memory_use.h"
#include "front_support.h"
#include "log_capture.h"

#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>
#include <crvobjrec/ruzade_stream_io.h>

#include "model_annotations.h"

// The engine's own records, to check the public mirrors the front relies on.
#include "format_3_0.h"
#include "reader_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Vudaviz;
using front_test::shared_page_list;

namespace {

static_assert(offsetof(_VIZI_Ruzade3_0ModelFields, list) == offsetof(_VIZI_Ruzade3_0Model, list));
static_assert(offsetof(_VIZI_Ruzade3_0ModelFields, name) == offsetof(_VIZI_Ruzade3_0Model, name));
static_assert(offsetof(_VIZI_Ruzade3_0ModelFields, value) == offsetof(_VIZI_Ruzade3_0Model, value));
static_assert(offsetof(_VIZI_Ruzade3_0ModelFields, text) == offsetof(_VIZI_Ruzade3_0Model, text));
static_assert(offsetof(_VIZI_Ruzade3_0ModelFields, height) ==
              offsetof(_VIZI_Ruzade3_0Model, height));
static_assert(sizeof(_VIZI_Ruzade3_0ModelFields) == sizeof(_VIZI_Ruzade3_0Model));
static_assert(offsetof(_VIZI_RuzadeIoObjectFields, transfer) ==
              offsetof(ruzade_io::IoObject, transfer));
static_assert(offsetof(_VIZI_RuzadeIoObjectFields, destroy) ==
              offsetof(ruzade_io::IoObject, destroy));

using Bytes = std::vector<uint8_t>;

std::string temp_path(const std::string& name) {
    return std::string(QK_TEST_BINARY_DIR) + "/files_test_" + name;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes saved(RuzAdeDatabase* database) {
    std::ostringstream out;
    EXPECT_EQ(database->save_to(out), RESULT_SUCCESS);
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

// A database of the pages with their labels ("<page>.jpg") and groups.
RuzAdeDatabase* database_of(const std::vector<std::string>& pages, uint32_t group = 0) {
    auto* database = new RuzAdeDatabase();
    for (const std::string& page : pages)
        EXPECT_EQ(database->add_model(page + ".jpg", shared_page_list(page), group),
                  RESULT_SUCCESS);
    return database;
}

std::string recognised(RuzAdeDatabase* database, const std::string& page) {
    Held<RuzAdeQuery> query;
    EXPECT_EQ(query->recognize(database, shared_page_list(page), 0), RESULT_SUCCESS);
    RuzAdeQuery::MatchInfo match;
    if (query->get_num_matches() == 0 || query->get_match_info(0, &match) != RESULT_SUCCESS)
        return "";
    return match.label;
}

std::vector<std::string> labels_by_number(RuzAdeDatabase* database) {
    std::vector<std::string> labels;
    RuzAdeDatabase::ModelInfo info;
    for (uint32_t n = 1; database->get_model_info_by_number(n, &info) == RESULT_SUCCESS; ++n)
        labels.push_back(info.label);
    return labels;
}

// A 3.1 file written by the engine itself, with a label annotation per list as given and,
// unless told otherwise, a 16-byte distance annotation.
Bytes engine_file(const std::vector<std::string>& pages, const std::vector<std::string>& labels,
                  uint32_t distance_length = 16) {
    struct Context {
        const std::vector<std::string>* labels;
        uint32_t distance_length;
    } context{&labels, distance_length};
    _VIZI_RuzadeDatabase* database = VIZI_ruzade_database_new(nullptr);
    for (size_t i = 0; i < pages.size(); ++i)
        VIZI_ruzade_database_add(database,
                                 RuzAdeInternals::keypoint_list_peek_c(shared_page_list(pages[i])),
                                 reinterpret_cast<void*>(i), nullptr);
    auto annotate = [](_VIZI_Ruzade3_1KeypointListInfo* info, void* user, void* argument) {
        const auto* c = static_cast<const Context*>(argument);
        const std::string& label = (*c->labels)[reinterpret_cast<size_t>(user)];
        const uint8_t distance[16] = {0, 0, 0, 1};
        VIZI_ruzade_3_1_kp_list_info_annotate(info, MODEL_LABEL_TAG,
                                              static_cast<uint32_t>(label.size()), label.data());
        VIZI_ruzade_3_1_kp_list_info_annotate(info, MODEL_DISTANCE_TAG, c->distance_length,
                                              distance);
        return 1;
    };
    _VIZI_Ruzade3_1DatabaseInfo* info =
        VIZI_ruzade_3_1_database_info_from_db(database, annotate, &context);
    void* data = nullptr;
    uint32_t size = 0;
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&data, &size);
    EXPECT_EQ(VIZI_ruzade_3_1_serialize_database(writer, info), 1);
    VIZI_ruzade_writer_destroy(writer);
    VIZI_ruzade_3_1_database_info_free(info);
    VIZI_ruzade_database_destroy(database);
    Bytes bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    std::free(data);
    return bytes;
}

TEST(RuzAdeDatabaseFiles, SavedDatabaseLoadsBackWithEverythingButGroupsAndNumbers) {
    Held<RuzAdeDatabase> original(database_of({"robot"}));
    Held<RuzAdeKeypointList> blox(front_test::page_list("blox"));
    ASSERT_EQ(original->add_model("blox.jpg", blox.object, 2), RESULT_SUCCESS);
    ASSERT_EQ(original->add_model("logo.jpg", shared_page_list("logo"), 3), RESULT_SUCCESS);
    // A second picture of the same page merges its keypoints with the first one's.
    ASSERT_EQ(original->add_model("blox again", shared_page_list("blox"), 0), RESULT_SUCCESS);
    ASSERT_EQ(original->remove_model("robot.jpg"), RESULT_SUCCESS);
    ASSERT_EQ(original->set_model_distance(2, 30.0f, "cm"), RESULT_SUCCESS);
    const std::string path = temp_path("round_trip.ndb");
    ASSERT_EQ(original->save_to(path.c_str()), RESULT_SUCCESS);

    Held<RuzAdeDatabase> loaded;
    ASSERT_EQ(loaded->load_from(path.c_str()), RESULT_SUCCESS);
    EXPECT_EQ(labels_by_number(loaded.object),
              (std::vector<std::string>{"blox.jpg", "logo.jpg", "blox again"}));
    RuzAdeDatabase::ModelInfo info;
    ASSERT_EQ(loaded->get_model_info_by_label("blox.jpg", &info), RESULT_SUCCESS);
    EXPECT_EQ(info.group, 0u);
    EXPECT_FLOAT_EQ(info.distance, 30.0f);
    EXPECT_EQ(info.units, "cm");
    EXPECT_EQ(info.num_features, blox->get_num_features());
    EXPECT_EQ(info.width, blox->get_image_width());
    std::vector<FeaturePoint> before, after;
    blox->get_feature_points(&before);
    loaded->get_model_feature_points(1, &after);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Positions are stored in fixed point.
        ASSERT_NEAR(before[i].x, after[i].x, 0.01) << i;
        ASSERT_NEAR(before[i].y, after[i].y, 0.01) << i;
    }
    EXPECT_EQ(recognised(loaded.object, "logo"), "logo.jpg");

    // Saved again, the loaded database gives the same bytes: labels, distances, keypoints and
    // merged keypoints all came through.
    const Bytes file = read_bytes(path);
    const uint32_t merge_groups =
        uint32_t{file[8]} << 24 | uint32_t{file[9]} << 16 | uint32_t{file[10]} << 8 | file[11];
    EXPECT_GT(merge_groups, 0u);
    EXPECT_EQ(saved(loaded.object), file);
    std::filesystem::remove(path);
}

TEST(RuzAdeDatabaseFiles, LoadingAddsToWhatIsThereAndNeverEmptiesIt) {
    Held<RuzAdeDatabase> source(database_of({"blox", "coins", "logo"}));
    const Bytes file = saved(source.object);

    Held<RuzAdeDatabase> database(database_of({"robot"}));
    ASSERT_EQ(database->load_from(file.data(), static_cast<unsigned>(file.size())), RESULT_SUCCESS);
    EXPECT_EQ(labels_by_number(database.object),
              (std::vector<std::string>{"robot.jpg", "blox.jpg", "coins.jpg", "logo.jpg"}));
    // Again: every model is refused as an ordinary add would refuse it, and nothing is lost.
    ASSERT_EQ(database->load_from(file.data(), static_cast<unsigned>(file.size())), RESULT_SUCCESS);
    EXPECT_EQ(database->get_num_models(), 4u);
    // Merged without checks one by one, but never under a label already in use.
    EXPECT_EQ(database->load_group_from_reader(nullptr, 4, true), RESULT_INVALID_ARGUMENT);
    const std::string path = temp_path("adds.ndb");
    write_bytes(path, file);
    EXPECT_EQ(database->load_group(path.c_str(), 4, true), RESULT_ALREADY_EXISTS);
    EXPECT_EQ(database->get_num_models(), 4u);
    EXPECT_EQ(database->get_num_groups(), 2u) << "the group comes with the file's magic";
    EXPECT_EQ(database->get_num_group_models(4), 0u);

    Held<RuzAdeDatabase> other(database_of({"robot"}));
    ASSERT_EQ(other->load_group(path.c_str(), 4, true), RESULT_SUCCESS);
    EXPECT_EQ(labels_by_number(other.object).size(), 4u);
    RuzAdeDatabase::ModelInfo info;
    other->get_model_info_by_label("coins.jpg", &info);
    EXPECT_EQ(info.group, 4u);
    EXPECT_EQ(info.num, 3u);
    EXPECT_EQ(other->get_num_group_models(4), 3u);
    EXPECT_EQ(other->get_num_groups(), 2u);
    std::filesystem::remove(path);
}

TEST(RuzAdeDatabaseFiles, AnEmptyDatabaseSavesToAFileThatLoadsAsAnEmptyDatabase) {
    Held<RuzAdeDatabase> empty;
    const std::string path = temp_path("empty.ndb");
    ASSERT_EQ(empty->save_to(path.c_str()), RESULT_SUCCESS);
    const Bytes file = read_bytes(path);
    EXPECT_EQ(file.size(), 12u);

    Held<RuzAdeDatabase> loaded;
    EXPECT_EQ(loaded->load_from(path.c_str()), RESULT_SUCCESS);
    EXPECT_EQ(loaded->get_num_models(), 0u);
    std::istringstream stream(std::string(file.begin(), file.end()));
    EXPECT_EQ(loaded->load_from(stream), RESULT_SUCCESS);
    Held<RuzAdeDatabase> full(database_of({"blox"}));
    EXPECT_EQ(full->load_from(file.data(), static_cast<unsigned>(file.size())), RESULT_SUCCESS);
    EXPECT_EQ(full->get_num_models(), 1u);
    std::filesystem::remove(path);
}

TEST(RuzAdeDatabaseFiles, UntrustedFilesAreRefusedWithoutChangingTheDatabase) {
    Held<RuzAdeDatabase> source(database_of({"blox", "logo"}));
    const Bytes good = saved(source.object);
    auto set_word = [](Bytes bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        return bytes;
    };
    // A file that ends before its magic is a failure, one whose body cannot be read an I/O
    // error, and one of another format or with contents no database holds is not recognised.
    constexpr unsigned long kFlipped = ~0ul; // a failure of the body, or still readable
    struct File {
        std::string what;
        Bytes bytes;
        unsigned long result;
    };
    std::vector<File> files = {
        {"no bytes", {}, RESULT_FAILURE},
        {"half a magic", {0, 'O'}, RESULT_FAILURE},
        {"other magic", {'A', 'B', 'C', 'D'}, RESULT_UNSUPPORTED_FORMAT},
        {"magic only", Bytes(good.begin(), good.begin() + 4), RESULT_IO_ERROR},
        {"lists beyond the file", set_word(good, 4, 0xFFFFFFFFu), RESULT_IO_ERROR},
        {"merge groups beyond the file", set_word(good, 8, 0x7FFFFFFFu), RESULT_IO_ERROR},
        {"keypoints beyond the file", set_word(good, 16, 0x00FFFFFFu), RESULT_IO_ERROR},
        {"unknown descriptor length", set_word(good, 32, 999), RESULT_IO_ERROR},
        {"repeated label", engine_file({"blox", "logo"}, {"same", "same"}),
         RESULT_UNSUPPORTED_FORMAT},
        {"short distance annotation", engine_file({"blox"}, {"blox"}, 8),
         RESULT_UNSUPPORTED_FORMAT},
    };
    for (size_t cut = 5; cut < good.size(); cut += good.size() / 40 + 1)
        files.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut),
                         RESULT_IO_ERROR});
    for (size_t at = 0; at < 400 && at < good.size(); at += 3) {
        Bytes flipped = good;
        flipped[at] ^= 0xA5;
        files.push_back({"byte " + std::to_string(at) + " flipped", flipped, kFlipped});
    }

    test_support::AllocationWatch watch;
    for (const auto& [what, bytes, expected] : files) {
        Held<RuzAdeDatabase> database;
        const unsigned long result =
            database->load_from(bytes.data(), static_cast<unsigned>(bytes.size()));
        if (expected != kFlipped) {
            EXPECT_EQ(result, expected) << what;
        } else {
            // A flipped byte inside a descriptor or a position still makes a readable file.
            if (result == RESULT_SUCCESS)
                continue;
            EXPECT_TRUE(result == RESULT_IO_ERROR || result == RESULT_UNSUPPORTED_FORMAT)
                << what << ": " << result;
        }
        EXPECT_EQ(database->get_num_models(), 0u) << what;
        EXPECT_EQ(labels_by_number(database.object).size(), 0u) << what;
    }
    // Counts beyond the file cost only what the file holds.
    if (test_support::AllocationWatch::available()) {
        EXPECT_LT(watch.largest(), size_t(4) << 20);
    }

    LogCapture log;
    Held<RuzAdeDatabase> database;
    const std::string path = temp_path("abcd.ndb");
    write_bytes(path, {'A', 'B', 'C', 'D'});
    EXPECT_EQ(database->load_group(path.c_str(), 8, false), RESULT_UNSUPPORTED_FORMAT);
    EXPECT_EQ(log.warnings("bad magic value (0x41 0x42 0x43 0x44): not a known database format"),
              1u);
    EXPECT_EQ(database->get_num_groups(), 2u) << "the group comes with the file's magic";
    EXPECT_EQ(database->save_group(temp_path("group8.ndb").c_str(), 8), RESULT_SUCCESS)
        << "a group of the database, without models";
    std::filesystem::remove(temp_path("group8.ndb"));
    // Without a magic there is no group.
    write_bytes(path, {0, 'O'});
    EXPECT_EQ(database->load_group(path.c_str(), 16, false), RESULT_FAILURE);
    EXPECT_EQ(log.warnings("error reading magic from database"), 1u);
    EXPECT_EQ(database->get_num_groups(), 2u);
    EXPECT_EQ(database->load_from(temp_path("missing.ndb").c_str()), RESULT_NOT_FOUND);
    EXPECT_EQ(log.warnings("not found"), 1u);
    std::filesystem::remove(path);
}

TEST(RuzAdeDatabaseFiles, AFailedSaveLeavesTheFileAsItWas) {
    Held<RuzAdeDatabase> database(database_of({"blox", "coins"}, 1));
    const std::string path = temp_path("kept.ndb");
    write_bytes(path, {'o', 'l', 'd'});
    for (long allowed = 0; allowed < 12; ++allowed) {
        unsigned long result = RESULT_SUCCESS;
        {
            front_test::EngineAllocationLimit limit(allowed);
            result = database->save_to(path.c_str());
        }
        ASSERT_NE(result, RESULT_SUCCESS) << allowed;
        ASSERT_EQ(read_bytes(path), (Bytes{'o', 'l', 'd'})) << allowed;
    }
    LogCapture log;
    EXPECT_EQ(database->save_group(path.c_str(), 2), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(database->save_to(temp_path("no/such/dir.ndb").c_str()), RESULT_IO_ERROR);
    EXPECT_EQ(log.warnings("for saving database"), 1u);

    // One group's file holds that group's models.
    Held<RuzAdeDatabase> more(database_of({"blox", "coins"}, 1));
    ASSERT_EQ(more->add_model("logo.jpg", shared_page_list("logo"), 2), RESULT_SUCCESS);
    ASSERT_EQ(more->save_group(path.c_str(), 2), RESULT_SUCCESS);
    Held<RuzAdeDatabase> loaded;
    ASSERT_EQ(loaded->load_from(path.c_str()), RESULT_SUCCESS);
    EXPECT_EQ(labels_by_number(loaded.object), (std::vector<std::string>{"logo.jpg"}));
    EXPECT_EQ(more->save(), RESULT_INVALID_ARGUMENT) << "not registered under a file name";
    std::filesystem::remove(path);
}

TEST(RuzAdeDatabaseFiles, OlderModelSetsAreUpgradedModelByModel) {
    Held<RuzAdeDatabase> source(database_of({"blox", "logo"}));
    for (uint32_t version : {3u, 4u}) {
        void* data = nullptr;
        uint32_t size = 0;
        _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&data, &size);
        ASSERT_EQ(
            VIZI_ruzade_compatibility__save_modelset_3_0(
                writer, RuzAdeInternals::database_peek_c(source.object), version, nullptr, nullptr),
            0);
        VIZI_ruzade_writer_destroy(writer);
        const Bytes file(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        std::free(data);
        ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "ZIZI");

        Held<RuzAdeDatabase> upgraded;
        ASSERT_EQ(upgraded->load_from(file.data(), size), RESULT_SUCCESS) << version;
        EXPECT_EQ(labels_by_number(upgraded.object),
                  (std::vector<std::string>{"model 1", "model 2"}))
            << version;
        RuzAdeDatabase::ModelInfo info;
        upgraded->get_model_info_by_number(2, &info);
        EXPECT_FLOAT_EQ(info.distance, 1.0f);
        EXPECT_EQ(info.num_features, shared_page_list("logo")->get_num_features());
        EXPECT_EQ(recognised(upgraded.object, "logo"), "model 2");
        // A model set cut short is refused as a whole.
        EXPECT_EQ(upgraded->load_from(file.data(), size / 2), RESULT_FAILURE);
        EXPECT_EQ(upgraded->get_num_models(), 2u);
    }
}

TEST(RuzAdeDatabaseFiles, ManyFilesLoadFastIntoOneDatabase) {
    Held<RuzAdeDatabase> first(database_of({"blox", "coins"}));
    Held<RuzAdeDatabase> second(database_of({"logo"}));
    Held<RuzAdeDatabase> clash(database_of({"coins"}));
    const std::string a = temp_path("fast_a.ndb"), b = temp_path("fast_b.ndb"),
                      c = temp_path("fast_c.ndb"), bad = temp_path("fast_bad.ndb");
    ASSERT_EQ(first->save_to(a.c_str()), RESULT_SUCCESS);
    ASSERT_EQ(second->save_to(b.c_str()), RESULT_SUCCESS);
    ASSERT_EQ(clash->save_to(c.c_str()), RESULT_SUCCESS);

    Held<RuzAdeDatabase> database;
    ASSERT_EQ(database->load_file_list_fast({a, temp_path("fast_missing.ndb"), b}), RESULT_SUCCESS);
    EXPECT_EQ(labels_by_number(database.object),
              (std::vector<std::string>{"blox.jpg", "coins.jpg", "logo.jpg"}));
    EXPECT_EQ(recognised(database.object, "coins"), "coins.jpg");
    EXPECT_EQ(database->get_num_groups(), 1u);

    // A file of another format, or one too short for a magic, stops the load with a failure.
    for (const Bytes& bytes : {Bytes{'Z', 'Z', 'Z', 'Z'}, Bytes{'Z', 'Z'}}) {
        write_bytes(bad, bytes);
        Held<RuzAdeDatabase> refused;
        EXPECT_EQ(refused->load_file_list_fast({a, bad, b}), RESULT_FAILURE) << bytes.size();
        EXPECT_EQ(refused->get_num_models(), 2u) << "the files before stay loaded";
    }
    Held<RuzAdeDatabase> repeated;
    EXPECT_EQ(repeated->load_file_list_fast({a, c}), RESULT_ALREADY_EXISTS);
    EXPECT_EQ(repeated->get_num_models(), 2u);
    for (const std::string& path : {a, b, c, bad})
        std::filesystem::remove(path);
}

TEST(RuzAdeDatabaseRegistry, DatabasesSharedByFileName) {
    const std::string path = temp_path("registry.ndb");
    std::filesystem::remove(path);
    unsigned long result = RESULT_SUCCESS;
    EXPECT_EQ(RuzAdeDatabase::get_by_filename(path.c_str(), false, &result), nullptr);
    EXPECT_EQ(result, RESULT_NOT_FOUND);

    RuzAdeDatabase* made = RuzAdeDatabase::get_by_filename(path.c_str(), true, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_num_models(), 0u);
    EXPECT_EQ(RuzAdeDatabase::try_by_filename(path.c_str()), made);
    EXPECT_EQ(made->ref_count(), 1u) << "the registry keeps no reference of its own";
    EXPECT_EQ(RuzAdeDatabase::get_by_filename(path.c_str(), false, nullptr), made);
    EXPECT_EQ(made->ref_count(), 2u);
    made->remove_ref();
    ASSERT_EQ(made->add_model("blox.jpg", shared_page_list("blox"), 0), RESULT_SUCCESS);
    ASSERT_EQ(made->save(), RESULT_SUCCESS);

    // Replacing an entry the registry holds no reference for releases nothing of it.
    Held<RuzAdeDatabase> replacement;
    RuzAdeDatabase::set_by_filename(path.c_str(), replacement.object);
    EXPECT_EQ(made->ref_count(), 1u);
    EXPECT_EQ(replacement->ref_count(), 2u);
    EXPECT_EQ(RuzAdeDatabase::try_by_filename(path.c_str()), replacement.object);
    EXPECT_EQ(labels_by_number(replacement.object), (std::vector<std::string>{"blox.jpg"}));
    made->remove_ref();

    // An entry the registry holds a reference for gives it back when replaced.
    Held<RuzAdeDatabase> third;
    RuzAdeDatabase::set_by_filename(path.c_str(), third.object);
    EXPECT_EQ(replacement->ref_count(), 1u);
    EXPECT_EQ(third->ref_count(), 2u);

    // A database that goes leaves the registry.
    const std::string other = temp_path("registry_other.ndb");
    RuzAdeDatabase* temporary = RuzAdeDatabase::get_by_filename(other.c_str(), true, nullptr);
    ASSERT_NE(temporary, nullptr);
    temporary->remove_ref();
    EXPECT_EQ(RuzAdeDatabase::try_by_filename(other.c_str()), nullptr);
    std::filesystem::remove(path);
}

TEST(RuzAdeDatabaseFiles, StreamsCarryDatabasesAndReportTheirFailures) {
    Held<RuzAdeDatabase> source(database_of({"blox", "coins"}));
    std::ostringstream out;
    ASSERT_EQ(source->save_to(out), RESULT_SUCCESS);
    std::istringstream in(out.str());
    Held<RuzAdeDatabase> loaded;
    ASSERT_EQ(loaded->load_from(in), RESULT_SUCCESS);
    EXPECT_EQ(labels_by_number(loaded.object), (std::vector<std::string>{"blox.jpg", "coins.jpg"}));

    LogCapture log("Vudaviz.Core.RuzAde.vizi-objrec-iostream");
    std::istringstream cut(out.str().substr(0, 100));
    Held<RuzAdeDatabase> refused;
    EXPECT_EQ(refused->load_from(cut), RESULT_IO_ERROR);
    EXPECT_EQ(log.warnings("bytes from istream"), 1u);
    std::istringstream spent("");
    spent.setstate(std::ios::failbit);
    EXPECT_EQ(refused->load_from(spent), RESULT_IO_ERROR);
    EXPECT_EQ(log.warnings("The istream read is in a bad state: is->good() = false"), 1u);
    EXPECT_EQ(refused->get_num_models(), 0u);

    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(source->save_to(broken), RESULT_IO_ERROR);
}

} // namespace
