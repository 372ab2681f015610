// The module's exported entry points; everything else stays inside.
#include "tarvpage_pages.h"

#define TARVPAGE_EXPORT extern "C" __attribute__((visibility("default")))

TARVPAGE_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    (void)reserved;
    // The handle first: the pages' dialogs, strings and icons are found through it.
    if (reason == DLL_PROCESS_ATTACH)
        tarvpage::KeepInstance(instance);
    else if (reason == DLL_PROCESS_DETACH)
        tarvpage::KeepInstance(nullptr);
    return TRUE;
}

namespace {

// Linux never calls DllMain: its work is done when the module is loaded and unloaded.
HINSTANCE own_instance() {
    return ModuleInstanceOf(reinterpret_cast<const void*>(&DllMain));
}

__attribute__((constructor)) void on_load() {
    DllMain(own_instance(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void on_unload() {
    DllMain(own_instance(), DLL_PROCESS_DETACH, nullptr);
}

} // namespace

TARVPAGE_EXPORT HRESULT DllCanUnloadNow() {
    return tarvpage::Server().CanUnloadNow();
}

TARVPAGE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return tarvpage::Server().GetClassObject(rclsid, riid, ppv);
}

TARVPAGE_EXPORT HRESULT DllRegisterServer() {
    return tarvpage::Server().RegisterServer(reinterpret_cast<const void*>(&DllRegisterServer));
}

TARVPAGE_EXPORT HRESULT DllUnregisterServer() {
    return tarvpage::Server().UnregisterServer();
}
