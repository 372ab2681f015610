// Front objects: their state machines, waits, traps and interface identifiers.
#include "held.h"
#include "log_capture.h"

#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>

#include "engine_records.h"
#include "ruzade_keypoint_list_impl.h"
#include "ruzade_query_impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

using namespace Vudaviz;

namespace {

struct NewObjectCase {
    const char* name;
    std::function<IObject*()> make;
    std::function<const char*(IObject*)> state_name;
    std::function<bool(IObject*)> ready;
    std::function<bool(IObject*)> wait;
    const char* expected_state;
    bool expected_ready;
    const char* expected_warning; // null: nothing is logged
};

template <class T>
NewObjectCase new_object_case(const char* name, const char* state, bool ready,
                              const char* warning) {
    return {name,
            [] { return new T(); },
            [](IObject* o) { return static_cast<T*>(o)->get_state_name(); },
            [](IObject* o) { return static_cast<T*>(o)->get_results_ready(); },
            [](IObject* o) { return static_cast<T*>(o)->wait_until_ready(); },
            state,
            ready,
            warning};
}

TEST(RuzAdeObjects, NewObjectsAnswerFromTheirStartingStateWithoutBlocking) {
    const NewObjectCase cases[] = {
        new_object_case<RuzAdeKeypointList>("keypoint list", "INIT_STATE", false, nullptr),
        new_object_case<RuzAdeQuery>(
            "query", "INIT_STATE", false,
            "RuzAdeQuery::wait_until_ready() called on query before recognize() is called"),
        new_object_case<RuzAdeDatabase>("database", "READY_STATE", true, nullptr),
    };
    for (const NewObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        IObject* object = c.make();
        EXPECT_STREQ(c.state_name(object), c.expected_state);
        EXPECT_EQ(c.ready(object), c.expected_ready);
        EXPECT_EQ(c.wait(object), c.expected_ready);
        if (c.expected_warning != nullptr) {
            EXPECT_EQ(log.warnings(c.expected_warning), 1u);
        } else {
            EXPECT_EQ(log.size(), 0u);
        }
        EXPECT_EQ(object->remove_ref(), 0u);
    }
}

TEST(RuzAdeObjects, InterfaceIdIsTheBareClassNameAndTakesAReference) {
    struct Case {
        IObject* object;
        const char* own_id;
    };
    Held<RuzAdeKeypointList> list;
    Held<RuzAdeDatabase> database;
    Held<RuzAdeQuery> query;
    const Case cases[] = {{list.object, "RuzAdeKeypointList"},
                          {database.object, "RuzAdeDatabase"},
                          {query.object, "RuzAdeQuery"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own_id);
        void* out = &out;
        for (const std::string& other : {std::string("Vudaviz.") + c.own_id,
                                         std::string(c.own_id) + " ", std::string("IObject")}) {
            EXPECT_EQ(c.object->obtain_interface(0, other.c_str(), &out), RESULT_NOT_FOUND);
            EXPECT_EQ(out, &out);
        }
        EXPECT_EQ(c.object->ref_count(), 1u);
        EXPECT_EQ(c.object->obtain_interface(0, c.own_id, &out), RESULT_SUCCESS);
        EXPECT_EQ(out, c.object);
        EXPECT_EQ(c.object->ref_count(), 2u);
        c.object->remove_ref();
    }
}

// ---- Transitions ------------------------------------------------------------------------------

struct TransitionCase {
    int32_t from;
    int32_t to;
    bool legal;
    const char* unrecognized; // expected extra warning, or null
};

// Brings the implementation into `from` by legal moves (into and out of the error state).
void move_to(RuzAdeStatefulObject& impl, int32_t from) {
    impl.set_state("setup", impl.machine().error);
    impl.set_state("setup", from);
}

std::string illegal_text(const RuzAdeStatefulObject& impl, const char* from, const char* to,
                         const char* by) {
    char text[256];
    std::snprintf(text, sizeof text, "%s: %p, illegal state transition from %s to %s by %s",
                  impl.get_class_name(), static_cast<const void*>(&impl), from, to, by);
    return text;
}

void check_transitions(RuzAdeStatefulObject& impl, const TransitionCase* cases, size_t count,
                       const char* by) {
    for (size_t n = 0; n < count; ++n) {
        const TransitionCase& c = cases[n];
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        move_to(impl, c.from);
        ASSERT_EQ(impl.get_state(), c.from);
        LogCapture log;
        impl.set_state(by, c.to);
        EXPECT_EQ(impl.get_state(), c.to) << "the move is applied in every case";
        const char* from_name = impl.machine().name_of(c.from);
        const std::string expected =
            illegal_text(impl, from_name ? from_name : "(null)", impl.machine().name_of(c.to), by);
        EXPECT_EQ(log.warnings(expected), c.legal ? 0u : 1u) << expected;
        if (c.unrecognized != nullptr) {
            EXPECT_EQ(log.warnings(c.unrecognized), 1u);
        }
        EXPECT_EQ(log.count(LoggingPriority::WARN, ""),
                  (c.legal ? 0u : 1u) + (c.unrecognized ? 1u : 0u));
    }
}

TEST(RuzAdeObjects, KeypointListTransitionsAreCheckedLoggedAndApplied) {
    RuzAdeKeypointListImpl impl(nullptr);
    const TransitionCase cases[] = {
        {10000, 10005, true, nullptr},
        {10000, 10001, true, nullptr},
        {10000, 10003, true, nullptr},
        {10000, 10002, false, nullptr},
        {10001, 10003, true, nullptr},
        {10002, 10005, true, nullptr},
        {10003, 10004, true, nullptr},
        {10004, 10005, true, nullptr},
        {10005, 10002, true, nullptr},
        {10005, 10003, false, nullptr},
        {10005, 10005, false, nullptr},
        {10004, 10001, false, nullptr},
        {10006, 10002, true, nullptr},
        {10003, 10006, true, nullptr},
        {12345, 10000, false, "current state is unrecognized: 12345"},
    };
    check_transitions(impl, cases, std::size(cases), "extract");
}

TEST(RuzAdeObjects, QueryTransitionsAreCheckedLoggedAndApplied) {
    RuzAdeQueryImpl impl(nullptr);
    const TransitionCase cases[] = {
        {0, 1, true, nullptr},
        {0, 2, true, nullptr},
        {0, 3, true, nullptr},
        {0, 4, true, nullptr},
        {1, 3, true, nullptr},
        {1, 2, false, nullptr},
        {2, 1, true, nullptr},
        {2, 3, true, nullptr},
        {3, 4, true, nullptr},
        {4, 3, false, nullptr},
        {4, 4, false, nullptr},
        {4, 5, true, nullptr},
        {5, 0, true, nullptr},
        {7, 4, false, "current state is unrecognized from: recognize, state: 7"},
    };
    check_transitions(impl, cases, std::size(cases), "recognize");
}

TEST(RuzAdeObjects, StateNamesCoverEachTableAndNothingElse) {
    RuzAdeKeypointListImpl list(nullptr);
    RuzAdeQueryImpl query(nullptr);
    EXPECT_STREQ(list.machine().name_of(10001), "UPLOADING_STATE-IMAGE");
    EXPECT_STREQ(list.machine().name_of(10004), "DOWNLOADING_STATE");
    EXPECT_EQ(list.machine().name_of(10007), nullptr);
    EXPECT_EQ(list.machine().name_of(0), nullptr);
    EXPECT_STREQ(query.machine().name_of(1), "WAITING_FOR_DATABASE_STATE");
    EXPECT_EQ(query.machine().name_of(6), nullptr);
    EXPECT_STREQ(list.get_class_name(), "RuzAdeKeypointListImpl");
    EXPECT_STREQ(query.get_class_name(), "RuzAdeQueryImpl");
}

// ---- Traps ------------------------------------------------------------------------------------

// Moves the object on from inside its own notification, then asks to be removed.
class ReenteringTrap : public RuzAdeStateTrap {
public:
    ReenteringTrap(RuzAdeStatefulObject& object, int* calls, int* deepest, bool* deleted)
        : _object(object), _calls(calls), _deepest(deepest), _deleted(deleted) {}
    ~ReenteringTrap() override { *_deleted = true; }

