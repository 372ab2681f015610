// The driver run inside the program's own process: one adapter per camera device, each on a USB
// bus device of its own, behind it the simulated chip showing a picture file or a real camera
// reached through libusb. Clients (the media layer's camera source, the pages' control object)
// hold a device for as long as they use it.
#pragma once

#include "platform/kernel/stream.h"
#include "platform/kernel/usb.h"

#include <platform/km_control.h>
#include <usbkm518/simulated_camera.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One camera device the driver runs.
class DriverCameraDevice {
public:
    ~DriverCameraDevice();
    DriverCameraDevice(const DriverCameraDevice&) = delete;
    DriverCameraDevice& operator=(const DriverCameraDevice&) = delete;

    // "vid_0518&pid_0518", as the device's descriptor gives them.
    const std::string& UsbIds() const { return usb_ids_; }
    // What tells this device from another of the same ids ("simulated", "usb-1-4").
    const std::string& Instance() const { return instance_; }
    kernel_host::StreamAdapter& Adapter() { return *adapter_; }
    // The device's control object; every caller gets its own reference.
    ComPtr<IKMControl> Control() const { return control_; }
    // The chip behind a simulated device (null for a real one), and the picture it shows.
    usbkm518_sim::SimulatedCamera* Simulated() const { return simulated_.get(); }
    const std::string& PicturePath() const { return picture_; }

private:
    friend class DriverHost;
    DriverCameraDevice() = default;

    std::string usb_ids_, instance_, picture_;
    std::shared_ptr<kernel_host::KernelDriver> driver_;
    std::shared_ptr<usbkm518_sim::SimulatedCamera> simulated_;
    std::unique_ptr<kernel_host::UsbBusDevice> bus_;
    std::shared_ptr<kernel_host::StreamAdapter> adapter_;
    ComPtr<IKMControl> control_;
};

// USB ids of the cameras the driver is installed for.
struct DriverUsbId {
    uint16_t vendor, product;
};
inline constexpr DriverUsbId kDriverUsbIds[] = {{0x0518, 0x0518}};

// The property pages the driver's set-up names for its cameras: the settings and effect pages of
// the page module, which filters the effect tabs itself by what the camera can do.
inline constexpr GUID kDriverPropertyPages[] = {
    {0x69B83261, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}}, // Color
    {0x69B83262, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}}, // Camera
    {0x6F718050, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}}, // Feature
    {0x6F718053, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}}, // Face Tracking
    {0x6F718054, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}}, // Face Effect
};

// The chip the simulated camera stands for: the driver's own product id and a two-megapixel
// sensor, so that the program's largest picture size is offered.
inline constexpr uint16_t kSimulatedProduct = 0x0518;
inline constexpr int kSimulatedSensor = 22;

class DriverHost {
public:
    static DriverHost& Instance();

    // The devices now: the simulated camera when `picture` names a picture file (none, with the
    // reason in `error`, when the file cannot be read), giving `product` as its USB product id,
    // and, with `real_devices`, each camera of the installed ids that libusb finds. A device
    // stays up while it is listed or held.
    std::vector<std::shared_ptr<DriverCameraDevice>> Devices(const std::string& picture,
                                                             bool real_devices, std::string* error,
                                                             uint16_t product = kSimulatedProduct);
    // Lets go of every device (held ones end when their last holder lets go).
    void Clear();
    // The driver module devices started from now on run on; by default usbkm518.so in the
    // program's own folder.
    void SetDriverModule(const std::string& path);

private:
    DriverHost() = default;
    std::shared_ptr<DriverCameraDevice> StartDevice(std::shared_ptr<UsbBackend> backend,
                                                    const std::string& instance, int number,
                                                    std::string* error);

    std::mutex lock_;
    std::string module_;
    std::shared_ptr<kernel_host::KernelDriver> driver_;
    std::string picture_;
    uint16_t product_ = 0;
    std::shared_ptr<DriverCameraDevice> simulated_;
    std::vector<std::shared_ptr<DriverCameraDevice>> real_;
};
