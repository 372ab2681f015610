// Device-interface arrivals and removals of capture devices, delivered to registered windows on
// the user-interface thread as WM_DEVICECHANGE with wParam the event and lParam the address of a
// DeviceInterfaceBroadcast, valid during the call.
//
// Video devices are watched through udev (subsystem video4linux). Other sources of the same
// events (a camera of our own driver, tests) announce them here.
#pragma once

#include <platform/com.h>
#include <platform/ui/win_ui.h>

#include <string>

namespace ui {

constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;

// The kernel-streaming capture category {65E8773D-8F56-11D0-A3B9-00A0C9223196}.
constexpr GUID KSCATEGORY_CAPTURE = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

struct DeviceInterfaceBroadcast {
    DWORD dbcc_size = 32;
    DWORD dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    DWORD dbcc_reserved = 0;
    GUID dbcc_classguid{};
    // Lower case: "\\?\usb#vid_vvvv&pid_pppp#<instance>#{category}\global".
    std::string dbcc_name;
};

typedef struct DeviceNotification* HDEVNOTIFY;

// The window gets the events of devices of `category`; null when the window is gone.
PLATFORM_UI_API HDEVNOTIFY RegisterDeviceNotification(HWND window, const GUID& category);
PLATFORM_UI_API BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

// One device event as udev reports it.
struct UdevDeviceEvent {
    std::string action;    // "add" or "remove"; others are ignored
    std::string subsystem; // only "video4linux" is passed on
    std::string sysname;   // "video0"
    // The USB device above it; vendor and product empty for a device that is not on USB.
    std::string usb_vendor;  // four hexadecimal digits
    std::string usb_product; // four hexadecimal digits
    std::string usb_serial;
    std::string usb_sysname; // "1-1.2"
};

// The interface name a capture device gets, from its USB ids.
PLATFORM_UI_API std::string DeviceInterfaceName(const UdevDeviceEvent& event);

// Passes an event as if udev had reported it (from any thread).
PLATFORM_UI_API void InjectUdevEvent(const UdevDeviceEvent& event);
// Announces an arrival or removal of a capture device (from any thread).
PLATFORM_UI_API void AnnounceDeviceChange(WPARAM event, const std::string& device_name,
                                          const GUID& category = KSCATEGORY_CAPTURE);

// Starts watching udev (also done by the first registration); false when no monitor can be made.
PLATFORM_UI_API bool StartDeviceMonitor();
PLATFORM_UI_API void StopDeviceMonitor();

} // namespace ui
