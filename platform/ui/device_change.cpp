// Capture-device arrivals and removals: udev's video4linux events, or announced ones, turned into
// WM_DEVICECHANGE broadcasts to the registered windows on the user-interface thread.

#include "window_registry.h"

#include <platform/ui/device_change.h>
#include <platform/ui/messages.h>

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {

struct DeviceNotification {
    uint64_t window;
    GUID category;
};
namespace {

constexpr const char* kCaptureCategoryText = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

struct Registrations {
    std::mutex mutex;
    std::vector<std::unique_ptr<DeviceNotification>> list;
};

Registrations& registrations() {
    static Registrations* r = [] {
        auto* r = new Registrations;
        detail::AddWindowGoneListener([r](uint64_t id) {
            std::lock_guard lock(r->mutex);
            std::erase_if(r->list, [id](const auto& n) { return n->window == id; });
        });
        return r;
    }();
    return *r;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string text_of(const char* value) {
    return value != nullptr ? value : "";
}

// The USB device's name in the device path: the element before the first interface element
// ("1-1" before "1-1:1.0").
std::string usb_sysname_from_devpath(const std::string& devpath) {
    std::string previous;
    size_t start = 0;
    while (start < devpath.size()) {
        size_t end = devpath.find('/', start);
        if (end == std::string::npos)
            end = devpath.size();
        std::string element = devpath.substr(start, end - start);
        size_t colon = element.find(':');
        if (colon != std::string::npos && element.find('.', colon) != std::string::npos &&
            !previous.empty() && element.compare(0, previous.size(), previous) == 0)
            return previous;
        if (!element.empty())
            previous = element;
        start = end + 1;
    }
    return {};
}

class UdevMonitor {
public:
    ~UdevMonitor() { Stop(); }

    bool Start() {
        std::lock_guard lock(_mutex);
        if (_thread.joinable())
            return true;
        udev* context = udev_new();
        if (context == nullptr)
            return false;
        udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
        if (monitor == nullptr ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0 || pipe(_wake) != 0) {
            if (monitor != nullptr)
                udev_monitor_unref(monitor);
            udev_unref(context);
            return false;
        }
        _context = context;
        _monitor = monitor;
        _thread = std::thread([this] { run(); });
        return true;
    }

    void Stop() {
        std::lock_guard lock(_mutex);
        if (!_thread.joinable())
            return;
        char byte = 0;
        if (write(_wake[1], &byte, 1) != 1) {
            // The reader wakes on the closed pipe below as well.
        }
        close(_wake[1]);
        _thread.join();
        close(_wake[0]);
        udev_monitor_unref(_monitor);
        udev_unref(_context);
        _monitor = nullptr;
        _context = nullptr;
    }

private:
    void run() {
        pollfd fds[2] = {{udev_monitor_get_fd(_monitor), POLLIN, 0}, {_wake[0], POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents != 0)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            udev_device* device = udev_monitor_receive_device(_monitor);
            if (device == nullptr)
                continue;
            InjectUdevEvent(describe(device));
            udev_device_unref(device);
        }
    }

    static UdevDeviceEvent describe(udev_device* device) {
        UdevDeviceEvent event;
        event.action = text_of(udev_device_get_action(device));
        event.subsystem = text_of(udev_device_get_subsystem(device));
        event.sysname = text_of(udev_device_get_sysname(device));
        // A removed device's attributes are gone; the properties udev stored stay in the event.
        event.usb_vendor = text_of(udev_device_get_property_value(device, "ID_VENDOR_ID"));
        event.usb_product = text_of(udev_device_get_property_value(device, "ID_MODEL_ID"));
        event.usb_serial = text_of(udev_device_get_property_value(device, "ID_SERIAL_SHORT"));
        event.usb_sysname = usb_sysname_from_devpath(text_of(udev_device_get_devpath(device)));
        if (event.usb_vendor.empty()) {
            if (udev_device* usb =
                    udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
                event.usb_vendor = text_of(udev_device_get_sysattr_value(usb, "idVendor"));
                event.usb_product = text_of(udev_device_get_sysattr_value(usb, "idProduct"));
                event.usb_serial = text_of(udev_device_get_sysattr_value(usb, "serial"));
                event.usb_sysname = text_of(udev_device_get_sysname(usb));
            }
        }
        return event;
    }

    std::mutex _mutex;
    std::thread _thread;
    udev* _context = nullptr;
    udev_monitor* _monitor = nullptr;
    int _wake[2] = {-1, -1};
};

UdevMonitor& monitor() {
    static UdevMonitor m;
    return m;
}

} // namespace

std::string DeviceInterfaceName(const UdevDeviceEvent& event) {
    std::string name;
    if (!event.usb_vendor.empty() && !event.usb_product.empty()) {
        const std::string instance = !event.usb_serial.empty()    ? event.usb_serial
                                     : !event.usb_sysname.empty() ? event.usb_sysname
                                                                  : event.sysname;
        name = "\\\\?\\usb#vid_" + event.usb_vendor + "&pid_" + event.usb_product + "#" + instance;
    } else {
        name = "\\\\?\\root#video4linux#" + event.sysname;
    }
    return lower(name + "#" + kCaptureCategoryText + "\\global");
}

HDEVNOTIFY RegisterDeviceNotification(HWND window, const GUID& category) {
    if (!IsWindow(window))
        return nullptr;
    StartDeviceMonitor();
    auto notification =
        std::make_unique<DeviceNotification>(DeviceNotification{detail::IdOf(window), category});
    HDEVNOTIFY handle = notification.get();
    Registrations& r = registrations();
    std::lock_guard lock(r.mutex);
    r.list.push_back(std::move(notification));
    return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
    Registrations& r = registrations();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.list.begin(), r.list.end(),
                           [&](const auto& n) { return n.get() == notification; });
    if (it == r.list.end())
        return FALSE;
    r.list.erase(it);
    return TRUE;
}

void InjectUdevEvent(const UdevDeviceEvent& event) {
    if (event.subsystem != "video4linux")
        return;
    WPARAM kind;
    if (event.action == "add")
        kind = DBT_DEVICEARRIVAL;
    else if (event.action == "remove")
        kind = DBT_DEVICEREMOVECOMPLETE;
    else
        return;
    AnnounceDeviceChange(kind, DeviceInterfaceName(event));
}

void AnnounceDeviceChange(WPARAM event, const std::string& device_name, const GUID& category) {
    detail::RunOnUiThread([event, device_name, category] {
        std::vector<uint64_t> windows;
        {
            Registrations& r = registrations();
            std::lock_guard lock(r.mutex);
            for (auto& n : r.list)
                if (n->category == category)
                    windows.push_back(n->window);
        }
        for (uint64_t window : windows) {
            DeviceInterfaceBroadcast record; // each window gets its own copy to read
            record.dbcc_classguid = category;
            record.dbcc_name = device_name;
            SendMessage(detail::HandleFromId(window), WM_DEVICECHANGE, event,
                        reinterpret_cast<LPARAM>(&record));
        }
    });
}

bool StartDeviceMonitor() {
    return monitor().Start();
}

void StopDeviceMonitor() {
    monitor().Stop();
}

} // namespace ui
