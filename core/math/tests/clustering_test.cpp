#include <crvbase/result_code.h>
#include <crvmath/clustering.h>
#include <crvmath/random.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace Vudaviz;

namespace {

struct Owned {
    Clustering* c = new Clustering;
    ~Owned() { c->remove_ref(); }
};

TEST(RowSlices, RowsCutIntoRunsAndAdjacencyNeedsSharedColumns) {
    Matrix<double> m(1, 6, 0.0);
    m.data[0][2] = m.data[0][3] = m.data[0][5] = 5;
    RowSliceArray out;
    unsigned count = 0;
    ASSERT_EQ(Clustering::slice_matrix_row(m, 0, 1.0, &out, &count), RESULT_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out.at(0), RowSlice(0, 2, 4));
    EXPECT_EQ(out.at(1), RowSlice(0, 5, 6));
    EXPECT_FALSE(RowSlice(3, 2, 5).adjacent(RowSlice(4, 5, 7)));
    EXPECT_TRUE(RowSlice(3, 2, 5).adjacent(RowSlice(4, 4, 7)));
    EXPECT_FALSE(RowSlice(3, 2, 5).adjacent(RowSlice(5, 2, 5)));

    // A copy owns its slices: changing or clearing one leaves the other.
    RowSliceArray copy;
    copy = out;
    out.at(0).set_start(1);
    out.clear();
    EXPECT_EQ(copy.at(0), RowSlice(0, 2, 4));
    EXPECT_EQ(copy.resize(1), RESULT_PRECONDITION_ERROR);
}

TEST(Clustering, ComponentsEqualOpenCvsFourConnectedLabels) {
    random_seed(11);
    Matrix<double> m(60, 80, 0.0);
    cv::Mat mask(60, 80, CV_8U, cv::Scalar(0));
    // Random blobs: enough on cells to make shapes that wrap around each other.
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 80; ++c) {
            m.data[r][c] = random_next() % 100;
        }
    }
    Owned owned;
    ASSERT_EQ(owned.c->generate_components(m, 0.6), RESULT_SUCCESS);
    std::vector<double> values(m.data[0], m.data[0] + 4800);
    std::nth_element(values.begin(), values.begin() + 2880, values.end());
    const double threshold = values[2880];
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 80; ++c) {
            mask.at<uint8_t>(r, c) = m.data[r][c] > threshold ? 255 : 0;
        }
    }
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4);
    auto& clusters = owned.c->get_cluster_set();
    ASSERT_EQ(int(clusters.size()), n - 1);
    std::multiset<std::tuple<int, int, int, int, int>> ours, theirs;
    for (Cluster& k : clusters) {
        ours.insert({k.size(), k.get_xl(), k.get_yl(), k.get_xh(), k.get_yh()});
    }
    for (int i = 1; i < n; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        theirs.insert({stats.at<int>(i, cv::CC_STAT_AREA), x, y,
                       x + stats.at<int>(i, cv::CC_STAT_WIDTH),
                       y + stats.at<int>(i, cv::CC_STAT_HEIGHT) - 1});
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(owned.c->get_width(), 80);
    EXPECT_EQ(owned.c->get_raw_cluster_set().size(), clusters.size());
}

TEST(Clustering, SmallCasesLargeRegionsAndInterfaces) {
    Owned owned;
    Matrix<double> flat(4, 4, 7.0);
    owned.c->generate_components(flat, 0.5);
    EXPECT_TRUE(owned.c->get_cluster_set().empty());

    Matrix<double> block(4, 4, 0.0);
    block.data[1][1] = block.data[1][2] = block.data[2][1] = block.data[2][2] = 1;
    owned.c->clear();
    owned.c->generate_components(block, 0.5);
    ASSERT_EQ(owned.c->get_cluster_set().size(), 1u);
    Cluster& k = owned.c->get_cluster_set()[0];
    EXPECT_EQ(k.get_xcm(), 1);
    EXPECT_EQ(k.get_ycm(), 1);
    EXPECT_EQ(k.get_cov()[0][0], 0.5);

    Matrix<double> single(3, 3, 0.0);
    single.data[2][1] = 1;
    owned.c->clear();
    owned.c->generate_components(single, 0.5);
    ASSERT_EQ(owned.c->get_cluster_set().size(), 1u);
    Cluster& one = owned.c->get_cluster_set()[0];
    EXPECT_EQ(one.size(), 1);
    EXPECT_EQ(one.get_xl(), one.get_xh() - 1);
    EXPECT_EQ(one.get_yl(), one.get_yh());
    EXPECT_EQ(one.get_cov()[1][1], 0.0);

    // A serpentine region a hundred thousand rows long is walked without recursion.
    Matrix<double> snake(100001, 4, 0.0);
    for (uint32_t r = 0; r < snake.rows; ++r) {
        snake.data[r][r % 2 == 0 ? 0 : 1] = 1;
        snake.data[r][1] = 1;
    }
    owned.c->clear();
    owned.c->generate_components(snake, 0.5);
    ASSERT_EQ(owned.c->get_cluster_set().size(), 1u);
    EXPECT_EQ(owned.c->get_cluster_set()[0].get_yh(), 100000);

    // Fractions outside 0..1 keep the rank inside the values.
    owned.c->clear();
    EXPECT_EQ(owned.c->generate_components(block, 7.0), RESULT_SUCCESS);
    EXPECT_EQ(owned.c->generate_components(block, -1.0), RESULT_SUCCESS);

    std::vector<RowSlice> empty;
    Cluster none;
    none.set(empty);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(Clustering::find_component(0, 0, nullptr, 0, 0, &empty), RESULT_INVALID_ARGUMENT);

    void* out = nullptr;
    EXPECT_EQ(owned.c->obtain_interface(0, "Vudaviz.Core.Math.Clustering", &out), RESULT_SUCCESS);
    EXPECT_EQ(out, owned.c);
    owned.c->remove_ref();
    EXPECT_EQ(owned.c->obtain_interface(0, "Vudaviz.Core.Math.Cluster", &out),
              RESULT_NOT_IMPLEMENTED);
}

} // namespace
