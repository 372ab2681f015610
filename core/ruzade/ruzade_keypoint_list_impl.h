#pragma once

#include "ruzade_stateful_object.h"

#include <ruzade/ruzade.h>

#include <string>

namespace Vudaviz {

class RuzAdeKeypointList;

enum KeypointListState : int32_t {
    KEYPOINT_LIST_INIT = 10000,
    KEYPOINT_LIST_UPLOADING_IMAGE = 10001,
    KEYPOINT_LIST_UPLOADING = 10002,
    KEYPOINT_LIST_EXTRACTING = 10003,
    KEYPOINT_LIST_DOWNLOADING = 10004,
    KEYPOINT_LIST_READY = 10005,
    KEYPOINT_LIST_ERROR = 10006,
};

const StateMachine& keypoint_list_state_machine();

class WaitForKeypointListTrap : public WaitForStateTrap {
    using WaitForStateTrap::WaitForStateTrap;
};

class RuzAdeKeypointListImpl : public RuzAdeStatefulObject {
public:
    explicit RuzAdeKeypointListImpl(RuzAdeKeypointList* owner);
    ~RuzAdeKeypointListImpl() override;

    // Installs an engine list (one engine reference taken, the old one released), makes the
    // list READY without a transition check and fits the index sizes to the list's type.
    void set_engine_list(_VIZI_RuzadeKeypointList* engine_list);
    _VIZI_RuzadeKeypointList* engine_list() const { return _engine_list; }

    RuzAdeKeypointList* _owner;
    _VIZI_RuzadeKeypointList* _engine_list = nullptr;
    float _distance = 1.0f;
    std::string _distance_units;
    _VIZI_RuzadeFindKeyOptions _find_options;

protected:
    ReadyOrErrorTrap* make_wait_trap(std::shared_ptr<TrapWaiter> waiter, bool* result) override {
        return new WaitForKeypointListTrap(this, std::move(waiter), result);
    }
};

} // namespace Vudaviz
