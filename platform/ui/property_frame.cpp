#include <platform/com_task_mem.h>
#include <platform/ui/dialog_keys.h>
#include <platform/ui/messages.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_window.h>

#include <algorithm>
#include <cwchar>

#include <gtk/gtk.h>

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
    void set_dirty(bool dirty) { _dirty = dirty; }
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
    // Return is OK's wherever the focus is in the pages, Escape Cancel's.
    ok->SetDefault();
    AnswerDialogKeys(_dialog, {wxID_OK, wxID_CANCEL});
    AnswerPageKeys(_dialog, _sheet);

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
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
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
    BindSheetMessages();

    if (_pages.empty())
        return;
    _dialog->Show();
    Select(0);
    // The other pages are made now, behind the first: the frame takes the size of the largest
    // page once, rather than growing when a page is first shown.
    for (int i = 1; i < PageCount(); ++i)
        OnPageChanged(i);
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
    if (!entry.activated)
        return;
    entry.page->Show(1);
    // A page laid out at its controls' natural sizes may need more than it announced: the
    // frame grows to show it whole.
    wxSize needed = entry.container->GetMinSize();
    for (wxWindow* child : entry.container->GetChildren())
        needed.IncTo(wxSize(child->GetPosition().x + child->GetSize().x,
                            child->GetPosition().y + child->GetSize().y));
    if (needed != entry.container->GetMinSize()) {
        entry.container->SetMinSize(needed);
        const wxSize fits = _dialog->GetBestSize();
        const wxSize now = _dialog->GetSize();
        if (fits.x > now.x || fits.y > now.y)
            _dialog->SetSize(std::max(now.x, fits.x), std::max(now.y, fits.y));
        _dialog->Layout();
    }
}

void PropertyFrame::Apply() {
    for (auto& entry : _pages) {
        if (entry->activated && entry->site->dirty()) {
            entry->page->Apply();
            entry->site->clean();
        }
    }
}

void PropertyFrame::Release(Entry& entry) {
    if (entry.activated)
        entry.page->Deactivate();
    entry.activated = false;
    entry.page->SetObjects(0, nullptr);
    entry.page->SetPageSite(nullptr);
    entry.site->detach();
}

void PropertyFrame::RemovePage(int index) {
    if (Closed() || index < 0 || index >= PageCount())
        return;
    std::unique_ptr<Entry> entry = std::move(_pages[size_t(index)]);
    _pages.erase(_pages.begin() + index);
    Release(*entry);
    _selecting = true;
    _sheet->DeletePage(size_t(index));
    _selecting = false;
    // The tab now in front is shown for the first time, maybe.
    const int shown = _sheet->GetSelection();
    if (shown != wxNOT_FOUND)
        OnPageChanged(shown);
}

int PropertyFrame::IndexOfPageWindow(HWND page) const {
    wxWindow* window = WindowFromHandle(page);
    for (int i = 0; window && i < PageCount(); ++i)
        if (window == _pages[size_t(i)]->container ||
            window->GetParent() == _pages[size_t(i)]->container)
            return i;
    return -1;
}

void PropertyFrame::BindSheetMessages() {
    auto* apply = dynamic_cast<wxButton*>(_dialog->FindWindow(wxID_APPLY));
    BindMessage(_sheet, PSM_REMOVEPAGE, [this](WPARAM index, LPARAM) {
        RemovePage(int(index));
        return LRESULT(0);
    });
    BindMessage(_sheet, PSM_CHANGED, [this, apply](WPARAM page, LPARAM) {
        const int index = IndexOfPageWindow(reinterpret_cast<HWND>(page));
        if (index >= 0) {
            _pages[size_t(index)]->site->set_dirty(true);
            apply->Enable();
        }
        return LRESULT(0);
    });
    BindMessage(_sheet, PSM_UNCHANGED, [this, apply](WPARAM page, LPARAM) {
        const int index = IndexOfPageWindow(reinterpret_cast<HWND>(page));
        if (index >= 0)
            _pages[size_t(index)]->site->set_dirty(false);
        apply->Enable(std::any_of(_pages.begin(), _pages.end(),
                                  [](const auto& e) { return e->site->dirty(); }));
        return LRESULT(0);
    });
    // The sheet is its own tab control.
    BindMessage(_sheet, PSM_GETTABCONTROL, [this](WPARAM, LPARAM) {
        return LRESULT(reinterpret_cast<intptr_t>(HandleOf(_sheet)));
    });
    BindMessage(_sheet, PSM_RECALCPAGESIZES, [this](WPARAM, LPARAM) {
        _dialog->Layout();
        _dialog->Fit();
        return LRESULT(TRUE);
    });
    BindMessage(_sheet, TCM_GETITEMCOUNT,
                [this](WPARAM, LPARAM) { return LRESULT(_sheet->GetPageCount()); });
    BindMessage(_sheet, TCM_GETITEMW, [this](WPARAM index, LPARAM item) {
        auto* tab = reinterpret_cast<TCITEMW*>(item);
        if (!tab || index >= _sheet->GetPageCount())
            return LRESULT(FALSE);
        if ((tab->mask & TCIF_TEXT) && tab->pszText && tab->cchTextMax > 0) {
            const std::wstring text = _sheet->GetPageText(size_t(index)).ToStdWstring();
            const size_t n = std::min(text.size(), size_t(tab->cchTextMax - 1));
            std::wmemcpy(tab->pszText, text.data(), n);
            tab->pszText[n] = L'\0';
        }
        return LRESULT(TRUE);
    });
}

void PropertyFrame::Close(bool ok) {
    if (Closed())
        return;
    if (ok)
        Apply();
    for (auto& entry : _pages)
        Release(*entry);
    _pages.clear();
    // The dialog goes later; a message a page posted to the sheet must not reach this frame,
    // which may be gone by then.
    _sheet->SetEvtHandlerEnabled(false);
    wxDialog* dialog = _dialog;
    _dialog = nullptr;
    _sheet = nullptr;
    // A modal run ends first; the dialog goes once ShowModal has returned.
    if (dialog->IsModal())
        dialog->EndModal(ok ? wxID_OK : wxID_CANCEL);
    else
        dialog->Destroy();
}

int PropertyFrame::ShowModal() {
    if (Closed())
        return wxID_CANCEL;
    wxDialog* dialog = _dialog;
    dialog->Hide();
    CentreOverOwner(dialog);
    const int result = dialog->ShowModal();
    if (Closed())
        dialog->Destroy();
    return result;
}

void AnswerPageKeys(wxDialog* dialog, wxNotebook* sheet) {
    dialog->Bind(wxEVT_CHAR_HOOK, [sheet](wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const bool page_key = code == WXK_TAB || code == WXK_PAGEDOWN || code == WXK_PAGEUP ||
                              code == WXK_NUMPAD_PAGEDOWN || code == WXK_NUMPAD_PAGEUP;
        if (!page_key || !event.ControlDown() || event.AltDown() || sheet->GetPageCount() == 0) {
            event.Skip();
            return;
        }
        const bool back = code == WXK_PAGEUP || code == WXK_NUMPAD_PAGEUP ||
                          (code == WXK_TAB && event.ShiftDown());
        sheet->AdvanceSelection(!back);
        sheet->SetFocus();
    });
}

void MakeDisplayField(wxWindow* field) {
    field->DisableFocusFromKeyboard();
    // The toolkit's field takes the focus on a click of its own unless told it cannot.
    if (GtkWidget* widget = field->GetHandle())
        gtk_widget_set_can_focus(widget, FALSE);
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
