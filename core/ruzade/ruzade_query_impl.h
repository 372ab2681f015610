#pragma once

#include "held_ref.h"
#include "ruzade_stateful_object.h"

#include <ruzade/ruzade.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vudaviz {

class RuzAdeQuery;
class RuzAdeDatabase;
class RuzAdeDatabaseImpl;
class RuzAdeKeypointList;
class CameraParameters;

// What a query keeps of a matched model, taken when it matched, so that later changes of the
// database leave the query's answers intact.
struct MatchedModel {
    uint32_t number = 0;
    std::string label;
    uint32_t group = 0;
    HeldRef<RuzAdeKeypointList> list;
};

enum QueryState : int32_t {
    QUERY_INIT = 0,
    QUERY_WAITING_FOR_DATABASE = 1,
    QUERY_WAITING_FOR_KEYPOINTS = 2,
    QUERY_MATCHING = 3,
    QUERY_READY = 4,
    QUERY_ERROR = 5,
};

const StateMachine& query_state_machine();

class WaitForQueryTrap : public WaitForStateTrap {
    using WaitForStateTrap::WaitForStateTrap;
};

class RuzAdeQueryImpl : public RuzAdeStatefulObject {
public:
    explicit RuzAdeQueryImpl(RuzAdeQuery* owner);
    ~RuzAdeQueryImpl() override;

    RuzAdeQuery* _owner;
    _VIZI_RuzadeDatabaseMatchOptions _match_options;
    bool _use_posit_coplanar = false;
    int32_t _use_extended_matching = 0;
    // The matches of the last recognition, owned.
    _VIZI_RuzadeMatchList* _match_list = nullptr;

    // What recognize took, held for the query's life.
    HeldRef<RuzAdeDatabase> _database;
    RuzAdeDatabaseImpl* _database_impl = nullptr;
    HeldRef<RuzAdeKeypointList> _list;
    // Chosen for the group mask; not owned.
    _VIZI_RuzadeDatabase* _engine_database = nullptr;
    // Own copy, made on first need.
    HeldRef<CameraParameters> _camera_parameters;
    // One per match, in the match list's order.
    std::vector<MatchedModel> _matched_models;

protected:
    ReadyOrErrorTrap* make_wait_trap(std::shared_ptr<TrapWaiter> waiter, bool* result) override {
        return new WaitForQueryTrap(this, std::move(waiter), result);
    }
};

} // namespace Vudaviz
