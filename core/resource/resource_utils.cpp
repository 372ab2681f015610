#include <crvresource/resource_driver.h>
#include <crvresource/resource_utils.h>

#include <deque>

namespace Vudaviz {

VIZI_LOG_DEFINE(ResourceUtils, "Vudaviz.Core.Resource.ResourceUtils")

unsigned long ResourceUtils::search_for_resource(IResourceContainer& container,
                                                 const std::string& type_name,
                                                 const char* interface_id, std::string* resource_id,
                                                 const char* preferred) {
    if (interface_id == nullptr || resource_id == nullptr)
        return RESULT_INVALID_ARGUMENT;
    LoggingCategory& log = VIZI_LOG(ResourceUtils);
    std::deque<std::string> ids;
    container.find_interface(0, interface_id, &ids);
    if (ids.empty()) {
        log.error("Could not find usable %s resource (no available resources)", type_name.c_str());
        return RESULT_FAILURE;
    }
    resource_id->clear();
    bool chosen = false;
    std::string others = "{ ";
    for (const std::string& id : ids) {
        others += id + " ";
        if (!chosen && (preferred == nullptr || id == preferred)) {
            *resource_id = id;
            chosen = true;
        }
    }
    if (ids.size() > 1) {
        others += "}";
        log.warn("Multiple interfaces of %s found; using %s.", type_name.c_str(),
                 resource_id->c_str());
        log.warn("Other possible face interfaces include:\n\t%s\n", others.c_str());
    }
    return chosen ? RESULT_SUCCESS : RESULT_NOT_FOUND;
}

} // namespace Vudaviz
