#pragma once

#include <crvbase/platform.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vudaviz {

class RuzAdeStatefulObject;

struct StateName {
    int32_t value;
    const char* name;
};

// The moves that one state may make; any move into or out of the error state is also legal.
struct StateTransition {
    int32_t from;
    int32_t targets[4];
    uint32_t count;
};

// The states of one kind of object and what its set_state checks.
struct StateMachine {
    const char* class_name; // of the implementation, as logged
    const StateName* names;
    uint32_t name_count;
    const StateTransition* transitions; // null: moves are not checked
    uint32_t transition_count;
    int32_t init;
    int32_t ready;
    int32_t error;
    // Whether the message about an unrecognised state names the caller too.
    bool unrecognized_names_caller;
    // Logged when a wait starts in the INIT state; null logs nothing.
    const char* wait_in_init_warning;

    // Null for a value outside the table.
    const char* name_of(int32_t state) const;
};

// An observer of an object's state changes.
class RuzAdeStateTrap {
public:
    RuzAdeStateTrap() = default;
    RuzAdeStateTrap(const RuzAdeStateTrap&) = delete;
    RuzAdeStateTrap& operator=(const RuzAdeStateTrap&) = delete;

    // True to stay linked, false to be removed.
    virtual bool on_state_change() = 0;
    virtual ~RuzAdeStateTrap() = default;

private:
    friend class RuzAdeStatefulObject;

    RuzAdeStateTrap* _previous = nullptr;
    RuzAdeStateTrap* _next = nullptr;
    uint8_t _removed = 0;
    uint8_t _being_visited = 0;
    RuzAdeStatefulObject* _owner = nullptr;
};

// One wait's hand-over between the waiting thread and the thread that fires its trap. The
// condition's own mutex guards both flags, so a signal given before the waiter blocks is seen
// by the waiter's test and never lost. Shared by both sides; the last one to let go frees it.
struct TrapWaiter {
    std::unique_ptr<IConditionVariable> condition;
    uint8_t waiting = 0;
    uint8_t signalled = 0;

    // Marks the wait as ended and wakes the waiter.
    void signal();
    // Blocks until signal() was called, before or during the wait.
    void wait();
};

// Wakes its waiter with true when the watched object is READY, false when it is in ERROR.
class ReadyOrErrorTrap : public RuzAdeStateTrap {
public:
    ReadyOrErrorTrap(std::shared_ptr<TrapWaiter> waiter, bool* result)
        : _waiter(std::move(waiter)), _result(result) {}

    bool on_state_change() override;
    virtual bool is_ready() const = 0;
    virtual bool is_error() const = 0;

private:
    std::shared_ptr<TrapWaiter> _waiter;
    bool* _result;
};

// Base of the three implementations: a state with a lock, and the traps called on every change.
class RuzAdeStatefulObject {
public:
    RuzAdeStatefulObject(const StateMachine& machine, int32_t initial_state);
    RuzAdeStatefulObject(const RuzAdeStatefulObject&) = delete;
    RuzAdeStatefulObject& operator=(const RuzAdeStatefulObject&) = delete;

    virtual const char* get_state_name() const { return _machine.name_of(get_state()); }
    virtual const char* get_class_name() const { return _machine.class_name; }
    virtual ~RuzAdeStatefulObject();

    const StateMachine& machine() const { return _machine; }

    bool lock() { return _mutex && _mutex->acquire(); }
    void unlock() {
        if (_mutex)
            _mutex->release();
    }

    int32_t get_state() const { return _state.load(std::memory_order_acquire); }

    // Drops one use under the lock; true when none is left and the object must be deleted.
    bool drop_use();

    // Checks the move (logging an illegal one), applies it and notifies the traps.
    void set_state(const char* by, int32_t new_state);
    // Logs the move when it is not legal; the move is made either way.
    void check_transition(const char* by, int32_t old_state, int32_t new_state) const;
    // True once READY, false once ERROR; false at once in INIT.
    bool wait_until_ready();

    // The following are called with the lock held.
    void notify_traps(const char* by);
    void detach_trap(RuzAdeStateTrap* trap);
    // Links the trap, waits with the lock released until it fires, and gives its answer.
    bool wait_on_trap(ReadyOrErrorTrap* trap, const std::shared_ptr<TrapWaiter>& waiter,
                      bool* result);
    // Links a trap at the end of the list; the object deletes it once it is detached.
    void append_trap(RuzAdeStateTrap* trap);

protected:
    void store_state(int32_t state) { _state.store(state, std::memory_order_release); }
    // A trap of the object's own kind that watches it.
    virtual ReadyOrErrorTrap* make_wait_trap(std::shared_ptr<TrapWaiter> waiter, bool* result);

private:
    // Calls one trap with the lock released and marks it removed when it asks to be.
    void visit(RuzAdeStateTrap* trap);

    uint32_t _use_count = 1;
    RuzAdeStateTrap* _first_trap = nullptr;
    RuzAdeStateTrap* _last_trap = nullptr;
    std::unique_ptr<IMutex> _mutex;
    uint8_t _notifying = 0;
    uint8_t _rerun = 0;
    std::atomic<int32_t> _state{0};
    const StateMachine& _machine;
};

// Watches an object for the two states of its machine that end a wait.
class WaitForStateTrap : public ReadyOrErrorTrap {
public:
    WaitForStateTrap(const RuzAdeStatefulObject* watched, std::shared_ptr<TrapWaiter> waiter,
                     bool* result)
        : ReadyOrErrorTrap(std::move(waiter), result), _watched(watched) {}

    bool is_ready() const override { return _watched->get_state() == _watched->machine().ready; }
    bool is_error() const override { return _watched->get_state() == _watched->machine().error; }

private:
    const RuzAdeStatefulObject* _watched;
};

// The answers that the three public objects share; each takes the object's implementation,
// which may be null.
unsigned long obtain_own_interface(IObject* self, const char* own_id, const char* id, void** out);
const char* state_name_of(const RuzAdeStatefulObject* impl);
bool results_ready_of(const RuzAdeStatefulObject* impl);
bool wait_until_ready_of(RuzAdeStatefulObject* impl);

// Holds an object's lock for a scope.
class StatefulLock {
public:
    explicit StatefulLock(RuzAdeStatefulObject& object) : _object(object) { _object.lock(); }
    ~StatefulLock() { _object.unlock(); }
    StatefulLock(const StatefulLock&) = delete;
    StatefulLock& operator=(const StatefulLock&) = delete;

private:
    RuzAdeStatefulObject& _object;
};

} // namespace Vudaviz
