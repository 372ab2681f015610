// The main program's recognition road answers the same on any thread count: what it finds in each
// shared camera view, and every figure of it, bit for bit.
#include "page_road.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

using Vudaviz::RuzAdeQuery;

// Everything the front says of one frame, floats bit for bit: for plain matching and both kinds
// of extended matching, each match's figures and its matched points.
std::string describe_frame(Vudaviz::RuzAdeDatabase* database, Vudaviz::Image* frame) {
    std::ostringstream s;
    const auto add_float = [&](double f) {
        char text[40];
        std::snprintf(text, sizeof text, " %a", f);
        s << text;
    };
    Held<Vudaviz::RuzAdeKeypointList> list;
    s << "extract " << list->extract(frame) << " keypoints " << list->get_num_features() << "\n";
    for (int extended : {0, 1, 2}) {
        Held<RuzAdeQuery> query;
        query->set_flag("use-extended-matching", extended);
        s << "mode " << extended << " result " << query->recognize(database, list.object, 0)
          << "\n";
        std::vector<RuzAdeQuery::MatchInfo> matches;
        query->get_all_matches(&matches);
        for (unsigned i = 0; i < matches.size(); ++i) {
            const RuzAdeQuery::MatchInfo& m = matches[i];
            s << m << " pose and outline";
            for (float f : m.pose_and_outline)
                add_float(f);
            s << " distance";
            add_float(m.distance);
            add_float(m.probability);
            add_float(m.residual);
            s << " word " << m.engine_word << "\n points";
            std::vector<Vudaviz::FeaturePoint> seen, taught;
            query->get_match_feature_points(i, &seen, &taught);
            for (size_t k = 0; k < seen.size(); ++k) {
                add_float(seen[k].x);
                add_float(seen[k].y);
                add_float(taught[k].x);
                add_float(taught[k].y);
            }
            s << "\n";
        }
    }
    return s.str();
}

// VUDAVIZ_THREADS for the life of the object; what was there before comes back.
class ThreadCount {
public:
    explicit ThreadCount(const char* count) {
        if (const char* old = std::getenv("VUDAVIZ_THREADS"))
            saved_ = old;
        setenv("VUDAVIZ_THREADS", count, 1);
    }
    ~ThreadCount() {
        if (saved_.empty())
            unsetenv("VUDAVIZ_THREADS");
        else
            setenv("VUDAVIZ_THREADS", saved_.c_str(), 1);
    }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    std::string saved_;
};

// The frames in groups, so that the tests spread over the processors.
constexpr int kFrameGroups = 3;
class PageRoadThreads : public testing::TestWithParam<int> {};

// The program recognises with as many threads as the machine offers: what it finds must not
// depend on that.
TEST_P(PageRoadThreads, EveryFigureIsTheSameOnAnyThreadCount) {
    const std::string ndb = std::string(QK_TEST_BINARY_DIR) + "/page_road_threads_" +
                            std::to_string(GetParam()) + ".ndb";
    const std::vector<page_road::View> views = page_road::read_views();
    ASSERT_FALSE(views.empty());
    ASSERT_EQ(page_road::train(page_road::page_names(views), ndb), Vudaviz::RESULT_SUCCESS);
    Held<Vudaviz::RuzAdeDatabase> database;
    ASSERT_EQ(database->load_from(ndb.c_str()), Vudaviz::RESULT_SUCCESS);
    std::filesystem::remove(ndb);
    for (size_t v = size_t(GetParam()); v < views.size(); v += kFrameGroups) {
        Held<Vudaviz::Image> frame(
            page_road::read_picture(page_road::page_file("queries/" + views[v].file)));
        ASSERT_NE(frame.object, nullptr) << views[v].file;
        std::string one;
        for (const char* threads : {"1", "2", "5", "8"}) {
            ThreadCount count(threads);
            const std::string got = describe_frame(database.object, frame.object);
            if (threads[0] == '1')
                one = got;
            else
                EXPECT_EQ(got, one) << views[v].file << ", " << threads << " threads";
        }
        EXPECT_NE(one.find("mode 0 result 0"), std::string::npos) << one;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PageRoadThreads, testing::Range(0, kFrameGroups));

} // namespace
