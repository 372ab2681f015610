// The property frame a host opens over an object: a dialog whose sheet holds one tab per property
// page, with OK, Cancel and Apply. Pages are made by class id through the component layer and
// live as long as the frame.
//
// Each page gets a container window of its own inside the sheet and builds its dialog inside it
// as the frame opens, so the parent of the parent of a page's dialog is the sheet and the pages
// are the children of the sheet's children.
#pragma once

#include <platform/com.h>
#include <platform/property_page.h>
#include <platform/ui/win_ui.h>

#include <memory>
#include <string>
#include <vector>

class wxDialog;
class wxNotebook;
class wxWindow;

namespace ui {

// What the pages may send the sheet (the parent of their container), by their Windows numbers.
constexpr UINT PSM_REMOVEPAGE = WM_USER + 102;    // wParam: the tab's index
constexpr UINT PSM_CHANGED = WM_USER + 104;       // wParam: the page's window; enables Apply
constexpr UINT PSM_UNCHANGED = WM_USER + 109;     // wParam: the page's window
constexpr UINT PSM_GETTABCONTROL = WM_USER + 116; // the tab control's handle
constexpr UINT PSM_RECALCPAGESIZES = WM_USER + 136;
// And what the tab control answers.
constexpr UINT TCM_GETITEMCOUNT = 0x1304;
constexpr UINT TCM_GETITEMW = 0x133C; // wParam: index, lParam: TCITEMW*
constexpr UINT TCIF_TEXT = 0x0001;

struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    wchar_t* pszText;
    int cchTextMax; // the text is cut to cchTextMax - 1 characters and terminated
    int iImage;
    LPARAM lParam;
};

class PLATFORM_UI_API PropertyFrame {
public:
    // Creates the pages (a class that cannot be made is left out), gives each its site and the
    // objects, reads each page's title for its tab, activates every page (the frame takes the
    // largest one's size) and shows the first. Nothing is shown when no page could be made:
    // Ok() is false.
    PropertyFrame(wxWindow* owner, const std::wstring& caption, std::vector<IUnknown*> objects,
                  const std::vector<CLSID>& pages);
    // Closes as Cancel does when still open.
    ~PropertyFrame();
    PropertyFrame(const PropertyFrame&) = delete;
    PropertyFrame& operator=(const PropertyFrame&) = delete;

    bool Ok() const { return !_pages.empty(); }
    wxDialog* Dialog() const { return _dialog; }
    wxNotebook* Sheet() const { return _sheet; }
    int PageCount() const { return int(_pages.size()); }
    // Takes a page out of the frame as closing would, and its tab with it.
    void RemovePage(int index);
    IPropertyPage* Page(int index) const;
    // The page's container window inside the sheet.
    wxWindow* Container(int index) const;
    // Brings the page to the front (every page is activated as the frame opens).
    void Select(int index);
    bool Activated(int index) const;
    // Apply on every activated page whose site reported a change.
    void Apply();
    // Ends the frame: OK applies first. Every activated page is deactivated, every page loses its
    // objects and its site and is released, and the dialog goes.
    void Close(bool ok);
    bool Closed() const { return _dialog == nullptr; }

    // Runs the frame modally until OK or Cancel.
    int ShowModal();

private:
    struct Entry;
    void OnPageChanged(int index);
    void BindSheetMessages();
    int IndexOfPageWindow(HWND page) const;
    void Release(Entry& entry);

    wxDialog* _dialog = nullptr;
    wxNotebook* _sheet = nullptr;
    std::vector<std::unique_ptr<Entry>> _pages;
    std::vector<IUnknown*> _objects;
    bool _selecting = false;
};

// The keys of a dialog of tabbed pages: Ctrl+Tab and Ctrl+Page Down show the next page, with Shift
// or with Page Up the one before, wherever the focus is in the dialog (a slider's own Ctrl+Page
// Down is not answered); the tabs then have the focus.
PLATFORM_UI_API void AnswerPageKeys(wxDialog* dialog, wxNotebook* sheet);

// Makes a read-only text field a display: it shows its text but takes no focus, by click or key.
PLATFORM_UI_API void MakeDisplayField(wxWindow* field);

// The frame over the objects, run modally; S_OK when it ran, E_INVALIDARG without pages.
PLATFORM_UI_API HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption,
                                               ULONG object_count, IUnknown** objects,
                                               ULONG page_count, const CLSID* pages);

} // namespace ui
