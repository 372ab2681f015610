#include "table_lock.h"

#include <crvbase/platform.h>
#include <crvbase/xml_config_source.h>
#include <crvresource/resource_config.h>
#include <crvresource/resource_manager.h>

#include <algorithm>
#include <new>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(ResourceManager, "Vudaviz.Core.Resource.ResourceManager")

namespace {

const char* const kGroupDriver = "Vudaviz.ResourceGroup";

} // namespace

ResourceManager::ResourceManager() : _active(false), _container(*this) {}

ResourceManager::ResourceManager(const char* directory, unsigned long* result, const char* file)
    : _active(false), _container(*this) {
    unsigned long outcome = RESULT_SUCCESS;
    LoggingCategory& log = VIZI_LOG(ResourceManager);

    // The given directory is searched before the configuration path.
    std::string search_path;
    if (directory != nullptr) {
        search_path = directory;
        search_path += Platform::get_search_path_delimiter();
    }
    std::string system_path;
    if (Platform::get_system_property(Platform::CONFIG_PATH, &system_path) == RESULT_SUCCESS)
        search_path += system_path;

    _source.reset(new (std::nothrow) XmlConfigSource);
    if (_source)
        _parser.reset(new (std::nothrow) ResourceConfigParser(*_source));
    if (!_source || !_parser) {
        outcome = RESULT_OUT_OF_MEMORY;
    } else {
        unsigned long loaded;
        if (file != nullptr) {
            loaded = _source->set_search_path(search_path.c_str());
            if (loaded == RESULT_SUCCESS)
                loaded = _parser->init_source(file);
        } else {
            loaded =
                _parser->init_source(IConfigSource::CONFIG_ROOT_RESOURCES, search_path.c_str());
        }
        if (loaded != RESULT_SUCCESS) {
            log.warn("Unable to initialize source.");
            outcome = RESULT_INVALID_CONFIGURATION;
        } else if (_parser->parse_config() != RESULT_SUCCESS) {
            log.warn("Unable to parse resource configuration");
            outcome = RESULT_INVALID_CONFIGURATION;
        } else {
            // Drivers that cannot be made are logged; the manager works with the rest.
            load_all_resources();
        }
    }
    if (result != nullptr)
        *result = outcome;
}

ResourceManager::~ResourceManager() {
    deactivate();
    {
        TableLock lock(_drivers);
        for (auto& entry : _drivers.get_map()) {
            if (entry.second.driver != nullptr)
                entry.second.driver->remove_ref();
        }
        _drivers.get_map().clear();
    }
    // The drivers are gone before the configuration they were made from.
    _parser.reset();
    _source.reset();
}

unsigned long ResourceManager::load_current_resource(const ResourceConfig& config,
                                                     IResourceContainer& container,
                                                     unsigned long ticket,
                                                     DriverTable::map_type::iterator* out) {
    std::string id;
    config.get_id(&id);
    {
        TableLock lock(_drivers);
        if (!lock.held())
            return RESULT_ACQUISITION_ERROR;
        if (_drivers.get_map().count(id) != 0)
            return RESULT_ALREADY_EXISTS;
    }
    // Not under the table lock: a factory may call back into the container.
    IResourceDriver* driver = nullptr;
    if (unsigned long result =
            ResourceRegistry::create_resource(ticket, config, container, &driver);
        result != RESULT_SUCCESS)
        return result;
    if (driver == nullptr)
        return RESULT_INTERNAL_ERROR;

    TableLock lock(_drivers);
    if (!lock.held()) {
        driver->remove_ref();
        return RESULT_ACQUISITION_ERROR;
    }
    auto [entry, inserted] = _drivers.get_map().emplace(id, DriverTableEntry{driver, {}});
    if (!inserted) {
        driver->remove_ref();
        return RESULT_INTERNAL_ERROR;
    }
    if (out != nullptr)
        *out = entry;
    _activation_list.push_back(id);
    return RESULT_SUCCESS;
}

