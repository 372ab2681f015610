#include "class_table.h"

#include <platform/com_classes.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* factory;
};

struct Table {
    std::mutex mutex;
    std::vector<Registration> entries; // newest last
    DWORD next_cookie = 1;
};

Table& table() {
    // Never destroyed: classes may be asked for while other static objects go away.
    static Table* t = new Table;
    return *t;
}

} // namespace

namespace com_detail {

bool GetRegisteredClassObject(REFCLSID rclsid, REFIID riid, void** ppv, HRESULT* result) {
    IUnknown* factory = nullptr;
    {
        Table& t = table();
        std::lock_guard hold(t.mutex);
        for (auto it = t.entries.rbegin(); it != t.entries.rend(); ++it)
            if (it->clsid == rclsid) {
                factory = it->factory;
                factory->AddRef();
                break;
            }
    }
    if (!factory)
        return false;
    // Asked outside the lock: the factory may create classes of its own.
    *result = factory->QueryInterface(riid, ppv);
    factory->Release();
    return true;
}

} // namespace com_detail

extern "C" {

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* factory, DWORD dwClsContext, DWORD,
                              DWORD* cookie) {
    if (!cookie)
        return E_INVALIDARG;
    *cookie = 0;
    if (!factory)
        return E_INVALIDARG;
    if (!(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)))
        return E_INVALIDARG;
    Table& t = table();
    std::lock_guard hold(t.mutex);
    factory->AddRef();
    *cookie = t.next_cookie++;
    t.entries.push_back({*cookie, rclsid, factory});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* factory = nullptr;
    {
        Table& t = table();
        std::lock_guard hold(t.mutex);
        for (auto it = t.entries.begin(); it != t.entries.end(); ++it)
            if (it->cookie == cookie) {
                factory = it->factory;
                t.entries.erase(it);
                break;
            }
    }
    if (!factory)
        return CO_E_OBJNOTREG;
    factory->Release();
    return S_OK;
}

} // extern "C"
