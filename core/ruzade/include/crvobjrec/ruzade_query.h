#pragma once

#include <crvbase/object.h>

#include <cstdint>
#include <string>

namespace Vudaviz {

struct Pose;
class RuzAdeQueryImpl;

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

protected:
    ~RuzAdeQuery() override;

private:
    friend class RuzAdeQueryImpl;
    friend struct RuzAdeInternals;

    RuzAdeQueryImpl* _impl;
};

} // namespace Vudaviz
