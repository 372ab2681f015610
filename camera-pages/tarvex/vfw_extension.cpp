#include "vfw_extension.h"

#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>

#include <wx/window.h>

namespace tarvex {

namespace {

// The most recent record of each wrapped kind, cleared when that record is freed.
VfwPageRecord* g_records[3] = {};

VfwPageRecord*& slot_of(PageKind kind) {
    return g_records[int(kind)];
}

void free_record(VfwPageRecord* record) {
    if (!record)
        return;
    if (slot_of(record->kind) == record)
        slot_of(record->kind) = nullptr;
    if (record->page)
        static_cast<IPropertyPage*>(record->page)->Release();
    if (record->control)
        record->control->Release();
    delete record;
}

VfwPageRecord* record_of(HWND window) {
    return reinterpret_cast<VfwPageRecord*>(ui::GetWindowLongPtr(window, ui::DWLP_USER));
}

UINT page_callback(HWND, UINT message, ui::PROPSHEETPAGEA* sheet_page) {
    auto* record = reinterpret_cast<VfwPageRecord*>(sheet_page->lParam);
    if (message == ui::PSPCB_RELEASE) {
        free_record(record);
        sheet_page->lParam = 0;
        return 1;
    }
    if (message != ui::PSPCB_CREATE)
        return 1;
    if (!record)
        return 0;
    record->control->SetDeviceChannel(record);
    IUnknown* object = nullptr;
    HRESULT hr = record->control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr) && object) {
        hr = static_cast<IPropertyPage*>(record->page)->SetObjects(1, &object);
        object->Release();
    }
    if (FAILED(hr) || !object) {
        free_record(record);
        sheet_page->lParam = 0;
        return 0;
    }
    return 1;
}

INT_PTR dialog_procedure(HWND window, UINT message, WPARAM, LPARAM lparam) {
    if (message == ui::WM_INITDIALOG) {
        // The record comes with this page's own description: a module-wide place would belong to
        // whichever page of the kind was made last.
        const auto* sheet_page = reinterpret_cast<const ui::PROPSHEETPAGEA*>(lparam);
        auto* record = sheet_page ? reinterpret_cast<VfwPageRecord*>(sheet_page->lParam) : nullptr;
        ui::SetWindowLongPtr(window, ui::DWLP_USER, reinterpret_cast<LONG_PTR>(record));
        if (record) {
            auto* site = new PageSiteAdapter(window);
            site->AddRef();
            static_cast<IPropertyPage*>(record->page)->SetPageSite(site);
            site->Release(); // the page holds it now, or nobody does and it goes
        }
        return 1;
    }
    VfwPageRecord* record = record_of(window);
    if (message != ui::WM_NOTIFY || !record || !lparam)
        return 0;
    const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
    if (header->code == ui::PSN_SETACTIVE) {
        const BOOL changed = record->device_io
                                 ? record->device_io(record->host_context, VFW_QUERY_DEV_CHANGED, 0,
                                                     nullptr, 0, nullptr, 0, nullptr, nullptr)
                                 : FALSE;
        wxWindow* page_window = ui::WindowFromHandle(window);
        if (page_window)
            page_window->Enable(changed == 0);
        if (changed == 0 && !record->attached && SUCCEEDED(record->page->Attach(window)))
            record->attached = 1;
    } else if (header->code == ui::PSN_APPLY) {
        static_cast<IPropertyPage*>(record->page)->Apply();
    }
    return 0;
}

constexpr PageKind kWrapped[] = {PageKind::Color, PageKind::Camera, PageKind::Feature};

IUnknown* create_page(PageKind kind, HRESULT* hr) {
    switch (kind) {
    case PageKind::Color:
        return CreateColorPage(nullptr, hr);
    case PageKind::Camera:
        return CreateCameraPage(nullptr, hr);
    default:
        return CreateFeaturePage(nullptr, hr);
    }
}

} // namespace

HRESULT PageSiteAdapter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG PageSiteAdapter::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG PageSiteAdapter::Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT PageSiteAdapter::OnStatusChange(DWORD) {
    wxWindow* page = ui::WindowFromHandle(window_);
    if (page && page->GetParent())
        ui::SendMessage(ui::HandleOf(page->GetParent()), ui::PSM_CHANGED,
                        WPARAM(reinterpret_cast<uintptr_t>(window_)));
    return S_OK;
}

HRESULT PageSiteAdapter::GetLocaleID(LCID*) {
    return E_NOTIMPL;
}

HRESULT PageSiteAdapter::GetPageContainer(IUnknown**) {
    return E_NOTIMPL;
}

HRESULT PageSiteAdapter::TranslateAccelerator(LPMSG) {
    return E_NOTIMPL;
}

VfwPageRecord* VfwRecordOf(PageKind kind) {
    return int(kind) < 3 ? slot_of(kind) : nullptr;
}

DWORD VfwExtension(VfwDeviceIoProc device_io, VfwAddPageProc add_page, LPARAM host_context) {
    ComPtr<IKMControl> control;
    if (FAILED(CoCreateInstance(CLSID_KMControl, nullptr, CLSCTX_INPROC_SERVER, IID_IKMControl,
                                control.put_void())) ||
        !control) {
        ui::MessageBox(std::string("IKMControl Failed"), MB_OK);
        return 0;
    }
    ui::RegisterDialogTemplates(ModuleInstance(), BuildDialogTemplate);

    bool accepted = false;
    for (PageKind kind : kWrapped) {
        HRESULT hr = E_FAIL;
        IUnknown* made = create_page(kind, &hr);
        if (FAILED(hr) || !made)
            continue;
        auto* record = new VfwPageRecord;
        record->device_io = device_io;
        record->host_context = host_context;
        record->page = static_cast<Page*>(static_cast<IPropertyPage*>(made)); // takes its reference
        control->AddRef();
        record->control = control.get();
        record->kind = kind;

        const PageDescription& d = DescriptionOf(kind);
        const std::string& title = State().title[int(kind)];
        ui::PROPSHEETPAGEA description;
        description.dwFlags = ui::PSP_USETITLE | ui::PSP_USEREFPARENT | ui::PSP_USECALLBACK;
        description.hInstance = ModuleInstance();
        description.pszTemplate = d.dialog_id;
        description.pfnDlgProc = dialog_procedure;
        description.pszTitle = title.empty() ? d.title : title.c_str();
        description.lParam = LPARAM(reinterpret_cast<intptr_t>(record));
        description.pfnCallback = page_callback;
        ui::HPROPSHEETPAGE sheet_page = ui::CreatePropertySheetPageA(&description);
        if (!sheet_page) {
            free_record(record);
            continue;
        }
        slot_of(kind) = record;
        if (add_page && add_page(sheet_page, host_context))
            accepted = true;
        else
            ui::DestroyPropertySheetPage(sheet_page); // nobody took it: its record goes
    }
    return (accepted ? VFW_OEM_ADD_PAGE : 0) | VFW_HIDE_SETTINGS_PAGE | VFW_HIDE_CAMERACONTROL_PAGE;
}

} // namespace tarvex
