#include <platform/ui/dialog_keys.h>
#include <platform/ui/messages.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/property_sheet_page.h>
#include <platform/ui/wx_window.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <map>
#include <mutex>

namespace ui {

struct PropSheetPageHandle {
    PROPSHEETPAGEA page;
    std::string title;
};

namespace {

std::mutex g_templates_lock;
std::map<HINSTANCE, DialogTemplateBuilder>& templates() {
    static std::map<HINSTANCE, DialogTemplateBuilder> builders;
    return builders;
}

DialogTemplateBuilder builder_of(HINSTANCE instance) {
    std::lock_guard<std::mutex> hold(g_templates_lock);
    auto it = templates().find(instance);
    return it == templates().end() ? nullptr : it->second;
}

// The two words a dialog keeps for its procedure.
struct WindowData : wxClientData {
    LONG_PTR result = 0;
    LONG_PTR user = 0;
};

WindowData* data_of(HWND window, bool create) {
    wxWindow* w = WindowFromHandle(window);
    if (!w)
        return nullptr;
    auto* data = dynamic_cast<WindowData*>(w->GetClientObject());
    if (!data && create) {
        data = new WindowData;
        w->SetClientObject(data);
    }
    return data;
}

void release(HPROPSHEETPAGE page) {
    if (page->page.dwFlags & PSP_USECALLBACK && page->page.pfnCallback)
        page->page.pfnCallback(nullptr, PSPCB_RELEASE, &page->page);
    delete page;
}

} // namespace

void RegisterDialogTemplates(HINSTANCE instance, DialogTemplateBuilder builder) {
    std::lock_guard<std::mutex> hold(g_templates_lock);
    if (builder)
        templates()[instance] = builder;
    else
        templates().erase(instance);
}

HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page) {
    if (!page || page->pszTemplate == 0)
        return nullptr;
    auto* handle = new PropSheetPageHandle{*page, {}};
    if ((page->dwFlags & PSP_USETITLE) && page->pszTitle)
        handle->title = page->pszTitle;
    handle->page.pszTitle = handle->title.c_str();
    return handle;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page)
        return FALSE;
    release(page);
    return TRUE;
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    WindowData* data = data_of(window, true);
    if (!data || (index != DWLP_USER && index != DWLP_MSGRESULT))
        return 0;
    LONG_PTR& slot = index == DWLP_USER ? data->user : data->result;
    const LONG_PTR previous = slot;
    slot = value;
    return previous;
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
    const WindowData* data = data_of(window, false);
    if (!data)
        return 0;
    return index == DWLP_USER ? data->user : index == DWLP_MSGRESULT ? data->result : 0;
}

struct PropertySheet::Entry {
    HPROPSHEETPAGE handle = nullptr;
    wxPanel* window = nullptr;
};

PropertySheet::PropertySheet(wxWindow* owner, const std::wstring& caption,
                             const std::vector<HPROPSHEETPAGE>& pages) {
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

    for (HPROPSHEETPAGE page : pages) {
        if (!page)
            continue;
        auto entry = std::make_unique<Entry>();
        entry->handle = page;
        if (!MakeDialog(*entry)) {
            release(page);
            continue;
        }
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

    // A page reports a change to its parent, the sheet: Apply becomes available.
    BindMessage(_sheet, PSM_CHANGED, [apply](WPARAM, LPARAM) {
        apply->Enable();
        return LRESULT(0);
    });
    _sheet->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        const int index = event.GetSelection();
        if (!_closing && event.GetEventObject() == _sheet && index >= 0 && index < PageCount())
            Notify(*_pages[size_t(index)], PSN_SETACTIVE);
    });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        Apply();
        Close();
    });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    apply->Bind(wxEVT_BUTTON, [this, apply](wxCommandEvent&) {
        Apply();
        apply->Disable();
    });
    _dialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(); });

    _dialog->Show();
    _dialog->Fit();
    if (!_pages.empty())
        Select(0);
}

PropertySheet::~PropertySheet() {
    Close();
}

int PropertySheet::PageCount() const {
    return int(_pages.size());
}

wxWindow* PropertySheet::PageWindow(int index) const {
    return index >= 0 && index < PageCount() ? _pages[size_t(index)]->window : nullptr;
}

bool PropertySheet::MakeDialog(Entry& entry) {
    PROPSHEETPAGEA& page = entry.handle->page;
    if ((page.dwFlags & PSP_USECALLBACK) && page.pfnCallback &&
        page.pfnCallback(nullptr, PSPCB_CREATE, &page) == 0)
        return false;
    DialogTemplateBuilder builder = builder_of(page.hInstance);
    auto* window = new wxPanel(_sheet, wxID_ANY);
    if (!builder || !builder(page.pszTemplate, window)) {
        window->Destroy();
        return false;
    }
    window->Fit();
    entry.window = window;
    _sheet->AddPage(window, wxString::FromUTF8(entry.handle->title));
    if (page.pfnDlgProc)
        page.pfnDlgProc(HandleOf(window), WM_INITDIALOG, 0,
                        LPARAM(reinterpret_cast<intptr_t>(&page)));
    return true;
}

void PropertySheet::Notify(Entry& entry, UINT code) {
    DLGPROC proc = entry.handle->page.pfnDlgProc;
    if (!proc || !entry.window)
        return;
    NMHDR header{HandleOf(_sheet), 0, code};
    proc(HandleOf(entry.window), WM_NOTIFY, 0, LPARAM(reinterpret_cast<intptr_t>(&header)));
}

void PropertySheet::Select(int index) {
    if (!_dialog || index < 0 || index >= PageCount())
        return;
    if (_sheet->GetSelection() == index)
        Notify(*_pages[size_t(index)], PSN_SETACTIVE);
    else
        _sheet->SetSelection(size_t(index)); // the change notifies the page
}

bool PropertySheet::ApplyEnabled() const {
    auto* apply = _dialog ? _dialog->FindWindow(wxID_APPLY) : nullptr;
    return apply && apply->IsEnabled();
}

void PropertySheet::Apply() {
    for (auto& entry : _pages)
        Notify(*entry, PSN_APPLY);
}

void PropertySheet::Release(Entry& entry) {
    // The dialog goes before its page is released: nothing may reach a released page.
    if (entry.window) {
        entry.window->Destroy();
        entry.window = nullptr;
    }
    release(entry.handle);
    entry.handle = nullptr;
}

void PropertySheet::Close() {
    if (!_dialog)
        return;
    // Taking the tabs away shows other pages for a moment: they are not told.
    _closing = true;
    while (_sheet->GetPageCount() > 0)
        _sheet->RemovePage(0);
    for (auto& entry : _pages)
        Release(*entry);
    _pages.clear();
    wxDialog* dialog = _dialog;
    _dialog = nullptr;
    _sheet = nullptr;
    dialog->Destroy();
}

} // namespace ui
