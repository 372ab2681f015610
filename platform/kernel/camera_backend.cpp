// Which camera stands behind the bus: the simulated chip when asked for, else a real device.
#include "platform/kernel/usb.h"

#include <cstdlib>
#include <dlfcn.h>

namespace kernel_host {

std::shared_ptr<UsbBackend> OpenCameraBackend(uint16_t vendor, uint16_t product,
                                              const std::string& simulator_library,
                                              std::string* error) {
    const char* picture = std::getenv("QK318_SIMULATED_CAMERA");
    if (picture && *picture) {
        // The simulator stays loaded: its objects may outlive any one caller.
        void* library = dlopen(simulator_library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            if (error)
                *error = dlerror();
            return nullptr;
        }
        using Factory = UsbBackend* (*)(const char*);
        auto create = reinterpret_cast<Factory>(dlsym(library, "CreateSimulatedCamera"));
        UsbBackend* camera = create ? create(picture) : nullptr;
        if (!camera) {
            if (error)
                *error = "no simulated camera in " + simulator_library;
            return nullptr;
        }
        return std::shared_ptr<UsbBackend>(camera);
    }
    return OpenLibusbDevice(vendor, product, error);
}

} // namespace kernel_host
