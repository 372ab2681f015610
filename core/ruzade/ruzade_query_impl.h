#pragma once

#include "ruzade_stateful_object.h"

#include <ruzade/ruzade.h>

namespace Vudaviz {

class RuzAdeQuery;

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

protected:
    ReadyOrErrorTrap* make_wait_trap(std::shared_ptr<TrapWaiter> waiter, bool* result) override {
        return new WaitForQueryTrap(this, std::move(waiter), result);
    }
};

} // namespace Vudaviz
