#include <camera_pages/base_property_page.h>

#include <platform/com_task_mem.h>

#include <dlfcn.h>

#include <cwchar>

HINSTANCE ModuleInstanceOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info))
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

BasePropertyPage::BasePropertyPage(ComServerModule& module, int dialog_id)
    : count_(module), dialog_id_(dialog_id) {}

HRESULT BasePropertyPage::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
        *ppv = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT BasePropertyPage::SetPageSite(IPropertyPageSite* site) {
    // A site is given once and taken away with null.
    if (site && site_)
        return E_UNEXPECTED;
    if (site)
        site->AddRef();
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

HRESULT BasePropertyPage::Activate(HWND, LPCRECT, BOOL) {
    return E_NOTIMPL;
}

HRESULT BasePropertyPage::Deactivate() {
    return S_OK;
}

HRESULT BasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info)
        return E_POINTER;
    const std::wstring title = PageTitle();
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((title.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, title.c_str(), title.size() + 1);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = copy;
    info->size = SIZE{};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT BasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 0)
        return OnDisconnect();
    if (count != 1)
        return E_UNEXPECTED;
    if (!objects)
        return E_POINTER;
    return OnConnect(objects[0]);
}

HRESULT BasePropertyPage::Show(uint32_t) {
    return E_UNEXPECTED;
}

HRESULT BasePropertyPage::Move(LPCRECT) {
    return E_UNEXPECTED;
}

HRESULT BasePropertyPage::IsPageDirty() {
    return S_FALSE;
}

HRESULT BasePropertyPage::Apply() {
    return S_OK;
}

HRESULT BasePropertyPage::Help(LPCOLESTR) {
    return E_NOTIMPL;
}

HRESULT BasePropertyPage::TranslateAccelerator(LPMSG) {
    return E_NOTIMPL;
}
