// Plain property sheet pages: a page made from a module's dialog template with a dialog procedure,
// a callback at its creation and release, and a sheet that shows such pages as tabs. Dialog
// templates come from the module that owns them: it registers a builder for its instance handle.
//
// The sheet is the parent of each page window, so a page reaches it with GetParent; the sheet's
// own parent is the host's window.
#pragma once

#include <platform/ui/property_frame.h>
#include <platform/ui/win_ui.h>

#include <memory>
#include <string>
#include <vector>

class wxDialog;
class wxNotebook;
class wxWindow;

typedef struct HINSTANCE__* HINSTANCE;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;

namespace ui {

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_NOTIFY = 0x004E;

// Window data of a dialog.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_USER = 16;

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
constexpr UINT PSN_SETACTIVE = UINT(-200);
constexpr UINT PSN_APPLY = UINT(-202);

using DLGPROC = INT_PTR (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

constexpr DWORD PSP_DEFAULT = 0x0000;
constexpr DWORD PSP_USETITLE = 0x0008;
constexpr DWORD PSP_USEREFPARENT = 0x0040;
constexpr DWORD PSP_USECALLBACK = 0x0080;

constexpr UINT PSPCB_RELEASE = 1;
constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETPAGEA;
using LPFNPSPCALLBACKA = UINT (*)(HWND window, UINT message, PROPSHEETPAGEA* page);

struct PROPSHEETPAGEA {
    DWORD dwSize = sizeof(PROPSHEETPAGEA);
    DWORD dwFlags = PSP_DEFAULT;
    HINSTANCE hInstance = nullptr;
    int pszTemplate = 0; // the dialog's number in the module
    DLGPROC pfnDlgProc = nullptr;
    const char* pszTitle = nullptr; // copied when the page is made (PSP_USETITLE)
    LPARAM lParam = 0;              // handed to the procedure with WM_INITDIALOG
    LPFNPSPCALLBACKA pfnCallback = nullptr;
    UINT* pcRefParent = nullptr;
};
using PROPSHEETPAGE = PROPSHEETPAGEA;
using LPPROPSHEETPAGE = PROPSHEETPAGEA*;

typedef struct PropSheetPageHandle* HPROPSHEETPAGE;

// The controls of dialog `template_id` of a module, made inside `dialog`; false when the module
// has no such dialog.
using DialogTemplateBuilder = bool (*)(int template_id, wxWindow* dialog);
PLATFORM_UI_API void RegisterDialogTemplates(HINSTANCE instance, DialogTemplateBuilder builder);

// Copies the description; null when it has no template. The page's callback hears PSPCB_CREATE
// just before its dialog is made and PSPCB_RELEASE when the page goes.
PLATFORM_UI_API HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page);
// For a page no sheet took: releases it.
PLATFORM_UI_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);

// What a page's dialog keeps: DWLP_USER for the page, DWLP_MSGRESULT for a notification's answer.
PLATFORM_UI_API LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
PLATFORM_UI_API LONG_PTR GetWindowLongPtr(HWND window, int index);

class PLATFORM_UI_API PropertySheet {
public:
    // Takes the pages: each page's dialog is made now (a page whose callback refuses is released
    // and gets no tab), and each is released when the sheet closes. The first page is selected.
    PropertySheet(wxWindow* owner, const std::wstring& caption,
                  const std::vector<HPROPSHEETPAGE>& pages);
    ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    wxDialog* Dialog() const { return _dialog; }
    wxNotebook* Sheet() const { return _sheet; }
    int PageCount() const;
    wxWindow* PageWindow(int index) const;
    // Brings the page to the front; it hears PSN_SETACTIVE.
    void Select(int index);
    bool ApplyEnabled() const;
    // PSN_APPLY to every page made.
    void Apply();
    // Destroys the dialogs, then releases every page.
    void Close();

private:
    struct Entry;
    bool MakeDialog(Entry& entry);
    void Release(Entry& entry);
    void Notify(Entry& entry, UINT code);

    wxDialog* _dialog = nullptr;
    wxNotebook* _sheet = nullptr;
    std::vector<std::unique_ptr<Entry>> _pages;
    bool _closing = false;
};

} // namespace ui
