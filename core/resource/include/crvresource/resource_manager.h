#pragma once

#include <crvbase/acquirable.h>
#include <crvbase/logging.h>
#include <crvresource/resource_driver.h>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <string>

namespace Vudaviz {

class XmlConfigSource;
class ResourceConfigParser;

// Turns the resource configuration into drivers, records which resource needs which, and
// activates and deactivates them. Programs and drivers reach the drivers through its container.
class CRVRESOURCE_API ResourceManager {
public:
    struct DriverTableEntry {
        IResourceDriver* driver = nullptr;   // the manager's one reference
        std::list<std::string> dependencies; // ids that must be active before this one
    };
    using DriverTable = AcquirableMap<std::string, DriverTableEntry>;

    class CRVRESOURCE_API ResourceContainer : public IResourceContainer {
    public:
        explicit ResourceContainer(ResourceManager& manager) : _manager(&manager) {}
        ResourceContainer(const ResourceContainer&) = delete;
        ResourceContainer& operator=(const ResourceContainer&) = delete;

        unsigned long get_configuration(unsigned long ticket,
                                        const ResourceConfigParser** out) override;
        unsigned long obtain_interface(unsigned long ticket, const char* resource_id,
                                       const char* interface_id, void** out) override;
        unsigned long find_interface(unsigned long ticket, const char* interface_id,
                                     std::deque<std::string>* resource_ids) override;
        unsigned long release_interface(unsigned long ticket, void* iface,
                                        bool deactivate) override;

    protected:
        // Activates the entry's dependencies, then the entry; ids it activated are appended.
        unsigned long activate_if_needed(DriverTable::map_type::iterator entry,
                                         std::list<std::string>* activated);

    private:
        ResourceManager* _manager;
    };

    ResourceManager();
    // Loads "resource-config.xml" from directory, then the configuration path (or file when it
    // is given), parses it and creates the drivers; nothing is activated. *result receives 0,
    // RESULT_OUT_OF_MEMORY or RESULT_INVALID_CONFIGURATION.
    ResourceManager(const char* directory, unsigned long* result, const char* file = nullptr);
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    // Deactivates, then releases every driver.
    ~ResourceManager();

    // Creates a driver per bus, device and group; the code of the last failure, or 0.
    unsigned long load_all_resources();
    unsigned long activate();
    unsigned long deactivate();
    // Whether any driver of the manager is active.
    bool is_active() const { return _active; }
    unsigned long get_resource_container(unsigned long ticket, IResourceContainer** out);

    VIZI_LOG_DECLARE(ResourceManager)

protected:
    unsigned long load_current_resource(const ResourceConfig& config, IResourceContainer& container,
                                        unsigned long ticket, DriverTable::map_type::iterator* out);

private:
    friend class ResourceContainer;

    // Whether any driver in the table reports itself active; the table lock is held.
    bool any_driver_active();
    // Activates or deactivates every driver of the activation list in one pass.
    unsigned long switch_drivers(bool activating);

    std::unique_ptr<XmlConfigSource> _source;
    std::unique_ptr<ResourceConfigParser> _parser; // declared after the source it reads
    std::atomic<bool> _active;
    DriverTable _drivers;
    std::list<std::string> _activation_list;
    AcquirableMap<void*, std::string> _interfaces;
    ResourceContainer _container;
};

} // namespace Vudaviz
