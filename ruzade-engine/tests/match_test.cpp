// Matching on synthetic keys and on pictures warped by known transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "format_test_support.h"
#include "match_internal.h"
#include "match_test_support.h"

using namespace ruzade_test;

namespace {

// One page warped by a known affine transform (in the engine's pixel convention) must give it
// back as its pose. The keys come from OpenCV's finder, so that this measures the matching
// alone.
struct Warp {
    const char* page;
    double angle_deg, scale, shear, tx, ty;
};

} // namespace

TEST(Match, PoseOfAKnownAffineWarp) {
    const Warp warps[] = {
        {"textR", 0, 1.0, 0, 0, 0},      {"textR", 20, 0.8, 0, 40, 30},
        {"blox", -35, 0.7, 0.1, 60, 40}, {"coins", 90, 0.9, 0, 280, 10},
        {"textR", 0, 0.5, 0, 0, 0},      {"textR", 0, 1.0, 0, 10, 5},
        {"blox", 0, 0.7, 0, 0, 0},
    };
    for (const Warp& w : warps) {
        cv::Mat page = load_model_picture(w.page);
        ASSERT_FALSE(page.empty());
        const double a = w.angle_deg * CV_PI / 180;
        // x' = A x + t on pixel-centre coordinates of OpenCV; the engine's coordinates are half a
        // pixel further on.
        cv::Matx22d A(w.scale * std::cos(a), -w.scale * std::sin(a) + w.shear,
                      w.scale * std::sin(a), w.scale * std::cos(a));
        cv::Mat M = (cv::Mat_<double>(2, 3) << A(0, 0), A(0, 1), w.tx, A(1, 0), A(1, 1), w.ty);
        cv::Mat view;
        cv::warpAffine(page, view, M, cv::Size(320, 240), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(128));
        ListPtr model = extract(page);
        ListPtr query = extract(view);
        DatabasePtr db(VIZI_ruzade_database_new(nullptr));
        ASSERT_TRUE(VIZI_ruzade_database_add(db.get(), model.get(), nullptr, nullptr));
        MatchPtr m(VIZI_ruzade_database_match(db.get(), query.get(), nullptr));
        ASSERT_TRUE(m) << w.page << " " << w.angle_deg;
        const double tx = w.tx + 0.5 - (A(0, 0) + A(0, 1)) * 0.5,
                     ty = w.ty + 0.5 - (A(1, 0) + A(1, 1)) * 0.5;
        const double want[6] = {A(0, 0), A(0, 1), tx, A(1, 0), A(1, 1), ty};
        for (int i : {0, 1, 3, 4})
            EXPECT_NEAR(m->pose[i], want[i], 0.02)
                << w.page << " " << w.angle_deg << " parameter " << i;
        // Translation is best judged where the keys are: at the page's centre.
        const double cx = page.cols / 2.0, cy = page.rows / 2.0;
        EXPECT_NEAR(m->pose[0] * cx + m->pose[1] * cy + m->pose[2],
                    want[0] * cx + want[1] * cy + want[2], 1.5)
            << w.page;
        EXPECT_NEAR(m->pose[3] * cx + m->pose[4] * cy + m->pose[5],
                    want[3] * cx + want[4] * cy + want[5], 1.5)
            << w.page;
        EXPECT_EQ(m->flags & 1, 1u);
        EXPECT_GT(m->num_pairs, 10u);
    }
}

namespace {

_VIZI_RuzadeKeypointLookupResult result(uint32_t d, void* datum = nullptr) {
    static uint8_t desc[128];
    static _VIZI_RuzadeKeypoint* some = make_keypoint(desc); // any set keypoint will do
    return {some, d, datum};
}

} // namespace

TEST(Match, RatioTest) {
    struct Case {
        uint32_t nearest, last, n;
        bool accepted;
    } cases[] = {
        {80, 100, 2, true}, // 100 x 0.9f x 0.9f lies just under 81
        {81, 100, 2, false},
        {104858, 200000, 2, true}, // the absolute bound, inclusive
        {104859, 200000, 2, false},
        {10, 100, 1, false}, // a single neighbour proves nothing
        {0, 0, 2, true},     // equality accepts
    };
    for (const Case& c : cases) {
        _VIZI_RuzadeKeypointLookupResult r[2] = {result(c.nearest), result(c.last)};
        EXPECT_EQ(ruzade::ruzade_ratio_test(r, c.n, false, 0.9f), c.accepted)
            << c.nearest << " / " << c.last;
    }
    // Two results of one merge group pass whatever their distances.
    _VIZI_RuzadeMergeEntry head{}, member{};
    head.head = member.head = &head;
    _VIZI_RuzadeKeypointLookupResult r[2] = {result(90, &head), result(100, &member)};
    EXPECT_TRUE(ruzade::ruzade_ratio_test(r, 2, true, 0.9f));
    EXPECT_FALSE(ruzade::ruzade_ratio_test(r, 2, false, 0.9f));
}

