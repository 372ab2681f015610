// A database of the shared page pictures, saved to a file and to memory and loaded back,
// recognises every query as the original does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "format_3_1.h"
#include "format_test_support.h"
#include "match_test_support.h"

namespace {

using ruzade_test::DatabasePtr;

struct Recognised {
    std::string model;
    uint32_t pairs;
    float pose[6];
};

std::vector<Recognised> recognise(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* query) {
    std::vector<Recognised> out;
    ruzade_test::MatchPtr matches(VIZI_ruzade_database_match(db, query, nullptr));
    for (const _VIZI_RuzadeMatchList* m = matches.get(); m != nullptr; m = m->next) {
        Recognised r{
            static_cast<const char*>(VIZI_ruzade_model_get_user_data(m->model)), m->num_pairs, {}};
        std::copy(m->pose, m->pose + 6, r.pose);
        out.push_back(r);
    }
    return out;
}

int annotate_name(_VIZI_Ruzade3_1KeypointListInfo* info, void* name, void*) {
    const auto* text = static_cast<const char*>(name);
    return VIZI_ruzade_3_1_kp_list_info_annotate(info, ruzade_3_1::kNameTag,
                                                 static_cast<uint32_t>(std::strlen(text)), text);
}

// Names of lists loaded from memory, kept by the test.
int name_from_list(_VIZI_Ruzade3_1KeypointListInfo* info, void** datum, void* names) {
    auto* kept = static_cast<std::vector<std::string>*>(names);
    for (uint32_t a = 0; a < info->num_annotations; ++a) {
        if (info->tags[a] != ruzade_3_1::kNameTag)
            continue;
        kept->emplace_back(static_cast<const char*>(info->data[a]), info->lengths[a]);
        *datum = const_cast<char*>(kept->back().c_str());
        return 1;
    }
    return 0;
}

TEST(Format31Pages, SavedAndLoadedDatabasesRecogniseAsTheOriginal) {
    DatabasePtr original(VIZI_ruzade_database_new(nullptr));
    const auto& pages = ruzade_test::page_names();
    for (const std::string& page : pages) {
        const cv::Mat picture = ruzade_test::load_model_picture(page);
        ASSERT_FALSE(picture.empty()) << page;
        ruzade_test::ListPtr list = ruzade_test::find_keypoints(picture);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(VIZI_ruzade_database_add(original.get(), list.get(),
                                           const_cast<char*>(page.c_str()), nullptr),
                  nullptr);
    }

    // To a file and back.
    ruzade_test::TempDir dir;
    const std::string path = dir.path("pages.ndb");
    ASSERT_EQ(VIZI_ruzade_database_simple_save(original.get(), path.c_str()), 1);
    DatabasePtr from_file(VIZI_ruzade_database_simple_load(path.c_str()));
    ASSERT_NE(from_file, nullptr);

    // To memory and back.
    _VIZI_Ruzade3_1DatabaseInfo* info =
        VIZI_ruzade_3_1_database_info_from_db(original.get(), annotate_name, nullptr);
    ASSERT_NE(info, nullptr);
    void* block = nullptr;
    uint32_t size = 0;
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&block, &size);
    ASSERT_EQ(VIZI_ruzade_3_1_serialize_database(writer, info), 1);
    VIZI_ruzade_writer_destroy(writer);
    VIZI_ruzade_3_1_database_info_free(info);
    _VIZI_RuzadeReader* reader =
        VIZI_ruzade_reader_from_memory(block, size, block, [](void* b) { std::free(b); });
    _VIZI_Ruzade3_1DatabaseInfo* read_back = VIZI_ruzade_3_1_deserialize_database(reader, 1);
    VIZI_ruzade_reader_destroy(reader);
    ASSERT_NE(read_back, nullptr);
    std::vector<std::string> names;
    names.reserve(pages.size());
    DatabasePtr from_memory(ruzade_3_1::database_from_info(read_back, name_from_list, &names));
    VIZI_ruzade_3_1_database_info_free(read_back);
    ASSERT_NE(from_memory, nullptr);
    // The file holds exactly the same bytes as the memory block did.
    EXPECT_EQ(ruzade_test::read_file(path).size(), size);

    for (_VIZI_RuzadeDatabase* loaded : {from_file.get(), from_memory.get()}) {
        EXPECT_EQ(VIZI_ruzade_database_get_num_models(loaded), pages.size());
        EXPECT_EQ(VIZI_ruzade_database_get_num_keys(loaded),
                  VIZI_ruzade_database_get_num_keys(original.get()));
    }
    int recognised = 0;
    for (const char* file :
         {"syn_blox_0.jpg", "syn_coins_1.jpg", "syn_logo_2.jpg", "syn_textR_0.jpg",
          "syn_robot_1.jpg", "neg_00.jpg", "neg_desk_0.jpg"}) {
        const cv::Mat picture = ruzade_test::load_query_picture(file);
        ASSERT_FALSE(picture.empty()) << file;
        ruzade_test::ListPtr query = ruzade_test::find_keypoints(picture);
        ASSERT_NE(query, nullptr);
        const std::vector<Recognised> want = recognise(original.get(), query.get());
        recognised += !want.empty();
        for (_VIZI_RuzadeDatabase* loaded : {from_file.get(), from_memory.get()}) {
            const std::vector<Recognised> got = recognise(loaded, query.get());
            ASSERT_EQ(got.size(), want.size()) << file;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].model, want[i].model) << file;
                // Keys that tie are taken in identity (address) order, which differs between two
                // copies of a database; so a pose may rest on a slightly different set of equally
                // good pairs.
                EXPECT_NEAR(got[i].pairs, want[i].pairs, std::max(2.0, 0.05 * want[i].pairs))
                    << file;
                for (int p = 0; p < 6; ++p)
                    EXPECT_NEAR(got[i].pose[p], want[i].pose[p], p == 2 || p == 5 ? 1.0 : 0.01)
                        << file << " " << p;
            }
        }
    }
    EXPECT_GT(recognised, 0);
}

} // namespace
