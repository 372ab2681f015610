// What an in-process server needs to serve its classes: a table of class templates, a class
// factory over it, the count of live objects and locks behind DllCanUnloadNow, and the
// registration of every class under HKEY_CLASSES_ROOT\CLSID.
#pragma once

#include <platform/com.h>

#include <atomic>

// Creates one object of a class; on failure returns null and sets *phr.
using ComCreateFunction = IUnknown* (*)(IUnknown* pUnkOuter, HRESULT* phr);
using ComInitFunction = void (*)(BOOL bLoading, const CLSID* clsid);

struct ComClassTemplate {
    const wchar_t* m_Name;
    const CLSID* m_ClsID;
    ComCreateFunction m_lpfnNew;
    ComInitFunction m_lpfnInit;        // unused by the pages: null
    const void* m_pAMovieSetup_Filter; // unused by the pages: null
};

// One per server module, living as long as the module is loaded.
class PLATFORM_COM_API ComServerModule {
public:
    ComServerModule(const ComClassTemplate* templates, int count);
    ComServerModule(const ComServerModule&) = delete;
    ComServerModule& operator=(const ComServerModule&) = delete;

    const ComClassTemplate* templates() const { return templates_; }
    int template_count() const { return count_; }

    // DllGetClassObject: a factory for any class of the table, else CLASS_E_CLASSNOTAVAILABLE.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    // DllCanUnloadNow: S_OK when no object and no lock is left, else S_FALSE.
    HRESULT CanUnloadNow() const;
    // DllRegisterServer: "CLSID\{...}" with the class name, its "InprocServer32" with the
    // module's absolute path and ThreadingModel "Both". any_address lies inside the module.
    // Fails as soon as a key or value cannot be written.
    HRESULT RegisterServer(const void* any_address) const;
    // DllUnregisterServer: removes the table's class keys and nothing else.
    HRESULT UnregisterServer() const;

    // Every served object counts itself while it lives.
    void object_created() { objects_.fetch_add(1, std::memory_order_relaxed); }
    void object_destroyed() { objects_.fetch_sub(1, std::memory_order_relaxed); }
    void lock(bool on) {
        if (on)
            locks_.fetch_add(1, std::memory_order_relaxed);
        else
            locks_.fetch_sub(1, std::memory_order_relaxed);
    }
    long live_objects() const { return objects_.load(); }
    long locks() const { return locks_.load(); }

private:
    const ComClassTemplate* templates_;
    int count_;
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
};

// Counts an object in its module for as long as the object lives.
class ServedObjectCount {
public:
    explicit ServedObjectCount(ComServerModule& module) : module_(module) {
        module_.object_created();
    }
    ~ServedObjectCount() { module_.object_destroyed(); }
    ServedObjectCount(const ServedObjectCount&) = delete;
    ServedObjectCount& operator=(const ServedObjectCount&) = delete;

private:
    ComServerModule& module_;
};

// The absolute, link-free path of the shared object that holds the address; empty if none.
PLATFORM_COM_API bool ModuleFileNameOf(const void* any_address, char* path, size_t size);
