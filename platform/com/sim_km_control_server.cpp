// An in-process server of CLSID_KMControl backed by SimKMControl, for running the pages and the
// settings extension without the camera driver.
#include <platform/com_server.h>
#include <platform/sim_km_control.h>

#include <new>

namespace {

IUnknown* create_control(IUnknown* outer, HRESULT* phr) {
    if (outer) {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    auto* control = new (std::nothrow) SimKMControl;
    if (!control) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    *phr = S_OK;
    return control;
}

const ComClassTemplate kTemplates[] = {
    {L"Simulated KM Control", &CLSID_KMControl, create_control, nullptr, nullptr},
};

ComServerModule& server() {
    static ComServerModule module(kTemplates, 1);
    return module;
}

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return server().GetClassObject(rclsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return server().CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return server().RegisterServer(reinterpret_cast<const void*>(&DllRegisterServer));
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return server().UnregisterServer();
}
