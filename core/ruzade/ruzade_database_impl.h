#pragma once

#include "model_entry.h"
#include "ruzade_stateful_object.h"

#include <ruzade/ruzade.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Vudaviz {

class RuzAdeDatabase;
class RuzAdeDatabaseImpl;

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

// Descriptor length of an engine keypoint type; 0 for a type without descriptors.
uint32_t engine_descriptor_length(_VIZI_RuzadeKeypointType type);

class WaitForDatabaseTrap : public WaitForStateTrap {
    using WaitForStateTrap::WaitForStateTrap;
};

// Owns an engine database.
struct EngineDatabaseDelete {
    void operator()(_VIZI_RuzadeDatabase* database) const {
        VIZI_ruzade_database_destroy(database);
    }
};
using EngineDatabasePtr = std::unique_ptr<_VIZI_RuzadeDatabase, EngineDatabaseDelete>;

// The file name a database is registered under; leaving, it takes the database out of the
// registry.
class RegistryName {
public:
    explicit RegistryName(RuzAdeDatabaseImpl* database) : _database(database) {}
    ~RegistryName();
    RegistryName(const RegistryName&) = delete;
    RegistryName& operator=(const RegistryName&) = delete;

    bool empty() const { return !_name; }
    const std::string& get() const { return *_name; }
    void set(const std::string& name) { _name = std::make_unique<std::string>(name); }

private:
    RuzAdeDatabaseImpl* _database;
    std::unique_ptr<std::string> _name;
};

class RuzAdeDatabaseImpl : public RuzAdeStatefulObject {
public:
    explicit RuzAdeDatabaseImpl(RuzAdeDatabase* owner);
    ~RuzAdeDatabaseImpl() override;

    // The implementation behind a public database (null for none).
    static RuzAdeDatabaseImpl* of(const RuzAdeDatabase* database);

    // Descriptor length of every engine database of this database: the main database's once it
    // exists, else the one the main database will be made with.
    uint32_t descriptor_length() const;
    // Whether every engine database can hold descriptors of the length. While no model exists
    // the answer is yes: engine databases of another length are dropped, and the length is
    // taken for those made afterwards.
    bool fit_descriptor_length(uint32_t length);
    // Makes the main database when there is none; false without memory.
    bool ensure_main_database();
    // The engine database of a non-zero mask, built from the main database's models on first
    // use; null when it cannot be built.
    _VIZI_RuzadeDatabase* group_database(uint32_t mask);
    // Enters a model in both tables, taking it over; false without memory (nothing entered,
    // the caller keeps the model).
    bool enter(std::unique_ptr<ModelEntry>& entry);
    // Removes a model from every engine database and both tables, releasing it.
    void erase(ModelEntry* entry);
    ModelEntry* find_label(const std::string& label) const;
    ModelEntry* find_number(uint32_t number) const;

    RuzAdeDatabase* _owner;
    // The engine database of every model, owned; null until a model is added.
    _VIZI_RuzadeDatabase* _main_database = nullptr;
    // Union of the models' group masks.
    uint32_t _group_mask = 0;

    _VIZI_RuzadeDatabaseAddOptions _add_options{0, 1, 0.95f, 0.3f, 400, 9, 2};
    _VIZI_RuzadeDatabaseNewOptions _group_new_options{0, 1, 128};
    _VIZI_RuzadeDatabaseNewOptions _main_new_options{0, 1, 128};
    // Every model under its label and under its number; the number table owns the entries.
    std::map<std::string, ModelEntry*> _labels;
    std::map<uint32_t, std::unique_ptr<ModelEntry>> _numbers;
    uint32_t _next_number = 1;
    bool _lazy_database_rebuild = true;
    bool _group_rebuilding = false;
    // Engine databases of the group masks asked for so far.
    std::map<uint32_t, EngineDatabasePtr> _groups;
    // Last, so that the registry forgets the database before anything else of it goes.
    RegistryName _registry_name{this};

protected:
    ReadyOrErrorTrap* make_wait_trap(std::shared_ptr<TrapWaiter> waiter, bool* result) override {
        return new WaitForDatabaseTrap(this, std::move(waiter), result);
    }
};

} // namespace Vudaviz