    bool on_state_change() override {
        ++*_calls;
        ++_depth;
        *_deepest = std::max(*_deepest, _depth);
        if (*_calls == 1)
            _object.set_state("trap", KEYPOINT_LIST_READY);
        --_depth;
        return *_calls < 2;
    }

private:
    RuzAdeStatefulObject& _object;
    int* _calls;
    int* _deepest;
    bool* _deleted;
    int _depth = 0;
};

TEST(RuzAdeObjects, ATrapThatChangesTheStateIsCalledAgainInASecondPassNotNested) {
    RuzAdeKeypointListImpl impl(nullptr);
    int calls = 0, deepest = 0;
    bool deleted = false;
    {
        StatefulLock hold(impl);
        impl.append_trap(new ReenteringTrap(impl, &calls, &deepest, &deleted));
    }
    impl.set_state("extract", KEYPOINT_LIST_EXTRACTING);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(deleted) << "the trap that asked to go is detached and deleted";
    EXPECT_EQ(impl.get_state(), KEYPOINT_LIST_READY);
    impl.set_state("extract", KEYPOINT_LIST_ERROR);
    EXPECT_EQ(calls, 2);
}

TEST(RuzAdeObjects, ASignalGivenBeforeTheWaiterBlocksEndsTheWait) {
    auto waiter = std::make_shared<TrapWaiter>();
    waiter->condition.reset(Platform::create_condition_variable());
    ASSERT_TRUE(waiter->condition);
    waiter->signal();
    auto done = std::async(std::launch::async, [waiter] { waiter->wait(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(RuzAdeObjects, AWaitOnAnotherThreadEndsWithTheStateThatFollows) {
    // The state is changed while the waiter links its trap, blocks or has not started yet; the
    // answer must follow the final state in every interleaving.
    for (int round = 0; round < 200; ++round) {
        RuzAdeKeypointListImpl impl(nullptr);
        impl.set_state("extract", KEYPOINT_LIST_EXTRACTING);
        impl.set_state("extract", KEYPOINT_LIST_DOWNLOADING);
        const bool to_ready = round % 2 == 0;
        auto waited = std::async(std::launch::async, [&impl] { return impl.wait_until_ready(); });
        if (round % 3 == 0)
            std::this_thread::yield();
        impl.set_state("extract", to_ready ? KEYPOINT_LIST_READY : KEYPOINT_LIST_ERROR);
        ASSERT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(waited.get(), to_ready);
    }
}

// ---- Engine handles ---------------------------------------------------------------------------

TEST(RuzAdeObjects, InstalledEngineListsMakeTheListReadyAndFitItsIndexSizes) {
    Held<RuzAdeKeypointList> list;
    EXPECT_EQ(RuzAdeInternals::keypoint_list_peek_c(list.object), nullptr);
    EXPECT_EQ(RuzAdeInternals::keypoint_list_set_c(list.object, nullptr), RESULT_INVALID_ARGUMENT);

    _VIZI_RuzadeKeypointList* small = VIZI_ruzade_keypoint_list_new(320, 240, 2);
    _VIZI_RuzadeKeypointList* large = VIZI_ruzade_keypoint_list_new(640, 480, 1);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    struct Case {
        _VIZI_RuzadeKeypointList* engine_list;
        uint32_t sizes[3];
        unsigned width;
    };
    LogCapture log;
    for (const Case& c : {Case{small, {3, 3, 4}, 320}, Case{large, {4, 4, 8}, 640}}) {
        EXPECT_EQ(RuzAdeInternals::keypoint_list_set_c(list.object, c.engine_list), RESULT_SUCCESS);
        EXPECT_STREQ(list->get_state_name(), "READY_STATE");
        EXPECT_TRUE(list->get_results_ready());
        EXPECT_EQ(list->get_image_width(), c.width);
        const char* names[] = {"x-index-size", "y-index-size", "ori-index-size"};
        for (int i = 0; i < 3; ++i) {
            uint32_t size = 0;
            EXPECT_EQ(list->get_flag(names[i], &size), RESULT_SUCCESS);
            EXPECT_EQ(size, c.sizes[i]) << names[i];
        }
        EXPECT_EQ(RuzAdeInternals::keypoint_list_peek_c(list.object), c.engine_list);
    }
    EXPECT_EQ(log.count(LoggingPriority::WARN, ""), 0u) << "a second install is no illegal move";

    // The list holds one reference of its own; the first list was released when replaced.
    EXPECT_EQ(engine_list_fields(large).ref_count, 2u);
    EXPECT_EQ(engine_list_fields(small).ref_count, 1u);
    _VIZI_RuzadeKeypointList* got = RuzAdeInternals::keypoint_list_get_c(list.object);
    EXPECT_EQ(got, large);
    EXPECT_EQ(engine_list_fields(large).ref_count, 3u);
    VIZI_ruzade_keypoint_list_unref(got);
    VIZI_ruzade_keypoint_list_unref(small);
    VIZI_ruzade_keypoint_list_unref(large);
}

TEST(RuzAdeObjects, EngineHandlesOfObjectsThatAreNotReadyAreNull) {
    Held<RuzAdeQuery> query;
    Held<RuzAdeDatabase> database;
    EXPECT_EQ(RuzAdeInternals::query_peek_c(query.object), nullptr);
    EXPECT_EQ(RuzAdeInternals::database_peek_c(database.object), nullptr)
        << "a database without models has no engine database";
    EXPECT_EQ(database->get_num_models(), 0u);
    EXPECT_EQ(database->get_total_num_features(), 0u);
    EXPECT_EQ(database->get_total_hash_size(), 0u);
    EXPECT_EQ(database->get_num_groups(), 1u);
}

} // namespace