// How many pose bins one correspondence votes for, and which.
TEST(Match, HoughBins) {
    uint8_t d[128] = {};
    ListPtr model_list(VIZI_ruzade_keypoint_list_new(300, 200, 1));
    _VIZI_RuzadeModel model{};
    model.keypoints = model_list.get();
    DatabasePtr db(VIZI_ruzade_database_new(nullptr));
    db->flags = 0; // the datum is the model itself
    struct Case {
        float log2_scale, dtheta;
        uint32_t votes;
        std::set<uint32_t> orientation_bins, scale_bins;
    } cases[] = {
        {0.5f, 0.25f, 1, {0}, {0}},    // far from every border
        {1.0f, 0.25f, 2, {0}, {0, 1}}, // two scale bins
        {0.5f, 0.0f, 2, {11, 0}, {0}}, // -pi/40 falls in the last orientation bin
    };
    for (const Case& c : cases) {
        // The model key sits at the page centre and the query key at a bin centre, so that position
        // adds no second bin.
        const float sigma = std::exp2(c.log2_scale);
        const float bin = static_cast<float>(0.3f * 300 * std::pow(2.0, 1.1 * 0));
        auto* m = make_keypoint(d, 150, 100, 1.0f, 0.0f);
        auto* q = make_keypoint(d, 2.5f * bin, 240 - 2.5f * bin, sigma, c.dtheta);
        ruzade::WorkspacePtr ws = ruzade::workspace_new();
        ruzade::QueryEntry entry{};
        ruzade::cast_votes(ws.get(), db.get(), q, 240, &entry, {m, 0, &model}, nullptr);
        EXPECT_EQ(ws->total_votes, c.votes) << c.log2_scale << " " << c.dtheta;
        std::set<uint32_t> ori, scale;
        for (auto* bucket : ws->buckets)
            for (auto* v = bucket; v; v = v->next) {
                ori.insert(v->key & 0x3F);
                scale.insert((v->key >> 6) & 0x1F);
                EXPECT_EQ(v->model, &model);
            }
        EXPECT_EQ(ori, c.orientation_bins);
        EXPECT_EQ(scale, c.scale_bins);
        keypoint_unref(m);
        keypoint_unref(q);
    }
}

// Clusters are kept by strength, not by where their bucket lies.
TEST(Match, ClusterCollectionKeepsTheStrongest) {
    ruzade::WorkspacePtr ws = ruzade::workspace_new();
    _VIZI_RuzadeModel model{};
    uintptr_t fake = 0x1000;
    // One query place per record, as the query list gives them.
    std::vector<ruzade::QueryEntry> entries(2100 * 4 + 9);
    size_t place = 0;
    auto add_group = [&](uint32_t key, int size) {
        for (int i = 0; i < size; ++i) {
            // Distinct stand-in keypoints: collection compares them by identity and place only.
            ruzade::VoteRecord* v = ruzade::workspace_add(
                ws.get(), {reinterpret_cast<_VIZI_RuzadeKeypoint*>(fake += 16), &entries[place++],
                           reinterpret_cast<_VIZI_RuzadeKeypoint*>(fake += 16), &model, nullptr,
                           nullptr, 0, key, ws->buckets[key % ruzade::kHashBuckets], 0});
            ws->buckets[key % ruzade::kHashBuckets] = v;
        }
    };
    for (uint32_t k = 0; k < 2100; ++k)
        add_group(k, 4);
    add_group(9000, 9); // strongest, in a late bucket
    std::vector<ruzade::Cluster> clusters(ruzade::kMaxClusters);
    const uint32_t n = ruzade::collect_clusters(ws.get(), 4, clusters.data());
    EXPECT_EQ(n, ruzade::kMaxClusters);
    EXPECT_EQ(clusters[0].count, 9u);
    EXPECT_EQ(clusters[0].records->key, 9000u);
}

