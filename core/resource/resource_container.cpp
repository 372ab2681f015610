#include "table_lock.h"

#include <crvresource/resource_config.h>
#include <crvresource/resource_manager.h>

namespace Vudaviz {

using ResourceContainer = ResourceManager::ResourceContainer;

namespace {

// Both tables, always locked in the same order (interfaces, then drivers). A failure gives back
// what was taken and is warned on log; result() says which.
class BothTablesLock {
public:
    BothTablesLock(IAcquirable& interfaces, IAcquirable& drivers, LoggingCategory& log)
        : _interfaces(interfaces), _drivers(drivers) {
        if (!_interfaces.held()) {
            _drivers.unlock();
            log.warn("Failed to lock interface table");
            _result = RESULT_SYSTEM_ERROR;
        } else if (!_drivers.held()) {
            _interfaces.unlock();
            log.warn("Failed to lock driver table");
            _result = RESULT_SYSTEM_ERROR;
        }
    }
    unsigned long result() const { return _result; }

private:
    TableLock _interfaces;
    TableLock _drivers;
    unsigned long _result = RESULT_SUCCESS;
};

} // namespace

unsigned long ResourceContainer::get_configuration(unsigned long,
                                                   const ResourceConfigParser** out) {
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    *out = _manager->_parser.get();
    return *out != nullptr ? RESULT_SUCCESS : RESULT_SYSTEM_ERROR;
}

unsigned long ResourceContainer::activate_if_needed(DriverTable::map_type::iterator entry,
                                                    std::list<std::string>* activated) {
    IResourceDriver* driver = entry->second.driver;
    if (driver == nullptr)
        return RESULT_INTERNAL_ERROR;
    if (driver->is_active())
        return RESULT_SUCCESS;
    auto& table = _manager->_drivers.get_map();
    for (const std::string& dependency : entry->second.dependencies) {
        auto needed = table.find(dependency);
        if (needed == table.end())
            return RESULT_NOT_FOUND;
        if (unsigned long result = activate_if_needed(needed, activated); result != RESULT_SUCCESS)
            return result;
    }
    if (driver->is_active())
        return RESULT_SUCCESS;
    const unsigned long result = driver->activate();
    if (result == RESULT_SUCCESS) {
        activated->push_back(entry->first);
        return RESULT_SUCCESS;
    }
    std::string id;
    if (driver->get_id(&id) != RESULT_SUCCESS)
        id = "(unknown)";
    VIZI_LOG(ResourceManager).warn("Could not activate driver '%s'.", id.c_str());
    return result;
}

unsigned long ResourceContainer::obtain_interface(unsigned long ticket, const char* resource_id,
                                                  const char* interface_id, void** out) {
    if (resource_id == nullptr || interface_id == nullptr || out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    LoggingCategory& log = VIZI_LOG(ResourceManager);
    BothTablesLock tables(_manager->_interfaces, _manager->_drivers, log);
    if (tables.result() != RESULT_SUCCESS)
        return tables.result();
    auto& table = _manager->_drivers.get_map();
    auto entry = table.find(resource_id);
    if (entry == table.end())
        return RESULT_NOT_FOUND;
    IResourceDriver* driver = entry->second.driver;
    if (driver == nullptr)
        return RESULT_SYSTEM_ERROR;
    unsigned int extra = 0;
    if (unsigned long result = driver->obtain_interface(ticket, interface_id, out, &extra);
        result != RESULT_SUCCESS)
        return result;

    std::list<std::string> activated;
    if (activate_if_needed(entry, &activated) == RESULT_SUCCESS) {
        _manager->_active = true;
        _manager->_interfaces.get_map()[*out] = resource_id;
        return RESULT_SUCCESS;
    }
    log.warn("Resource '%s' could not be activated", resource_id);
    // What this call started is stopped again, the last started first.
    for (auto it = activated.rbegin(); it != activated.rend(); ++it) {
        auto started = table.find(*it);
        if (started == table.end()) {
            log.warn("Failed to find driver %s; driver table broken", it->c_str());
            continue;
        }
        if (started->second.driver == nullptr) {
            log.warn("Null driver found!");
            continue;
        }
        started->second.driver->deactivate();
    }
    driver->remove_ref();
    *out = nullptr;
    return RESULT_NOT_ACTIVE;
}

unsigned long ResourceContainer::find_interface(unsigned long ticket, const char* interface_id,
                                                std::deque<std::string>* resource_ids) {
    if (interface_id == nullptr)
        return RESULT_INVALID_ARGUMENT;
    TableLock lock(_manager->_drivers);
    if (!lock.held()) {
        VIZI_LOG(ResourceManager).warn("Failed to lock driver table");
        return RESULT_SYSTEM_ERROR;
    }
    unsigned long result = RESULT_NOT_FOUND;
    for (const auto& [id, entry] : _manager->_drivers.get_map()) {
        if (entry.driver == nullptr)
            continue;
        void* iface = nullptr;
        unsigned int extra = 0;
        if (entry.driver->obtain_interface(ticket, interface_id, &iface, &extra) != RESULT_SUCCESS)
            continue;
        result = RESULT_SUCCESS;
        entry.driver->remove_ref();
        if (resource_ids != nullptr)
            resource_ids->push_back(id);
    }
    return result;
}

unsigned long ResourceContainer::release_interface(unsigned long, void* iface, bool deactivate) {
    if (iface == nullptr)
        return RESULT_INVALID_ARGUMENT;
    LoggingCategory& log = VIZI_LOG(ResourceManager);
    BothTablesLock tables(_manager->_interfaces, _manager->_drivers, log);
    if (tables.result() != RESULT_SUCCESS)
        return tables.result();
    auto& interfaces = _manager->_interfaces.get_map();
    auto mapping = interfaces.find(iface);
    if (mapping == interfaces.end())
        return RESULT_NOT_FOUND;
    auto& table = _manager->_drivers.get_map();
    auto entry = table.find(mapping->second);
    if (entry == table.end()) {
        interfaces.erase(mapping);
        return RESULT_NOT_FOUND;
    }
    IResourceDriver* driver = entry->second.driver;
    if (driver == nullptr)
        return RESULT_INTERNAL_ERROR;

    const unsigned int count = driver->remove_ref();
    if (count < 2) {
        // At 1 only the manager's reference is left; at 0 the driver is already gone and must
        // not be called.
        if (deactivate && count == 1 && driver->is_active() &&
            driver->deactivate() != RESULT_SUCCESS)
            log.warn("Deactivation of driver %p failed", static_cast<void*>(driver));
        interfaces.erase(mapping);
    }
    if (count == 0)
        table.erase(entry);
    _manager->_active = _manager->any_driver_active();
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
