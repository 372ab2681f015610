// Result records: a match record owns its poses, so copies never share them.
#include <crvobjrec/posit_coplanar.h>
#include <crvobjrec/ruzade_query.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Vudaviz;
using MatchInfo = RuzAdeQuery::MatchInfo;

namespace {

Pose* pose_with(double tz, int32_t iterations, double error) {
    Pose* pose = new Pose();
    pose->rotation.eye();
    pose->translation.set(1.0, 2.0, tz);
    pose->iterations = iterations;
    pose->error = error;
    return pose;
}

MatchInfo full_record() {
    MatchInfo m;
    m.num = 3;
    m.label = "page three";
    m.group = 0x5;
    m.engine_word = 17;
    m.distance = 30.0f;
    m.distance_units = "cm";
    m.num_features = 42;
    m.probability = 0.875;
    m.residual = 1.5f;
    for (int i = 0; i < 16; ++i)
        m.pose_and_outline[i] = static_cast<float>(i) * 0.5f;
    m.center[0] = 160;
    m.center[1] = -12;
    m.best_pose = pose_with(300.0, 7, 0.25);
    m.second_pose = pose_with(310.0, 9, 0.5);
    return m;
}

void expect_same_values(const MatchInfo& a, const MatchInfo& b) {
    EXPECT_EQ(a.num, b.num);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(a.engine_word, b.engine_word);
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.distance_units, b.distance_units);
    EXPECT_EQ(a.num_features, b.num_features);
    EXPECT_EQ(a.probability, b.probability);
    EXPECT_EQ(a.residual, b.residual);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.pose_and_outline[i], b.pose_and_outline[i]) << i;
    EXPECT_EQ(a.center[0], b.center[0]);
    EXPECT_EQ(a.center[1], b.center[1]);
    for (auto pose : {&MatchInfo::best_pose, &MatchInfo::second_pose}) {
        ASSERT_EQ(a.*pose == nullptr, b.*pose == nullptr);
        if (a.*pose == nullptr)
            continue;
        EXPECT_NE(a.*pose, b.*pose) << "each record owns its poses";
        EXPECT_EQ((a.*pose)->translation, (b.*pose)->translation);
        EXPECT_EQ((a.*pose)->rotation, (b.*pose)->rotation);
        EXPECT_EQ((a.*pose)->iterations, (b.*pose)->iterations);
        EXPECT_EQ((a.*pose)->error, (b.*pose)->error);
    }
}

TEST(RuzAdeResults, ANewMatchRecordIsEmpty) {
    const MatchInfo m;
    EXPECT_EQ(m.num, 0u);
    EXPECT_EQ(m.label, "");
    EXPECT_EQ(m.group, 0u);
    EXPECT_EQ(m.engine_word, -1);
    EXPECT_EQ(m.distance, 0.0f);
    EXPECT_EQ(m.distance_units, "");
    EXPECT_EQ(m.num_features, 0u);
    EXPECT_EQ(m.probability, 0.0);
    EXPECT_EQ(m.residual, 0.0f);
    for (float v : m.pose_and_outline)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(m.center[0], 0);
    EXPECT_EQ(m.center[1], 0);
    EXPECT_EQ(m.best_pose, nullptr);
    EXPECT_EQ(m.second_pose, nullptr);

    const Pose pose;
    EXPECT_TRUE(pose.rotation.is_zeros());
    EXPECT_EQ(pose.translation, Vector3(0, 0, 0));
    EXPECT_EQ(pose.iterations, 0);
    EXPECT_TRUE(std::isinf(pose.error));
}

TEST(RuzAdeResults, CopiesOwnTheirPosesAndOutliveTheSource) {
    auto source = std::make_unique<MatchInfo>(full_record());
    const MatchInfo copied(*source);
    MatchInfo assigned;
    assigned = *source;
    expect_same_values(copied, *source);
    expect_same_values(assigned, *source);
    source.reset();
    ASSERT_NE(copied.best_pose, nullptr);
    EXPECT_EQ(copied.best_pose->translation[2], 300.0);
    EXPECT_EQ(assigned.second_pose->iterations, 9);

    std::vector<MatchInfo> matches;
    for (int i = 0; i < 5; ++i)
        matches.push_back(copied);
    EXPECT_EQ(matches.back().best_pose->error, 0.25);
}

TEST(RuzAdeResults, AssigningARecordWithoutPosesDropsTheTargetsPoses) {
    MatchInfo target = full_record();
    MatchInfo plain;
    plain.label = "plain";
    target = plain;
    EXPECT_EQ(target.best_pose, nullptr);
    EXPECT_EQ(target.second_pose, nullptr);
    EXPECT_EQ(target.label, "plain");
    EXPECT_EQ(target.engine_word, -1);

    MatchInfo self = full_record();
    const Pose* best = self.best_pose;
    MatchInfo& alias = self;
    self = alias;
    EXPECT_EQ(self.best_pose, best) << "assigning a record to itself changes nothing";
    EXPECT_EQ(self.label, "page three");
}

} // namespace
