// The module's exported entry points; everything else stays inside.
#include "tarvex_pages.h"
#include "vfw_extension.h"

#define TARVEX_EXPORT extern "C" __attribute__((visibility("default")))

TARVEX_EXPORT HRESULT DllCanUnloadNow() {
    return tarvex::Server().CanUnloadNow();
}

TARVEX_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return tarvex::Server().GetClassObject(rclsid, riid, ppv);
}

TARVEX_EXPORT HRESULT DllRegisterServer() {
    return tarvex::Server().RegisterServer(reinterpret_cast<const void*>(&DllRegisterServer));
}

TARVEX_EXPORT HRESULT DllUnregisterServer() {
    return tarvex::Server().UnregisterServer();
}

// The settings extension of the Video-for-Windows mapper.
TARVEX_EXPORT DWORD VFWWDMExtension(tarvex::VfwDeviceIoProc device_io,
                                    tarvex::VfwAddPageProc add_page, LPARAM host_context) {
    return tarvex::VfwExtension(device_io, add_page, host_context);
}
