#pragma once

#include <crvbase/logging.h>
#include <crvbase/object.h>
#include <crvbase/result_code.h>

#include <deque>
#include <string>

namespace Vudaviz {

class ResourceConfig;
class ResourceConfigParser;
class IResourceContainer;
class IResourceDriver;

// Makes the driver of one configured resource; *driver holds one reference for the caller.
typedef unsigned long (*ResourceFactory)(unsigned long ticket, const ResourceConfig& config,
                                         IResourceContainer& container, IResourceDriver** driver);

// The object behind one configured bus, device or group. Tickets are caller tokens that are
// passed on unchanged.
class CRVRESOURCE_API IResourceDriver {
public:
    static const char* const INTERFACE_ID;

    virtual ~IResourceDriver() = default;
    virtual unsigned int add_ref() = 0;
    // Deletes the driver when the count reaches 0.
    virtual unsigned int remove_ref() = 0;
    virtual unsigned long activate() = 0;
    virtual unsigned long deactivate() = 0;
    virtual bool is_active() = 0;
    virtual unsigned long get_id(std::string* out) = 0;
    virtual unsigned long set_poll(unsigned long interval, bool enable) = 0;
    virtual unsigned long query(unsigned long ticket) = 0;
    // On success the driver has taken a reference on the object it hands out.
    virtual unsigned long obtain_interface(unsigned long ticket, const char* interface_id,
                                           void** out, unsigned int* extra) = 0;

protected:
    IResourceDriver() = default;
    IResourceDriver(const IResourceDriver&) = default;
    IResourceDriver& operator=(const IResourceDriver&) = default;
};

// Owns the drivers and lends their interfaces to each other and to programs.
class CRVRESOURCE_API IResourceContainer {
public:
    virtual ~IResourceContainer() = default;
    virtual unsigned long get_configuration(unsigned long ticket,
                                            const ResourceConfigParser** out) = 0;
    // Activates the resource (and what it depends on) when needed; *out carries a reference.
    virtual unsigned long obtain_interface(unsigned long ticket, const char* resource_id,
                                           const char* interface_id, void** out) = 0;
    // The ids of every resource that offers the interface, without activating any.
    virtual unsigned long find_interface(unsigned long ticket, const char* interface_id,
                                         std::deque<std::string>* resource_ids) = 0;
    virtual unsigned long release_interface(unsigned long ticket, void* iface, bool deactivate) = 0;

protected:
    IResourceContainer() = default;
    IResourceContainer(const IResourceContainer&) = default;
    IResourceContainer& operator=(const IResourceContainer&) = default;
};

// Reference-counted base of concrete drivers: keeps the configuration and the container, which
// both outlive the driver (they belong to the resource manager).
class CRVRESOURCE_API ResourceDriverImpl : public IResourceDriver, public ObjectImpl {
public:
    ResourceDriverImpl(const ResourceConfig& config, IResourceContainer& container,
                       unsigned long ticket);
    ResourceDriverImpl(unsigned long ticket, const ResourceConfig& config,
                       IResourceContainer& container);
    ResourceDriverImpl(const ResourceDriverImpl&) = delete;
    ResourceDriverImpl& operator=(const ResourceDriverImpl&) = delete;

    unsigned int add_ref() override;
    unsigned int remove_ref() override;
    // The configured id attribute of the resource.
    unsigned long get_id(std::string* out) override;
    // Records enable only.
    unsigned long set_poll(unsigned long interval, bool enable) override;
    unsigned long query(unsigned long ticket) override;

    using IResourceDriver::obtain_interface;
    using ObjectImpl::obtain_interface;

    const ResourceConfig& get_config() const { return *_config; }
    IResourceContainer& get_container() const { return *_container; }
    unsigned long get_ticket() const { return _ticket; }
    bool get_poll() const { return _poll; }

protected:
    ~ResourceDriverImpl() override;

private:
    const ResourceConfig* _config;
    IResourceContainer* _container;
    unsigned long _ticket;
    bool _poll;
};

// The process-wide table of driver factories by driver name. Driver libraries register their
// factories from their static initialisation; a resource whose driver is missing has its
// configured library loaded and the name looked up again.
class CRVRESOURCE_API ResourceRegistry {
public:
    ResourceRegistry() = delete;

    // RESULT_ALREADY_EXISTS when the name is taken: the first registration stays.
    static unsigned long register_resource(const char* name, ResourceFactory factory);
    static unsigned long unregister_resource(unsigned long ticket, const char* name);
    static unsigned long create_resource(unsigned long ticket, const ResourceConfig& config,
                                         IResourceContainer& container, IResourceDriver** driver);

    VIZI_LOG_DECLARE(ResourceRegistry)

protected:
    static unsigned long initialize_resource_registry();
};

} // namespace Vudaviz
