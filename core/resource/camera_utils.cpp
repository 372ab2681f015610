#include <crvbase/platform.h>
#include <crvresource/camera.h>
#include <crvresource/resource_manager.h>

#include <memory>
#include <new>

namespace Vudaviz {

namespace {

LoggingCategory& camera_utils_log() {
    static LoggingCategory& category =
        LoggingCategory::get_instance("Vudaviz.Core.Resource.CameraUtils");
    return category;
}

// The manager behind the one camera acquired by id; meant for one thread.
std::unique_ptr<ResourceManager>& camera_manager() {
    static std::unique_ptr<ResourceManager> manager;
    return manager;
}

IResourceContainer* container_of(ResourceManager& manager) {
    IResourceContainer* container = nullptr;
    if (manager.get_resource_container(0, &container) != RESULT_SUCCESS) {
        camera_utils_log().warn("WARN: Failed to get resource container from resource manager.\n");
        return nullptr;
    }
    if (container == nullptr)
        camera_utils_log().warn("WARN: Got NULL resource container from resource manager.\n");
    return container;
}

} // namespace

unsigned long CameraUtils::get_camera_by_id(const char* id, ICamera** camera) {
    std::unique_ptr<ResourceManager>& recorded = camera_manager();
    if (recorded) {
        camera_utils_log().warn("Only one camera at a time can be acquired with get_camera_by_id");
        return RESULT_PRECONDITION_ERROR;
    }
    if (camera == nullptr)
        return RESULT_PRECONDITION_ERROR;

    // A manager that did not give a camera is not kept, so that a later call can try again.
    unsigned long result = RESULT_FAILURE;
    std::unique_ptr<ResourceManager> manager(new (std::nothrow) ResourceManager(nullptr, &result));
    if (!manager || result != RESULT_SUCCESS) {
        camera_utils_log().warn("WARN: Failed to load resource manager for camera.\n");
        return RESULT_FAILURE;
    }
    IResourceContainer* container = container_of(*manager);
    if (container == nullptr)
        return RESULT_FAILURE;
    Platform::millisecond_sleep(1000);
    void* iface = nullptr;
    if (container->obtain_interface(0, id, ICamera::INTERFACE_ID, &iface) != RESULT_SUCCESS ||
        iface == nullptr) {
        camera_utils_log().warn("WARN: Failed to aquire camera reference.\n");
        return RESULT_FAILURE;
    }
    *camera = static_cast<ICamera*>(iface);
    recorded = std::move(manager);
    return RESULT_SUCCESS;
}

unsigned long CameraUtils::release_camera(ICamera* camera) {
    if (camera == nullptr)
        return RESULT_SUCCESS;
    std::unique_ptr<ResourceManager>& recorded = camera_manager();
    if (!recorded) {
        camera_utils_log().warn("Tried to release a camera that isn't properly initialized");
        return RESULT_PRECONDITION_ERROR;
    }
    IResourceContainer* container = container_of(*recorded);
    if (container == nullptr)
        return RESULT_FAILURE;
    Platform::millisecond_sleep(1000);
    container->release_interface(0, camera, false);
    recorded.reset();
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
