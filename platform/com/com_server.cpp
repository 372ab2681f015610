#include <platform/com_server.h>
#include <platform/registry.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace {

class ClassFactory final : public ComObject<IClassFactory> {
public:
    ClassFactory(ComServerModule& module, const ComClassTemplate& cls)
        : count_(module), module_(module), class_(cls) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An outer object may only ask for our IUnknown.
        if (outer && riid != IID_IUnknown)
            return E_NOINTERFACE;
        HRESULT hr = S_OK;
        IUnknown* object = class_.m_lpfnNew(outer, &hr);
        if (!object)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            object->Release();
            return hr;
        }
        hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }

    HRESULT LockServer(BOOL fLock) override {
        module_.lock(fLock != FALSE);
        return S_OK;
    }

private:
    ServedObjectCount count_;
    ComServerModule& module_;
    const ComClassTemplate& class_;
};

struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h)
            RegCloseKey(h);
    }
};

std::string narrow(const wchar_t* text) {
    std::string out;
    if (!text)
        return out;
    for (const wchar_t* p = text; *p; ++p) {
        // Class names are plain ASCII; anything else is spelled as UTF-8 by hand so that the
        // result does not depend on the process locale.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): wchar_t is 32 bits wide, not a char
        const uint32_t c = uint32_t(*p);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

HRESULT from_registry(LONG error) {
    return error == ERROR_SUCCESS ? S_OK
                                  : static_cast<HRESULT>(0x80070000u | (uint32_t(error) & 0xFFFF));
}

LONG set_string(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1));
}

std::string class_key(const CLSID& clsid) {
    char guid[40];
    StringFromGUID2A(clsid, guid, sizeof guid);
    return std::string("CLSID\\") + guid;
}

} // namespace

ComServerModule::ComServerModule(const ComClassTemplate* templates, int count)
    : templates_(templates), count_(count) {}

HRESULT ComServerModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    for (int i = 0; i < count_; ++i) {
        if (!templates_[i].m_ClsID || *templates_[i].m_ClsID != rclsid)
            continue;
        auto* factory = new (std::nothrow) ClassFactory(*this, templates_[i]);
        if (!factory)
            return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServerModule::CanUnloadNow() const {
    return objects_.load() == 0 && locks_.load() == 0 ? S_OK : S_FALSE;
}

HRESULT ComServerModule::RegisterServer(const void* any_address) const {
    char path[PATH_MAX];
    if (!ModuleFileNameOf(any_address, path, sizeof path))
        return E_FAIL;
    for (int i = 0; i < count_; ++i) {
        const ComClassTemplate& cls = templates_[i];
        const std::string sub = class_key(*cls.m_ClsID);
        Key key;
        LONG error =
            RegCreateKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key.h, nullptr);
        if (error == ERROR_SUCCESS)
            error = set_string(key.h, nullptr, narrow(cls.m_Name));
        Key server;
        if (error == ERROR_SUCCESS)
            error = RegCreateKeyExA(key.h, "InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &server.h, nullptr);
        if (error == ERROR_SUCCESS)
            error = set_string(server.h, nullptr, path);
        if (error == ERROR_SUCCESS)
            error = set_string(server.h, "ThreadingModel", "Both");
        if (error != ERROR_SUCCESS)
            return FAILED(from_registry(error)) ? from_registry(error) : E_FAIL;
    }
    return S_OK;
}

HRESULT ComServerModule::UnregisterServer() const {
    HRESULT result = S_OK;
    for (int i = 0; i < count_; ++i) {
        const LONG error =
            RegDeleteTreeA(HKEY_CLASSES_ROOT, class_key(*templates_[i].m_ClsID).c_str());
        // A class that was never registered is already gone.
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
            result = from_registry(error);
    }
    return result;
}

bool ModuleFileNameOf(const void* any_address, char* path, size_t size) {
    if (!path || size == 0)
        return false;
    path[0] = '\0';
    Dl_info info{};
    if (!dladdr(any_address, &info) || !info.dli_fname || !*info.dli_fname)
        return false;
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return false;
    const size_t length = std::strlen(resolved);
    const bool fits = length < size;
    if (fits)
        std::memcpy(path, resolved, length + 1);
    std::free(resolved);
    return fits;
}
