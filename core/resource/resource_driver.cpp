#include <crvresource/resource_config.h>
#include <crvresource/resource_driver.h>

namespace Vudaviz {

const char* const IResourceDriver::INTERFACE_ID = "Vudaviz.IResourceDriver";

ResourceDriverImpl::ResourceDriverImpl(const ResourceConfig& config, IResourceContainer& container,
                                       unsigned long ticket)
    : ObjectImpl(THREAD_SAFETY_DEFAULT), _config(&config), _container(&container), _ticket(ticket),
      _poll(false) {}

ResourceDriverImpl::ResourceDriverImpl(unsigned long ticket, const ResourceConfig& config,
                                       IResourceContainer& container)
    : ResourceDriverImpl(config, container, ticket) {}

ResourceDriverImpl::~ResourceDriverImpl() = default;

unsigned int ResourceDriverImpl::add_ref() {
    return ObjectImpl::add_ref();
}

unsigned int ResourceDriverImpl::remove_ref() {
    return ObjectImpl::remove_ref();
}

unsigned long ResourceDriverImpl::get_id(std::string* out) {
    return _config->get_id(out);
}

unsigned long ResourceDriverImpl::set_poll(unsigned long, bool enable) {
    _poll = enable;
    return RESULT_SUCCESS;
}

unsigned long ResourceDriverImpl::query(unsigned long) {
    return RESULT_NOT_IMPLEMENTED;
}

} // namespace Vudaviz
