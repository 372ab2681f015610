#include "class_table.h"

#include <platform/com.h>
#include <platform/registry.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

struct ThreadState {
    ULONG inits = 0;
    DWORD apartment = 0;
};
thread_local ThreadState t_state;

constexpr DWORD kApartmentBit = COINIT_APARTMENTTHREADED;

// Class lookups may come from many threads at once; one at a time reaches the store.
std::mutex g_lookup_mutex;

struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser() {
        if (key)
            RegCloseKey(key);
    }
};

// The library path registered for the class, or REGDB_E_CLASSNOTREG.
HRESULT find_server_path(REFCLSID rclsid, std::string& path) {
    char guid[40];
    StringFromGUID2A(rclsid, guid, sizeof guid);
    const std::string sub = std::string("CLSID\\") + guid + "\\InprocServer32";
    std::lock_guard<std::mutex> hold(g_lookup_mutex);
    KeyCloser key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key.key, nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return REGDB_E_CLASSNOTREG;
    std::string value(size, '\0');
    if (RegQueryValueExA(key.key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    value.resize(std::min<size_t>(size, value.size()));
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    if (value.empty())
        return REGDB_E_CLASSNOTREG;
    path = std::move(value);
    return S_OK;
}

} // namespace

extern "C" {

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved)
        return E_INVALIDARG;
    const DWORD apartment = dwCoInit & kApartmentBit;
    if (t_state.inits > 0) {
        if (t_state.apartment != apartment)
            return RPC_E_CHANGED_MODE;
        ++t_state.inits;
        return S_FALSE;
    }
    t_state.apartment = apartment;
    t_state.inits = 1;
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // An unbalanced call is ignored rather than letting the count wrap.
    if (t_state.inits > 0)
        --t_state.inits;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (pvReserved)
        return E_INVALIDARG;
    if (t_state.inits == 0)
        return CO_E_NOTINITIALIZED;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (HRESULT hr; com_detail::GetRegisteredClassObject(rclsid, riid, ppv, &hr)) {
        if (FAILED(hr))
            *ppv = nullptr;
        return hr;
    }
    std::string path;
    if (HRESULT hr = find_server_path(rclsid, path); FAILED(hr))
        return hr;
    // Served objects may outlive every call here, so the library stays loaded for the life of
    // the process; dlopen counts repeated opens of one file as one library.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    if (!get)
        return CO_E_ERRORINDLL;
    const HRESULT hr = get(rclsid, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.put_void());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

int StringFromGUID2A(REFGUID g, char* lpsz, int cchMax) {
    constexpr int kLength = 39;
    if (!lpsz || cchMax < kLength)
        return 0;
    std::snprintf(lpsz, static_cast<size_t>(cchMax),
                  "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
    return kLength;
}

} // extern "C"
