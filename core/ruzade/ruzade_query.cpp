#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_query.h>

#include "flag_table.h"
#include "ruzade_log.h"
#include "ruzade_query_impl.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace Vudaviz {

namespace {

const StateName kQueryStateNames[] = {
    {QUERY_INIT, "INIT_STATE"},
    {QUERY_WAITING_FOR_DATABASE, "WAITING_FOR_DATABASE_STATE"},
    {QUERY_WAITING_FOR_KEYPOINTS, "WAITING_FOR_KEYPOINTS_STATE"},
    {QUERY_MATCHING, "MATCHING_STATE"},
    {QUERY_READY, "READY_STATE"},
    {QUERY_ERROR, "ERROR_STATE"},
};

const StateTransition kQueryTransitions[] = {
    {QUERY_INIT,
     {QUERY_WAITING_FOR_DATABASE, QUERY_WAITING_FOR_KEYPOINTS, QUERY_MATCHING, QUERY_READY},
     4},
    {QUERY_WAITING_FOR_DATABASE, {QUERY_MATCHING}, 1},
    {QUERY_WAITING_FOR_KEYPOINTS, {QUERY_WAITING_FOR_DATABASE, QUERY_MATCHING}, 2},
    {QUERY_MATCHING, {QUERY_READY}, 1},
    {QUERY_READY, {}, 0},
};

} // namespace

const StateMachine& query_state_machine() {
    static const StateMachine machine{
        "RuzAdeQueryImpl",
        kQueryStateNames,
        std::size(kQueryStateNames),
        kQueryTransitions,
        std::size(kQueryTransitions),
        QUERY_INIT,
        QUERY_READY,
        QUERY_ERROR,
        true,
        "RuzAdeQuery::wait_until_ready() called on query before recognize() is called"};
    return machine;
}

RuzAdeQueryImpl::RuzAdeQueryImpl(RuzAdeQuery* owner)
    : RuzAdeStatefulObject(query_state_machine(), QUERY_INIT), _owner(owner),
      _match_options(front_match_options_defaults()) {}

RuzAdeQueryImpl::~RuzAdeQueryImpl() {
    VIZI_ruzade_match_list_free(_match_list);
}

const char* const RuzAdeQuery::INTERFACE_ID = "RuzAdeQuery";

RuzAdeQuery::RuzAdeQuery()
    : ObjectImpl(THREAD_SAFETY_DEFAULT), _impl(new (std::nothrow) RuzAdeQueryImpl(this)) {}

RuzAdeQuery::~RuzAdeQuery() {
    if (_impl != nullptr && _impl->drop_use())
        delete _impl;
}

unsigned long RuzAdeQuery::obtain_interface(unsigned long, const char* id, void** out) {
    return obtain_own_interface(this, INTERFACE_ID, id, out);
}

const char* RuzAdeQuery::get_state_name() const {
    return state_name_of(_impl);
}

bool RuzAdeQuery::get_results_ready() const {
    return results_ready_of(_impl);
}

bool RuzAdeQuery::wait_until_ready() const {
    return wait_until_ready_of(_impl);
}

unsigned long RuzAdeQuery::set_flag(const char* name, ...) {
    va_list args;
    va_start(args, name);
    const unsigned long result = set_flag_frame(
        "RuzAdeQuery", _impl != nullptr, name, RESULT_NOT_FOUND, [&](unsigned long&) {
            if (query_flag_table().set(&_impl->_match_options, name, args))
                return true;
            if (std::strcmp(name, "use-posit-coplanar") == 0) {
                _impl->_use_posit_coplanar = va_arg(args, int) != 0;
                LoggingCategoryPostfixed(&ruzade_log())
                    .trace("Setting 'use-posit-coplanar' to '%s'",
                           _impl->_use_posit_coplanar ? "true" : "false");
            } else if (std::strcmp(name, "use-extended-matching") == 0) {
                _impl->_use_extended_matching = va_arg(args, int);
            } else {
                return false;
            }
            return true;
        });
    va_end(args);
    return result;
}

unsigned long RuzAdeQuery::get_flag(const char* name, void* value) const {
    if (const unsigned long checked = get_flag_precondition(_impl != nullptr, name);
        checked != RESULT_SUCCESS)
        return checked;
    if (query_flag_table().get(&_impl->_match_options, name, value))
        return RESULT_SUCCESS;
    if (std::strcmp(name, "use-posit-coplanar") == 0) {
        // Stored as a bool and written as one.
        *static_cast<bool*>(value) = _impl->_use_posit_coplanar;
        return RESULT_SUCCESS;
    }
    return unknown_flag("RuzAdeQuery", "get_flag", name, RESULT_INVALID_ARGUMENT);
}

_VIZI_RuzadeMatchList* RuzAdeInternals::query_peek_c(RuzAdeQuery* query) {
    if (query == nullptr || !query->wait_until_ready())
        return nullptr;
    return query->_impl->_match_list;
}

} // namespace Vudaviz
