#include <crvobjrec/posit_coplanar.h>
#include <crvobjrec/ruzade_query.h>

#include <algorithm>
#include <new>

namespace Vudaviz {

namespace {

// A pose of the record's own, or null for none (also when it cannot be allocated).
Pose* own_copy(const Pose* source) {
    return source != nullptr ? new (std::nothrow) Pose(*source) : nullptr;
}

} // namespace

RuzAdeQuery::MatchInfo::MatchInfo()
    : num(0), group(0), engine_word(-1), distance(0.0f), num_features(0), probability(0.0),
      residual(0.0f), pose_and_outline{}, center{0, 0}, best_pose(nullptr), second_pose(nullptr) {}

RuzAdeQuery::MatchInfo::MatchInfo(const MatchInfo& other)
    : best_pose(nullptr), second_pose(nullptr) {
    copy(other);
}

RuzAdeQuery::MatchInfo& RuzAdeQuery::MatchInfo::operator=(const MatchInfo& other) {
    if (this == &other)
        return *this;
    delete best_pose;
    delete second_pose;
    best_pose = second_pose = nullptr;
    copy(other);
    return *this;
}

RuzAdeQuery::MatchInfo::~MatchInfo() {
    delete best_pose;
    delete second_pose;
}

void RuzAdeQuery::MatchInfo::copy(const MatchInfo& other) {
    num = other.num;
    label = other.label;
    group = other.group;
    engine_word = other.engine_word;
    distance = other.distance;
    distance_units = other.distance_units;
    num_features = other.num_features;
    probability = other.probability;
    residual = other.residual;
    std::copy(std::begin(other.pose_and_outline), std::end(other.pose_and_outline),
              pose_and_outline);
    center[0] = other.center[0];
    center[1] = other.center[1];
    best_pose = own_copy(other.best_pose);
    second_pose = own_copy(other.second_pose);
}

} // namespace Vudaviz
