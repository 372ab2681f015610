#include "ruzade_stateful_object.h"

#include "ruzade_log.h"

#include <cstdio>
#include <cstring>

namespace Vudaviz {

const char* StateMachine::name_of(int32_t state) const {
    for (uint32_t i = 0; i < name_count; ++i) {
        if (names[i].value == state)
            return names[i].name;
    }
    return nullptr;
}

// ---- Waiting ----------------------------------------------------------------------------------

void TrapWaiter::signal() {
    condition->lock_mutex();
    signalled = 1;
    condition->signal();
    condition->unlock_mutex();
}

void TrapWaiter::wait() {
    condition->lock_mutex();
    waiting = 1;
    // The flag is tested under the condition's mutex, which the signalling side also holds, so
    // a signal that came before this point ends the wait at once.
    while (!signalled)
        condition->wait(VIZI_INFINITE, false);
    waiting = 0;
    condition->unlock_mutex();
}

bool ReadyOrErrorTrap::on_state_change() {
    if (is_error()) {
        *_result = false;
        _waiter->signal();
        return false;
    }
    if (is_ready()) {
        *_result = true;
        _waiter->signal();
        return false;
    }
    return true;
}

// ---- Stateful object --------------------------------------------------------------------------

RuzAdeStatefulObject::RuzAdeStatefulObject(const StateMachine& machine, int32_t initial_state)
    : _mutex(Platform::create_mutex(false)), _state(initial_state), _machine(machine) {}

RuzAdeStatefulObject::~RuzAdeStatefulObject() {
    // Nobody waits on an object being deleted; traps still linked go with it.
    for (RuzAdeStateTrap* trap = _first_trap; trap != nullptr;) {
        RuzAdeStateTrap* next = trap->_next;
        delete trap;
        trap = next;
    }
}

bool RuzAdeStatefulObject::drop_use() {
    StatefulLock hold(*this);
    if (_use_count > 0)
        --_use_count;
    return _use_count == 0;
}

void RuzAdeStatefulObject::append_trap(RuzAdeStateTrap* trap) {
    trap->_owner = this;
    trap->_removed = 0;
    trap->_being_visited = 0;
    trap->_next = nullptr;
    trap->_previous = _last_trap;
    if (_last_trap != nullptr)
        _last_trap->_next = trap;
    else
        _first_trap = trap;
    _last_trap = trap;
}

void RuzAdeStatefulObject::visit(RuzAdeStateTrap* trap) {
    trap->_being_visited = 1;
    if (!trap->_removed) {
        unlock();
        const bool stay = trap->on_state_change();
        lock();
        if (!stay)
            trap->_removed = 1;
    }
}

void RuzAdeStatefulObject::notify_traps(const char* /*by*/) {
    if (_first_trap == nullptr)
        return;
    if (_notifying) {
        // A trap changed the state again: the running notification makes another pass.
        _rerun = 1;
        return;
    }
    _notifying = 1;
    do {
        _rerun = 0;
        RuzAdeStateTrap* trap = _first_trap;
        while (trap != nullptr) {
            visit(trap);
            RuzAdeStateTrap* next = trap->_next;
            trap->_being_visited = 0;
            if (trap->_removed)
                detach_trap(trap);
            trap = next;
        }
    } while (_rerun && _first_trap != nullptr);
    _notifying = 0;
    _rerun = 0;
}

void RuzAdeStatefulObject::detach_trap(RuzAdeStateTrap* trap) {
    if (trap->_being_visited) {
        trap->_removed = 1;
        return;
    }
    if (trap->_previous != nullptr)
        trap->_previous->_next = trap->_next;
    else if (_first_trap == trap)
        _first_trap = trap->_next;
    if (trap->_next != nullptr)
        trap->_next->_previous = trap->_previous;
    else if (_last_trap == trap)
        _last_trap = trap->_previous;
    trap->_owner = nullptr;
    trap->_removed = 1;
    trap->_previous = trap->_next = nullptr;
    unlock();
    delete trap;
    lock();
}

bool RuzAdeStatefulObject::wait_on_trap(ReadyOrErrorTrap* trap,
                                        const std::shared_ptr<TrapWaiter>& waiter, bool* result) {
    append_trap(trap);
    unlock();
    waiter->wait();
    lock();
    return *result;
}

ReadyOrErrorTrap* RuzAdeStatefulObject::make_wait_trap(std::shared_ptr<TrapWaiter> waiter,
                                                       bool* result) {
    return new WaitForStateTrap(this, std::move(waiter), result);
}

bool RuzAdeStatefulObject::wait_until_ready() {
    StatefulLock hold(*this);
    const int32_t state = get_state();
    if (state == _machine.ready)
        return true;
    if (state == _machine.error)
        return false;
    if (state == _machine.init) {
        if (_machine.wait_in_init_warning != nullptr)
            ruzade_log().warn("%s", _machine.wait_in_init_warning);
        return false;
    }
    auto waiter = std::make_shared<TrapWaiter>();
    waiter->condition.reset(Platform::create_condition_variable());
    if (!waiter->condition)
        return false;
    bool result = false;
    return wait_on_trap(make_wait_trap(waiter, &result), waiter, &result);
}

// ---- Transitions ------------------------------------------------------------------------------

namespace {

const char* shown(const char* name) {
    return name != nullptr ? name : "(null)";
}

} // namespace

void RuzAdeStatefulObject::check_transition(const char* by, int32_t old_state,
                                            int32_t new_state) const {
    if (_machine.transitions == nullptr)
        return;
    if (new_state == _machine.error || old_state == _machine.error)
        return;
    const StateTransition* entry = nullptr;
    for (uint32_t i = 0; i < _machine.transition_count; ++i) {
        if (_machine.transitions[i].from == old_state)
            entry = &_machine.transitions[i];
    }
    if (entry != nullptr) {
        for (uint32_t i = 0; i < entry->count; ++i) {
            if (entry->targets[i] == new_state)
                return;
        }
    } else if (_machine.unrecognized_names_caller) {
        ruzade_log().warn("current state is unrecognized from: %s, state: %d", shown(by),
                          old_state);
    } else {
        ruzade_log().warn("current state is unrecognized: %d", old_state);
    }
    char old_name[32];
    std::snprintf(old_name, sizeof old_name, "%s", shown(_machine.name_of(old_state)));
    ruzade_log().warn("%s: %p, illegal state transition from %s to %s by %s", _machine.class_name,
                      static_cast<const void*>(this), old_name, shown(_machine.name_of(new_state)),
                      shown(by));
}

void RuzAdeStatefulObject::set_state(const char* by, int32_t new_state) {
    StatefulLock hold(*this);
    check_transition(by, get_state(), new_state);
    store_state(new_state);
    notify_traps(by);
}

// ---- Public objects ---------------------------------------------------------------------------

unsigned long obtain_own_interface(IObject* self, const char* own_id, const char* id, void** out) {
    if (id == nullptr || std::strcmp(id, own_id) != 0)
        return RESULT_NOT_FOUND;
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    self->add_ref();
    *out = self;
    return RESULT_SUCCESS;
}

const char* state_name_of(const RuzAdeStatefulObject* impl) {
    return impl != nullptr ? impl->get_state_name() : nullptr;
}

bool results_ready_of(const RuzAdeStatefulObject* impl) {
    // Read without the lock, as a poll.
    return impl != nullptr && impl->get_state() == impl->machine().ready;
}

bool wait_until_ready_of(RuzAdeStatefulObject* impl) {
    return impl != nullptr && impl->wait_until_ready();
}

} // namespace Vudaviz
