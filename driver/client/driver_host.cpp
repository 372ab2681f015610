#include "client/driver_host.h"

#include "client/driver_km_control.h"

#include "platform/kernel/host.h"
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr char kClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";

std::string DriverKey(int number) {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", number % 10000);
    return kClassKey + std::string(name);
}

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The folder behind \SystemRoot when the host was given none: beside the registry's folder, so
// that whoever moved the registry (a test, a second user) moves this too.
void EnsureSystemRoot() {
    if (!kernel_host::SystemRoot().empty())
        return;
    std::filesystem::path registry;
    if (const char* dir = std::getenv("QK318_REGISTRY_DIR"); dir && *dir)
        registry = dir;
    else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        registry = std::filesystem::path(config) / "qk318" / "registry";
    else if (const char* home = std::getenv("HOME"); home && *home)
        registry = std::filesystem::path(home) / ".config" / "qk318" / "registry";
    else
        registry = std::filesystem::temp_directory_path() / "qk318" / "registry";
    const std::filesystem::path root = registry.lexically_normal().parent_path() / "systemroot";
    std::error_code ignored;
    std::filesystem::create_directories(root / "System32", ignored);
    kernel_host::SetSystemRoot(root.string());
}

// usbkm518.so beside the program.
std::string ProgramFolderModule() {
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    return (failed ? std::filesystem::path("usbkm518.so") : program.parent_path() / "usbkm518.so")
        .string();
}

// The hardware id the device is installed for is its own: written at every start, since the same
// device key may stand for another product the next time (the driver offers formats by it).
void SetMatchingDeviceId(const std::string& driver_key, uint16_t vendor, uint16_t product) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (driver_key + "\\Settings").c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    char id[32];
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", vendor, product);
    RegSetValueExA(key, "MatchingDeviceId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id),
                   static_cast<DWORD>(std::strlen(id) + 1));
    RegCloseKey(key);
}

} // namespace

DriverCameraDevice::~DriverCameraDevice() {
    if (adapter_)
        adapter_->Remove();
    adapter_.reset();
    bus_.reset();
}

DriverHost& DriverHost::Instance() {
    // Never destroyed: devices may be held by objects that outlive any one static.
    static DriverHost* host = new DriverHost;
    return *host;
}

std::shared_ptr<DriverCameraDevice> DriverHost::StartDevice(std::shared_ptr<UsbBackend> backend,
                                                            const std::string& instance, int number,
                                                            std::string* error) {
    if (!driver_) {
        const std::string module = module_.empty() ? ProgramFolderModule() : module_;
        std::string why;
        std::unique_ptr<kernel_host::KernelDriver> driver =
            kernel_host::KernelDriver::Load(module, &why);
        if (!driver) {
            *error = "the camera driver " + module + " did not start: " + why;
            return nullptr;
        }
        driver_ = std::move(driver);
    }
    std::shared_ptr<DriverCameraDevice> device(new DriverCameraDevice());
    const std::vector<uint8_t> descriptor = backend->DeviceDescriptor();
    uint16_t vendor = 0, product = 0;
    if (descriptor.size() >= sizeof(USB_DEVICE_DESCRIPTOR)) {
        vendor = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
        product = static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8);
    }
    char ids[32];
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendor, product);
    device->usb_ids_ = ids;
    device->instance_ = instance;
    device->driver_ = driver_;
    char device_key[96];
    std::snprintf(device_key, sizeof device_key,
                  "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_%04X&PID_%04X\\%s", vendor, product,
                  instance.c_str());
    SetMatchingDeviceId(DriverKey(number), vendor, product);
    device->bus_ =
        std::make_unique<kernel_host::UsbBusDevice>(backend, DriverKey(number), device_key);
    device->adapter_ = std::make_shared<kernel_host::StreamAdapter>(*driver_, device->bus_->Pdo());
    const NTSTATUS status = device->adapter_->Start();
    if (!NT_SUCCESS(status)) {
        char text[96];
        std::snprintf(text, sizeof text, "the camera %s did not start (status 0x%08X)", ids,
                      static_cast<unsigned>(status));
        *error = text;
        device->adapter_->Remove();
        device->adapter_.reset();
        return nullptr;
    }
    device->control_ = ComPtr<IKMControl>(new DriverKMControl(device->adapter_));
    return device;
}

std::vector<std::shared_ptr<DriverCameraDevice>> DriverHost::Devices(const std::string& picture,
                                                                     bool real_devices,
                                                                     std::string* error,
                                                                     uint16_t product) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::shared_ptr<DriverCameraDevice>> devices;
    error->clear();

    // A picture taken away is a camera unplugged: it goes from the list.
    std::error_code gone;
    if (simulated_ && !std::filesystem::exists(picture_, gone)) {
        simulated_.reset();
        picture_.clear();
    }
    if (picture != picture_ || product != product_) {
        simulated_.reset();
        picture_.clear();
        if (!picture.empty()) {
            usbkm518_sim::Picture page = usbkm518_sim::LoadPicture(picture);
            if (page.width <= 0) {
                *error = "cannot read the picture " + picture + "; no simulated camera";
            } else {
                EnsureSystemRoot();
                const std::string key = DriverKey(0);
                // The installation's data, once: what the user set since is kept.
                if (!KeyExists(key + "\\ChipConfig\\SupportSensor\\" +
                               usbkm518_sim::SensorKinds()[kSimulatedSensor].name))
                    usbkm518_sim::InstallDeviceData(key, kernel_host::SystemRoot(), {},
                                                    kSimulatedSensor);
                usbkm518_sim::Config config;
                config.product = product;
                config.sensor = kSimulatedSensor;
                auto chip = std::make_shared<usbkm518_sim::SimulatedCamera>(config);
                chip->SetPicture(std::move(page));
                simulated_ = StartDevice(chip, "simulated", 0, error);
                if (simulated_) {
                    simulated_->simulated_ = chip;
                    simulated_->picture_ = picture;
                    picture_ = picture;
                    product_ = product;
                }
            }
        }
    }
    if (simulated_)
        devices.push_back(simulated_);

    if (!real_devices) {
        real_.clear();
        return devices;
    }
    // A real camera is opened once and kept while it answers.
    int number = 1;
    for (const DriverUsbId& id : kDriverUsbIds) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", id.vendor, id.product);
        bool held = false;
        for (const auto& d : real_)
            held = held || d->UsbIds() == ids;
        if (!held) {
            std::string why;
            std::shared_ptr<UsbBackend> backend = OpenLibusbDevice(id.vendor, id.product, &why);
            if (backend) {
                char instance[16];
                std::snprintf(instance, sizeof instance, "%04d", number);
                if (auto device = StartDevice(backend, instance, number, &why))
                    real_.push_back(device);
                else if (error->empty())
                    *error = why;
            }
        }
        ++number;
    }
    devices.insert(devices.end(), real_.begin(), real_.end());
    return devices;
}

void DriverHost::SetDriverModule(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    // Devices started before keep the module they run on.
    if (path != module_)
        driver_.reset();
    module_ = path;
}

void DriverHost::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    simulated_.reset();
    picture_.clear();
    real_.clear();
}
