#pragma once

#include "ruzade_stateful_object.h"

#include <ruzade/ruzade.h>

#include <cstdint>

namespace Vudaviz {

class RuzAdeDatabase;

enum DatabaseState : int32_t {
    DATABASE_INIT = 0,
    DATABASE_READY = 1,
    DATABASE_WAITING_FOR_KEYPOINTS = 2,
    DATABASE_MATCHING = 3,
    DATABASE_MATCHING_FOR_TRAINING = 4,
    DATABASE_TRAINING = 5,
    DATABASE_ERROR = 6,
};

const StateMachine& database_state_machine();

class WaitForDatabaseTrap : public WaitForStateTrap {
    using WaitForStateTrap::WaitForStateTrap;
};

class RuzAdeDatabaseImpl : public RuzAdeStatefulObject {
public:
    explicit RuzAdeDatabaseImpl(RuzAdeDatabase* owner);
    ~RuzAdeDatabaseImpl() override;

    RuzAdeDatabase* _owner;
    // The engine database of every model, owned; null until a model is added.
    _VIZI_RuzadeDatabase* _main_database = nullptr;
    // Union of the models' group masks.
    uint32_t _group_mask = 0;

protected:
    ReadyOrErrorTrap* make_wait_trap(std::shared_ptr<TrapWaiter> waiter, bool* result) override {
        return new WaitForDatabaseTrap(this, std::move(waiter), result);
    }
};

} // namespace Vudaviz