namespace {

// A hand-made cluster: model keys on a page and their images under a linear map, for the
// verification stage alone.
struct VerifyFixture {
    ListPtr model_list{VIZI_ruzade_keypoint_list_new(300, 200, 1)};
    ListPtr query_list{VIZI_ruzade_keypoint_list_new(320, 240, 1)};
    DatabasePtr db{VIZI_ruzade_database_new(nullptr)};
    _VIZI_RuzadeModel* model = nullptr;
    std::vector<ruzade::QueryEntry> entries;
    ruzade::WorkspacePtr ws = ruzade::workspace_new();
    ruzade::Cluster cluster{0, nullptr};

    // x' = a x + b y + 20, y' = c x + d y + 10; keys on a line when `collinear`.
    VerifyFixture(int n, double a, double b, double c, double d, bool collinear) {
        std::mt19937 rng(11);
        std::vector<std::pair<_VIZI_RuzadeKeypoint*, _VIZI_RuzadeKeypoint*>> pairs;
        const double scale = std::sqrt(std::fabs(a * d - b * c));
        for (int i = 0; i < n; ++i) {
            auto desc = random_descriptor(rng);
            const float x = 20 + float(rng() % 260),
                        y = collinear ? 0.5f * x : 20 + float(rng() % 160);
            auto* m = make_keypoint(desc.data(), x, y, 2.0f, 0.0f);
            // Orientations turn against the picture's rotation (they are counted with y up).
            auto* q =
                make_keypoint(desc.data(), float(a * x + b * y + 20), float(c * x + d * y + 10),
                              float(2.0 * scale), float(-std::atan2(c, a)));
            append_owned(model_list.get(), m);
            append_owned(query_list.get(), q);
            pairs.push_back({q, m});
        }
        model = VIZI_ruzade_database_add(db.get(), model_list.get(), nullptr, nullptr);
        entries.resize(n);
        for (int i = 0; i < n; ++i) {
            ruzade::VoteRecord* v = ruzade::workspace_add(
                ws.get(), {pairs[i].first, &entries[i], pairs[i].second, model, nullptr, nullptr, 0,
                           1, cluster.records, 0});
            cluster.records = v;
            ++cluster.count;
        }
    }

    bool any_claimed() const {
        for (auto& e : entries)
            if (e.used)
                return true;
        return false;
    }
};

} // namespace

// A cluster as likely as the accept probability asks claims its query keys before the shape
// tests, so a squeezed pose rejected afterwards still keeps weaker clusters off them; one that
// cannot be fitted claims nothing. Too few keys or a singular system reject instead of computing.
TEST(Match, VerificationAcceptsAndRejects) {
    struct Case {
        const char* what;
        int keys;
        uint32_t min_keys;
        double a, b, c, d;
        bool collinear, accepted, claimed;
    } cases[] = {
        {"rotation and scale", 20, 4, 0.8, -0.3, 0.3, 0.8, false, true, true},
        {"squeezed ten to one and more", 20, 4, 1.0, 0.0, 0.0, 0.05, false, false, true},
        {"three keys, no degree of freedom left", 3, 3, 1.0, 0.0, 0.0, 1.0, false, false, true},
        {"four keys", 4, 3, 1.0, 0.0, 0.0, 1.0, false, true, true},
        {"keys on one line", 20, 4, 1.0, 0.0, 0.0, 1.0, true, false, false},
    };
    _VIZI_RuzadeDatabaseMatchOptions o = kDatabaseMatchOptionDefaults;
    for (const Case& c : cases) {
        VerifyFixture f(c.keys, c.a, c.b, c.c, c.d, c.collinear);
        ASSERT_TRUE(f.model);
        o.min_keys = c.min_keys;
        _VIZI_RuzadeMatchList* m = ruzade::ruzade_verify_cluster(
            &f.cluster, &o, f.db.get(), f.ws.get(), f.query_list.get(), f.entries.data(),
            ruzade::PipelineMode{});
        EXPECT_EQ(m != nullptr, c.accepted) << c.what;
        EXPECT_EQ(f.any_claimed(), c.claimed) << c.what;
        if (m) {
            EXPECT_NEAR(m->pose[0], c.a, 1e-3) << c.what;
            EXPECT_NEAR(m->pose[1], c.b, 1e-3) << c.what;
            EXPECT_NEAR(m->pose[2], 20, 0.05) << c.what;
            EXPECT_NEAR(m->pose[3], c.c, 1e-3) << c.what;
            EXPECT_NEAR(m->pose[4], c.d, 1e-3) << c.what;
            EXPECT_NEAR(m->pose[5], 10, 0.05) << c.what;
            EXPECT_EQ(m->num_pairs, uint32_t(c.keys));
            EXPECT_EQ(m->votes, uint32_t(c.keys));
            EXPECT_NEAR(m->outline[4], c.a * 300 + c.b * 200 + 20, 0.1) << c.what;
            EXPECT_NEAR(m->outline[5], c.c * 300 + c.d * 200 + 10, 0.1) << c.what;
            EXPECT_NEAR(m->center_x, (20 + m->outline[4]) / 2, 1e-3);
            VIZI_ruzade_match_list_free(m);
        }
    }
}

