#include <platform/com_task_mem.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace ui {

namespace {

// A page's site: a reported change enables the frame's Apply button.
class PageSite final : public ComObject<IPropertyPageSite> {
public:
    explicit PageSite(wxButton* apply) : _apply(apply) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT OnStatusChange(DWORD flags) override {
        if (flags & PROPPAGESTATUS_DIRTY) {
            _dirty = true;
            if (_apply)
                _apply->Enable();
        }
        return S_OK;
    }
    HRESULT GetLocaleID(LCID* locale) override {
        if (!locale)
            return E_POINTER;
        *locale = 0x0400; // the user's default
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** unknown) override {
        if (unknown)
            *unknown = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(LPMSG) override { return S_FALSE; }

    bool dirty() const { return _dirty; }
    void clean() { _dirty = false; }
    void detach() { _apply = nullptr; }

private:
    wxButton* _apply;
    bool _dirty = false;
};

} // namespace

struct PropertyFrame::Entry {
    ComPtr<IPropertyPage> page;
    ComPtr<PageSite> site;
    wxPanel* container = nullptr;
    SIZE size;
    bool activated = false;
};

PropertyFrame::PropertyFrame(wxWindow* owner, const std::wstring& caption,
                             std::vector<IUnknown*> objects, const std::vector<CLSID>& pages)
    : _objects(std::move(objects)) {
    _dialog = new wxDialog(owner, wxID_ANY, wxString(caption), wxDefaultPosition, wxDefaultSize,
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    _sheet = new wxNotebook(_dialog, wxID_ANY);
    auto* ok = new wxButton(_dialog, wxID_OK, "OK");
    auto* cancel = new wxButton(_dialog, wxID_CANCEL, "Cancel");
    auto* apply = new wxButton(_dialog, wxID_APPLY, "&Apply");
    apply->Disable();

    for (const CLSID& clsid : pages) {
        auto entry = std::make_unique<Entry>();
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                    entry->page.put_void())) ||
            !entry->page)
            continue;
        entry->site = ComPtr<PageSite>(new PageSite(apply));
        entry->page->SetPageSite(entry->site.get());
        entry->page->SetObjects(ULONG(_objects.size()), _objects.data());
        std::wstring title;
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        if (SUCCEEDED(entry->page->GetPageInfo(&info))) {
            if (info.pszTitle)
                title = info.pszTitle;
            entry->size = info.size;
            CoTaskMemFree(info.pszTitle);
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
        }
        entry->container = new wxPanel(_sheet, wxID_ANY);
        if (entry->size.cx > 0 && entry->size.cy > 0)
            entry->container->SetMinSize(wxSize(entry->size.cx, entry->size.cy));
        _sheet->AddPage(entry->container, wxString(title));
        _pages.push_back(std::move(entry));
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxALL, 4);
    buttons->Add(cancel, 0, wxALL, 4);
    buttons->Add(apply, 0, wxALL, 4);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(_sheet, 1, wxEXPAND | wxALL, 6);
    column->Add(buttons, 0, wxEXPAND);
    _dialog->SetSizer(column);

    _sheet->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        if (!_selecting && event.GetEventObject() == _sheet)
            OnPageChanged(event.GetSelection());
    });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(true); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(false); });
    apply->Bind(wxEVT_BUTTON, [this, apply](wxCommandEvent&) {
        Apply();
        apply->Disable();
    });
    _dialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(false); });

    if (_pages.empty())
        return;
    _dialog->Show();
    Select(0);
    _dialog->Fit();
}

PropertyFrame::~PropertyFrame() {
    Close(false);
}

IPropertyPage* PropertyFrame::Page(int index) const {
    return index >= 0 && index < PageCount() ? _pages[size_t(index)]->page.get() : nullptr;
}

wxWindow* PropertyFrame::Container(int index) const {
    return index >= 0 && index < PageCount() ? _pages[size_t(index)]->container : nullptr;
}

bool PropertyFrame::Activated(int index) const {
    return index >= 0 && index < PageCount() && _pages[size_t(index)]->activated;
}

void PropertyFrame::Select(int index) {
    if (Closed() || index < 0 || index >= PageCount())
        return;
    _selecting = true;
    _sheet->SetSelection(size_t(index));
    _selecting = false;
    OnPageChanged(index);
}

void PropertyFrame::OnPageChanged(int index) {
    if (index < 0 || index >= PageCount())
        return;
    Entry& entry = *_pages[size_t(index)];
    if (entry.activated)
        return;
    const wxSize size = entry.container->GetClientSize();
    RECT rect{0, 0, size.x, size.y};
    entry.activated = SUCCEEDED(entry.page->Activate(HandleOf(entry.container), &rect, TRUE));
    if (entry.activated)
        entry.page->Show(1);
}

void PropertyFrame::Apply() {
    for (auto& entry : _pages) {
        if (entry->activated && entry->site->dirty()) {
            entry->page->Apply();
            entry->site->clean();
        }
    }
}

void PropertyFrame::Close(bool ok) {
    if (Closed())
        return;
    if (ok)
        Apply();
    for (auto& entry : _pages) {
        if (entry->activated)
            entry->page->Deactivate();
        entry->page->SetObjects(0, nullptr);
        entry->page->SetPageSite(nullptr);
        entry->site->detach();
    }
    _pages.clear();
    wxDialog* dialog = _dialog;
    _dialog = nullptr;
    _sheet = nullptr;
    if (dialog->IsModal())
        dialog->EndModal(ok ? wxID_OK : wxID_CANCEL);
    dialog->Destroy();
}

int PropertyFrame::ShowModal() {
    if (Closed())
        return wxID_CANCEL;
    _dialog->Hide();
    return _dialog->ShowModal();
}

HRESULT OleCreatePropertyFrame(HWND owner, UINT, UINT, LPCOLESTR caption, ULONG object_count,
                               IUnknown** objects, ULONG page_count, const CLSID* pages) {
    if (page_count == 0 || pages == nullptr || (object_count > 0 && objects == nullptr))
        return E_INVALIDARG;
    PropertyFrame frame(WindowFromHandle(owner), caption ? caption : L"",
                        std::vector<IUnknown*>(objects, objects + object_count),
                        std::vector<CLSID>(pages, pages + page_count));
    if (!frame.Ok())
        return E_INVALIDARG;
    frame.ShowModal();
    return S_OK;
}

} // namespace ui
