// The module's exported entry points; everything else stays inside.
#include "tarvex_pages.h"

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

// The settings extension of the Video-for-Windows mapper. Its pages live on the window layer's
// property sheets; without them it adds no page and hides none of the mapper's own (result 0).
TARVEX_EXPORT DWORD VFWWDMExtension(void* device_io, void* add_page, intptr_t host_context) {
    (void)device_io;
    (void)add_page;
    (void)host_context;
    return 0;
}
