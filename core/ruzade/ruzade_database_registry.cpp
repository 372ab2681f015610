// The process-wide registry of databases by file name.
#include <crvobjrec/ruzade_database.h>

#include "ruzade_database_impl.h"

#include <crvbase/acquirable.h>
#include <crvbase/platform.h>

#include <map>
#include <memory>
#include <new>
#include <string>

namespace Vudaviz {

namespace {

struct RegistryEntry {
    RuzAdeDatabase* database;
    // Whether the registry holds a reference of its own (set_by_filename takes one,
    // get_by_filename does not).
    bool owned;
};

struct Registry {
    std::unique_ptr<IMutex> mutex{Platform::create_mutex(false)};
    std::map<std::string, RegistryEntry> databases;
};

// Never destroyed: a database may be released by a static destructor that runs after this
// library's own.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// Made when the library is loaded, before any thread can ask for it.
[[maybe_unused]] const Registry& registry_at_load = registry();

// Drops the entry; the registry's own reference, if it held one, is released.
void drop(std::map<std::string, RegistryEntry>::iterator it) {
    const RegistryEntry entry = it->second;
    registry().databases.erase(it);
    if (entry.owned)
        entry.database->remove_ref();
}

} // namespace

RegistryName::~RegistryName() {
    if (!_name)
        return;
    Registry& r = registry();
    AcquirableLock hold(*r.mutex);
    // Every name the database is entered under goes, not only the one it last recorded.
    std::erase_if(r.databases,
                  [this](const auto& item) { return item.second.database == _database->_owner; });
}

RuzAdeDatabase* RuzAdeDatabase::get_by_filename(const char* filename, bool create,
                                                unsigned long* result) {
    if (filename == nullptr) {
        if (result != nullptr)
            *result = RESULT_PRECONDITION_ERROR;
        return nullptr;
    }
    Registry& r = registry();
    AcquirableLock hold(*r.mutex);
    if (const auto it = r.databases.find(filename); it != r.databases.end()) {
        it->second.database->add_ref();
        return it->second.database;
    }
    RuzAdeDatabase* database = new (std::nothrow) RuzAdeDatabase();
    if (database == nullptr)
        return nullptr;
    unsigned long status = RESULT_SUCCESS;
    if (Platform::file_exists(filename) == RESULT_SUCCESS)
        status = database->load_group(filename, 0, false);
    else if (!create)
        status = RESULT_NOT_FOUND;
    if (status == RESULT_SUCCESS && database->_impl == nullptr)
        status = RESULT_OUT_OF_MEMORY;
    if (status == RESULT_SUCCESS) {
        try {
            database->_impl->_registry_name.set(filename);
            r.databases[filename] = RegistryEntry{database, false};
            return database;
        } catch (const std::bad_alloc&) {
            status = RESULT_OUT_OF_MEMORY;
        }
    }
    if (result != nullptr)
        *result = status;
    database->remove_ref();
    return nullptr;
}

RuzAdeDatabase* RuzAdeDatabase::try_by_filename(const char* filename) {
    if (filename == nullptr)
        return nullptr;
    Registry& r = registry();
    AcquirableLock hold(*r.mutex);
    const auto it = r.databases.find(filename);
    return it != r.databases.end() ? it->second.database : nullptr;
}

void RuzAdeDatabase::set_by_filename(const char* filename, RuzAdeDatabase* database) {
    if (filename == nullptr || database == nullptr || database->_impl == nullptr)
        return;
    Registry& r = registry();
    {
        AcquirableLock hold(*r.mutex);
        database->add_ref();
        try {
            database->_impl->_registry_name.set(filename);
            const auto it = r.databases.find(filename);
            if (it != r.databases.end())
                drop(it);
            r.databases[filename] = RegistryEntry{database, true};
        } catch (const std::bad_alloc&) {
            database->remove_ref();
            return;
        }
    }
    database->load_group(filename, 0, false);
}

} // namespace Vudaviz
