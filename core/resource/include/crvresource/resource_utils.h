#pragma once

#include <crvbase/logging.h>

#include <string>

namespace Vudaviz {

class IResourceContainer;

class CRVRESOURCE_API ResourceUtils {
public:
    ResourceUtils() = delete;

    // One resource of the container that offers interface_id: preferred when it is among them,
    // else (without a preference) the first in id order. RESULT_FAILURE when none offers it,
    // RESULT_NOT_FOUND when the preferred one does not (*resource_id is then empty).
    static unsigned long search_for_resource(IResourceContainer& container,
                                             const std::string& type_name, const char* interface_id,
                                             std::string* resource_id,
                                             const char* preferred = nullptr);

    VIZI_LOG_DECLARE(ResourceUtils)
};

} // namespace Vudaviz
