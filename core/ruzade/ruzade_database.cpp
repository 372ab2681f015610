#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>

#include "ruzade_database_impl.h"

#include <bit>
#include <new>

namespace Vudaviz {

namespace {

const StateName kDatabaseStateNames[] = {
    {DATABASE_INIT, "INIT_STATE"},
    {DATABASE_READY, "READY_STATE"},
    {DATABASE_WAITING_FOR_KEYPOINTS, "WAITING_FOR_KEYPOINTS_STATE"},
    {DATABASE_MATCHING, "MATCHING_STATE"},
    {DATABASE_MATCHING_FOR_TRAINING, "MATCHING_FOR_TRAINING_STATE"},
    {DATABASE_TRAINING, "TRAINING_STATE"},
    {DATABASE_ERROR, "ERROR_STATE"},
};

} // namespace

const StateMachine& database_state_machine() {
    static const StateMachine machine{
        "RuzAdeDatabaseImpl",
        kDatabaseStateNames,
        std::size(kDatabaseStateNames),
        nullptr,
        0,
        DATABASE_INIT,
        DATABASE_READY,
        DATABASE_ERROR,
        false,
        "RuzAdeDatabase::wait_until_ready() called on query before recognize() is called"};
    return machine;
}

RuzAdeDatabaseImpl::RuzAdeDatabaseImpl(RuzAdeDatabase* owner)
    : RuzAdeStatefulObject(database_state_machine(), DATABASE_READY), _owner(owner) {}

RuzAdeDatabaseImpl::~RuzAdeDatabaseImpl() {
    if (_main_database != nullptr)
        VIZI_ruzade_database_destroy(_main_database);
}

const char* const RuzAdeDatabase::INTERFACE_ID = "RuzAdeDatabase";

RuzAdeDatabase::RuzAdeDatabase()
    : ObjectImpl(THREAD_SAFETY_PER_OBJECT), _impl(new (std::nothrow) RuzAdeDatabaseImpl(this)) {}

RuzAdeDatabase::~RuzAdeDatabase() {
    if (_impl != nullptr && _impl->drop_use())
        delete _impl;
}

unsigned long RuzAdeDatabase::obtain_interface(unsigned long, const char* id, void** out) {
    return obtain_own_interface(this, INTERFACE_ID, id, out);
}

const char* RuzAdeDatabase::get_state_name() const {
    return state_name_of(_impl);
}

bool RuzAdeDatabase::get_results_ready() const {
    return results_ready_of(_impl);
}

bool RuzAdeDatabase::wait_until_ready() const {
    return wait_until_ready_of(_impl);
}

unsigned RuzAdeDatabase::get_num_models() const {
    if (_impl == nullptr || _impl->_main_database == nullptr)
        return 0;
    return VIZI_ruzade_database_get_num_models(_impl->_main_database);
}

unsigned RuzAdeDatabase::get_total_num_features() const {
    if (_impl == nullptr || _impl->_main_database == nullptr)
        return 0;
    return VIZI_ruzade_database_get_num_keys(_impl->_main_database);
}

unsigned RuzAdeDatabase::get_total_hash_size() const {
    return get_total_num_features();
}

unsigned RuzAdeDatabase::get_num_groups() const {
    if (_impl == nullptr)
        return 0;
    return static_cast<unsigned>(std::popcount(_impl->_group_mask)) + 1;
}

_VIZI_RuzadeDatabase* RuzAdeInternals::database_peek_c(RuzAdeDatabase* database) {
    if (database == nullptr || !database->wait_until_ready())
        return nullptr;
    return database->_impl->_main_database;
}

} // namespace Vudaviz
