// The main program's recognition road over the shared page pictures, end to end through a
// database file.
#include "page_road.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

TEST(PageRoad, RecognisesTheViewsWithoutFalseMatches) {
    const std::string ndb = std::string(QK_TEST_BINARY_DIR) + "/page_road_test.ndb";
    unsigned long result = 1;
    const page_road::Score score = page_road::run(ndb, &result);
    std::filesystem::remove(ndb);
    ASSERT_EQ(result, Vudaviz::RESULT_SUCCESS);
    std::printf("views recognised %d of %d, false matches %d\n", score.recognised, score.views,
                score.false_matches);
    EXPECT_EQ(score.false_matches, 0);
    EXPECT_GE(score.recognised, 20);
}

} // namespace