// What the matching entry point hands back: no links into the run's vote records, nothing for
// lists without size or databases without models.
TEST(Match, EntryPointResults) {
    std::mt19937 rng(12);
    VerifyFixture f(30, 0.9, 0.1, -0.1, 0.9, false);
    MatchPtr m(VIZI_ruzade_database_match(f.db.get(), f.query_list.get(), nullptr));
    ASSERT_TRUE(m);
    for (auto* r = m.get(); r; r = r->next)
        EXPECT_EQ(r->vote_records, nullptr);
    EXPECT_EQ(m->model, f.model);
    EXPECT_GE(m->probability, 0.95f);

    _VIZI_RuzadeDatabaseMatchOptions one = kDatabaseMatchOptionDefaults;
    one.num_neighbors = 1; // the ratio test needs two neighbours
    EXPECT_EQ(VIZI_ruzade_database_match(f.db.get(), f.query_list.get(), &one), nullptr);
    ListPtr flat(VIZI_ruzade_keypoint_list_new(320, 0, 1));
    auto d = random_descriptor(rng);
    append_owned(flat.get(), make_keypoint(d.data()));
    EXPECT_EQ(VIZI_ruzade_database_match(f.db.get(), flat.get(), nullptr), nullptr);
    DatabasePtr empty(VIZI_ruzade_database_new(nullptr));
    EXPECT_EQ(VIZI_ruzade_database_match(empty.get(), f.query_list.get(), nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_database_match(nullptr, f.query_list.get(), nullptr), nullptr);
}

// Inside the engine a search without memory is told from one that found nothing; the flat
// function answers null for both.
TEST(Match, OutOfMemoryIsToldFromNothingFound) {
    VerifyFixture f(30, 0.9, 0.1, -0.1, 0.9, false);
    const ruzade::PipelineMode plain{nullptr, nullptr, false, false};
    const uint32_t k = kDatabaseMatchOptionDefaults.num_neighbors;
    const Found<_VIZI_RuzadeMatchList> found =
        ruzade::run_match(f.db.get(), f.query_list.get(), nullptr, k, plain);
    MatchPtr match(found.value);
    EXPECT_TRUE(match);
    EXPECT_FALSE(found.out_of_memory);

    DatabasePtr empty(VIZI_ruzade_database_new(nullptr));
    const auto nothing = ruzade::run_match(empty.get(), f.query_list.get(), nullptr, k, plain);
    EXPECT_EQ(nothing.value, nullptr);
    EXPECT_FALSE(nothing.out_of_memory);

    // The workspace fails, then the query's entries.
    for (long allowed : {0L, 1L}) {
        SCOPED_TRACE(allowed);
        ruzade_test::FailingAllocations failing(allowed);
        const auto starved = ruzade::run_match(f.db.get(), f.query_list.get(), nullptr, k, plain);
        EXPECT_EQ(starved.value, nullptr);
        EXPECT_TRUE(starved.out_of_memory);
        EXPECT_EQ(VIZI_ruzade_database_match(f.db.get(), f.query_list.get(), nullptr), nullptr);
    }
}

// The second pass searches again in a database of the models found; its matches name the
// models of the database given, and the first pass is handed over on request.
TEST(Match, ExtendedMatching) {
    VerifyFixture f(40, 0.9, 0.1, -0.1, 0.9, false);
    std::mt19937 rng(13);
    ListPtr other(VIZI_ruzade_keypoint_list_new(300, 200, 1));
    for (int i = 0; i < 40; ++i) {
        auto d = random_descriptor(rng);
        append_owned(other.get(),
                     make_keypoint(d.data(), float(rng() % 300), float(rng() % 200), 2.0f, 0.0f));
    }
    ASSERT_TRUE(VIZI_ruzade_database_add(f.db.get(), other.get(), nullptr, nullptr));

    for (int single : {0, 1}) {
        _VIZI_RuzadeDatabaseMatchOptions second = kDatabaseMatchOptionDefaults;
        second.num_neighbors = 4;
        second.insert_additional_keypoints = 1;
        second.use_forced_residual_level = 1;
        second.forced_residual_level = 3.0f;
        second.use_single_model_databases = single;
        _VIZI_RuzadeMatchList* first = reinterpret_cast<_VIZI_RuzadeMatchList*>(1);
        MatchPtr m(VIZI_ruzade_database_match_extended(f.db.get(), f.query_list.get(), nullptr,
                                                       &second, &first));
        MatchPtr first_owned(first);
        ASSERT_TRUE(m) << single;
        ASSERT_TRUE(first) << single;
        EXPECT_EQ(first->model, f.model);
        EXPECT_EQ(m->model, f.model) << single;
        EXPECT_EQ(m->user[0], 0u);
        EXPECT_NEAR(m->pose[0], 0.9, 1e-3);
        EXPECT_NEAR(m->pose[1], 0.1, 1e-3);
        if (single) {
            // The first-pass pose, in the pipeline's parameter order.
            const float want[6] = {first->pose[4], first->pose[3], first->pose[1],
                                   first->pose[0], first->pose[5], first->pose[2]};
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(second.prior_pose[i], want[i]) << i;
        }
    }
    // Nothing found: no result, and the (empty) first pass is still handed over.
    ListPtr noise(VIZI_ruzade_keypoint_list_new(320, 240, 1));
    for (int i = 0; i < 30; ++i) {
        auto d = random_descriptor(rng);
        append_owned(noise.get(),
                     make_keypoint(d.data(), float(rng() % 300), float(rng() % 200), 2.0f, 0.0f));
    }
    _VIZI_RuzadeDatabaseMatchOptions second = kDatabaseMatchOptionDefaults;
    _VIZI_RuzadeMatchList* first = reinterpret_cast<_VIZI_RuzadeMatchList*>(1);
    EXPECT_EQ(
        VIZI_ruzade_database_match_extended(f.db.get(), noise.get(), nullptr, &second, &first),
        nullptr);
    EXPECT_EQ(first, nullptr);
}

// An external database keeps no table: the caller's own index supplies each query key's
// neighbours, with the data the external add handed out.
TEST(Match, ExternalDatabaseMatchesFromTheCallersNeighbours) {
    VerifyFixture f(30, 0.9, 0.1, -0.1, 0.9, false);
    _VIZI_RuzadeDatabaseNewOptions external{1, 1, 128};
    DatabasePtr db(VIZI_ruzade_database_new(&external));
    const uint32_t n = f.model_list->count;
    std::vector<void*> data(n);
    _VIZI_RuzadeModel* model = VIZI_ruzade_database_external_add(
        db.get(), f.model_list.get(), 0, nullptr, nullptr, data.data(), nullptr);
    ASSERT_TRUE(model);
    auto model_keys = list_keys(f.model_list.get());
    auto query_keys = list_keys(f.query_list.get());
    // Rows of three, nearest first, found by exhaustive search.
    const uint32_t k = 3;
    std::vector<_VIZI_RuzadeKeypointLookupResult> table(query_keys.size() * k);
    for (size_t i = 0; i < query_keys.size(); ++i) {
        std::vector<std::pair<uint32_t, uint32_t>> d;
        for (uint32_t j = 0; j < n; ++j)
            d.push_back({VIZI_ruzade_keypoints_distance(query_keys[i], model_keys[j]), j});
        std::sort(d.begin(), d.end());
        for (uint32_t r = 0; r < k; ++r)
            table[i * k + r] = {model_keys[d[r].second], d[r].first, data[d[r].second]};
    }
    MatchPtr m(VIZI_ruzade_database_external_match(db.get(), f.query_list.get(), k, table.data(),
                                                   nullptr));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->model, model);
    EXPECT_EQ(m->num_pairs, n);
    EXPECT_NEAR(m->pose[0], 0.9, 1e-3);
    EXPECT_NEAR(m->pose[3], -0.1, 1e-3);
}
