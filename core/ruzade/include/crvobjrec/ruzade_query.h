#pragma once

#include <crvbase/object.h>
#include <crvobjrec/feature_point.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Vudaviz {

struct Pose;
class RuzAdeQueryImpl;
class RuzAdeDatabase;
class RuzAdeKeypointList;

// One recognition of a keypoint list against a database.
class CRVOBJREC_API RuzAdeQuery : public ObjectImpl {
public:
    static const char* const INTERFACE_ID;

    // One recognised model. Owns its two poses: every copy has poses of its own.
    struct CRVOBJREC_API MatchInfo {
        uint32_t num;
        std::string label;
        uint32_t group;
        int32_t engine_word;
        float distance;
        std::string distance_units;
        uint32_t num_features;
        double probability;
        float residual;
        // Six transform values, then five outline points (x, y), the last repeating the first.
        float pose_and_outline[16];
        int32_t center[2];
        Pose* best_pose;
        Pose* second_pose;

        MatchInfo();
        MatchInfo(const MatchInfo& other);
        MatchInfo& operator=(const MatchInfo& other);
        ~MatchInfo();

    protected:
        void copy(const MatchInfo& other);
    };

    RuzAdeQuery();
    RuzAdeQuery(const RuzAdeQuery&) = delete;
    RuzAdeQuery& operator=(const RuzAdeQuery&) = delete;

    unsigned long obtain_interface(unsigned long unused, const char* id, void** out) override;

    // State machine.
    const char* get_state_name() const;
    bool get_results_ready() const;
    bool wait_until_ready() const;

    // Tunables by name; one value of the name's type follows the name.
    unsigned long set_flag(const char* name, ...);
    unsigned long get_flag(const char* name, void* value) const;

    // Recognises the list against the models of the database that share a bit with the group
    // mask (every model for 0). A query serves one recognition.
    unsigned long recognize(RuzAdeDatabase* database, RuzAdeKeypointList* list, uint32_t group);
    unsigned long query(RuzAdeDatabase* database, RuzAdeKeypointList* list, uint32_t group);

    // The matches, in the engine's order.
    unsigned get_num_matches() const;
    unsigned long get_match_info(unsigned index, MatchInfo* info) const;
    unsigned long get_all_matches(std::vector<MatchInfo>* out) const;
    // Appends the matched pairs' positions; the model points may be left out (null).
    unsigned long get_match_feature_points(unsigned index, std::vector<FeaturePoint>* query_points,
                                           std::vector<FeaturePoint>* model_points) const;
    // The matched pairs' first user words; each given vector is emptied first.
    unsigned long get_match_feature_user0s(unsigned index, std::vector<int>* query_words,
                                           std::vector<int>* model_words) const;
    // Angles (radians) from the picture's centre to the match's centre for the given fields of
    // view; positive when the match lies left of or above the centre.
    unsigned long get_match_navigational_data(int index, double hfov, double vfov,
                                              double* horizontal, double* vertical) const;

protected:
    ~RuzAdeQuery() override;

private:
    friend class RuzAdeQueryImpl;
    friend struct RuzAdeInternals;

    RuzAdeQueryImpl* _impl;
};

CRVOBJREC_API std::ostream& operator<<(std::ostream& os, const RuzAdeQuery::MatchInfo& info);

} // namespace Vudaviz