unsigned long ResourceManager::load_all_resources() {
    if (!_parser)
        return RESULT_SUCCESS;
    LoggingCategory& log = VIZI_LOG(ResourceManager);
    unsigned long last_failure = RESULT_SUCCESS;

    auto add_dependency = [this](DriverTable::map_type::iterator entry, const std::string& on) {
        TableLock lock(_drivers);
        if (lock.held())
            entry->second.dependencies.push_back(on);
    };

    for (const DeviceBusConfig* bus : _parser->get_bus_list()) {
        std::string bus_id, bus_driver;
        bus->get_id(&bus_id);
        bus->get_driver(&bus_driver);
        DriverTable::map_type::iterator bus_entry;
        if (unsigned long result = load_current_resource(*bus, _container, 0, &bus_entry);
            result != RESULT_SUCCESS) {
            last_failure = result;
            log.warn("Cannot load device bus driver '%s' Skipping devices", bus_driver.c_str());
            continue;
        }
        for (const DeviceConfig* device : bus->devices) {
            DriverTable::map_type::iterator device_entry;
            if (unsigned long result = load_current_resource(*device, _container, 0, &device_entry);
                result != RESULT_SUCCESS) {
                last_failure = result;
                std::string device_driver;
                device->get_driver(&device_driver);
                log.warn("Cannot load device driver '%s'", device_driver.c_str());
                continue;
            }
            add_dependency(device_entry, bus_id);
        }
    }

    for (const DeviceGroupConfig* group : _parser->get_group_list()) {
        std::string group_id, group_driver;
        group->get_id(&group_id);
        group->get_driver(&group_driver);
        if (group_id.empty()) {
            log.warn("Empty group ID");
            continue;
        }
        if (unsigned long result = load_current_resource(*group, _container, 0, nullptr);
            result != RESULT_SUCCESS) {
            last_failure = result;
            log.warn("Cannot load device group driver '%s'", group_driver.c_str());
            continue;
        }
        if (group_driver != kGroupDriver)
            continue;
        for (const DeviceConfig* member : group->member_devices) {
            std::string member_id;
            member->get_id(&member_id);
            TableLock lock(_drivers);
            if (!lock.held())
                continue;
            auto entry = _drivers.get_map().find(member_id);
            if (entry == _drivers.get_map().end()) {
                log.warn("Driver '%s' in resource group '%s' has not been defined.",
                         member_id.c_str(), group_id.c_str());
                continue;
            }
            entry->second.dependencies.push_back(group_id);
        }
    }
    return last_failure;
}

bool ResourceManager::any_driver_active() {
    for (const auto& entry : _drivers.get_map()) {
        if (entry.second.driver != nullptr && entry.second.driver->is_active())
            return true;
    }
    return false;
}

// One pass in creation order, so buses come before their devices. A resource whose
// dependencies are not active yet is left for activation on demand. The manager counts as
// active once some driver really is.
unsigned long ResourceManager::activate() {
    return _active ? RESULT_SUCCESS : switch_drivers(true);
}

// In reverse creation order, so a device stops before its bus.
unsigned long ResourceManager::deactivate() {
    return _active ? switch_drivers(false) : RESULT_SUCCESS;
}

// Drivers already in the wanted state (active ones, or those never started or that failed to
// start) are left alone.
unsigned long ResourceManager::switch_drivers(bool activating) {
    LoggingCategory& log = VIZI_LOG(ResourceManager);
    TableLock lock(_drivers);
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    auto& table = _drivers.get_map();
    unsigned long result = RESULT_SUCCESS;
    // A copy: the list may change while the lock is given up around a driver's call.
    std::vector<std::string> order(_activation_list.begin(), _activation_list.end());
    if (!activating)
        std::reverse(order.begin(), order.end());
    for (const std::string& id : order) {
        auto entry = table.find(id);
        if (entry == table.end()) {
            log.warn("Resource '%s' in activation list, but not found in driver table", id.c_str());
            if (activating)
                _activation_list.remove(id);
            continue;
        }
        IResourceDriver* driver = entry->second.driver;
        if (driver != nullptr && driver->is_active() == activating)
            continue;
        bool ready = true;
        for (const std::string& dependency :
             activating ? entry->second.dependencies : std::list<std::string>()) {
            auto needed = table.find(dependency);
            if (needed == table.end() || needed->second.driver == nullptr ||
                !needed->second.driver->is_active()) {
                log.warn("Resource '%s' failed to activate because of dependency on '%s'",
                         id.c_str(), dependency.c_str());
                ready = false;
                break;
            }
        }
        if (!ready)
            continue;
        if (driver == nullptr) {
            log.warn("Null driver '%s' in driver list", id.c_str());
            result = RESULT_INTERNAL_ERROR;
            continue;
        }
        // The driver may call back into the container, from this thread or another; the
        // reference keeps it alive meanwhile.
        driver->add_ref();
        lock.unlock();
        const unsigned long switched = activating ? driver->activate() : driver->deactivate();
        const bool relocked = lock.relock();
        driver->remove_ref();
        if (switched != RESULT_SUCCESS) {
            log.warn(activating ? "Activation of driver '%s' failed"
                                : "Deactivation of driver '%s' failed",
                     id.c_str());
            result = switched;
        }
        if (!relocked)
            return RESULT_ACQUISITION_ERROR;
    }
    _active = any_driver_active();
    return result;
}

unsigned long ResourceManager::get_resource_container(unsigned long, IResourceContainer** out) {
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    *out = &_container;
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
