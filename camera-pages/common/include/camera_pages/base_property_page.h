// What every camera page shares as a property page: its interfaces, its page site, the page
// information with the title the module gives it, and the connect and disconnect steps that
// SetObjects turns into.
#pragma once

#include <platform/com_server.h>
#include <platform/property_page.h>

#include <new>
#include <string>
#include <utility>

// The module instance handle: where a module's dialogs, strings and icons are found.
typedef struct HINSTANCE__* HINSTANCE;
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
// The instance handle of the loaded module that holds `address` (its load address); null when no
// module holds it.
HINSTANCE ModuleInstanceOf(const void* address);

class BasePropertyPage : public ComObject<IPropertyPage> {
public:
    BasePropertyPage(ComServerModule& module, int dialog_id);

    int dialog_id() const { return dialog_id_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT SetPageSite(IPropertyPageSite* site) override;
    // The page's dialog is made by the window layer; without it there is nothing to show.
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT Deactivate() override;
    // Title from the page (a copy from CoTaskMemAlloc, freed by the caller); no help texts.
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    // One object: the connect step; none: the disconnect step; anything else E_UNEXPECTED.
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(uint32_t show) override;
    HRESULT Move(LPCRECT rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR help_dir) override;
    HRESULT TranslateAccelerator(LPMSG msg) override;

protected:
    virtual HRESULT OnConnect(IUnknown* object) = 0;
    virtual HRESULT OnDisconnect() = 0;
    virtual std::wstring PageTitle() = 0;

private:
    ServedObjectCount count_;
    int dialog_id_;
    ComPtr<IPropertyPageSite> site_;
};

// The creation step of a page's class object: a page is never aggregated, and one that cannot be
// made is E_OUTOFMEMORY. `accepted` runs once the request is taken, before the page is made.
template <class PageT, class Accepted, class... Args>
PageT* MakePage(IUnknown* outer, HRESULT* phr, Accepted&& accepted, Args&&... args) {
    if (outer) {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    accepted();
    auto* page = new (std::nothrow) PageT(std::forward<Args>(args)...);
    *phr = page ? S_OK : E_OUTOFMEMORY;
    return page;
}
