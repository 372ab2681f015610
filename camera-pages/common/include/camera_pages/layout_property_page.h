// A property page whose dialog is built, when the page is activated, from a layout the module
// holds: each control's kind, id, text and rectangle. The controls' window ids are the layout's
// ids, so the page finds and drives them by number as a dialog would.
#pragma once

#include <camera_pages/base_property_page.h>

#include <platform/ui/win_ui.h>

#include <wx/weakref.h>
#include <wx/window.h>

#include <map>
#include <span>
#include <string>

enum class PageControlKind {
    PushButton,
    RadioButton, // starts a group when `group` is set; a group is exclusive
    CheckBox,
    Label,
    GroupBox,
    NumberField, // read-only
    DropList,    // a drop-down list of items
    Spin,        // an up-down arrow pair
};

struct PageControl {
    int id;
    PageControlKind kind;
    int x, y, width, height;
    const wchar_t* text;
    bool group = false;
};

struct PageLayout {
    int width, height;
    std::span<const PageControl> controls;
};

class LayoutPropertyPage : public BasePropertyPage {
public:
    LayoutPropertyPage(ComServerModule& module, int dialog_id, const PageLayout& layout);
    ~LayoutPropertyPage() override;

    // Builds the page's dialog inside the parent window and lets the page set it up.
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    // Lets the page finish, then destroys its dialog.
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT Show(uint32_t show) override;
    HRESULT Move(LPCRECT rect) override;

    // The dialog while the page is active, else null.
    wxWindow* dialog() const;
    HWND page_window() const;
    wxWindow* control(int id) const;

    // Dialog-style helpers; each does nothing for a missing control and never emits a command.
    bool IsChecked(int id) const;
    void SetCheck(int id, bool checked);
    // Checks `id` and clears the other radio buttons of its group (first to last); an id outside
    // that range clears them all.
    void CheckRadioButton(int first, int last, int id);
    void EnableControl(int id, bool enable);
    void ShowControl(int id, bool show);
    void SetControlText(int id, const std::wstring& text);

protected:
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    // A button, radio button, check box or list choice; radio buttons are already exclusive.
    virtual void OnCommand(int id) { (void)id; }
    // An arrow of a spin control: -1 for the upper arrow, +1 for the lower one.
    virtual void OnSpin(int id, int step) { (void)id, (void)step; }

private:
    void Build(wxWindow* parent);
    void OnRadioClicked(int id);

    const PageLayout& layout_;
    // Weak: the host may destroy its windows before it deactivates the page.
    wxWeakRef<wxWindow> dialog_;
    // The hidden button that stands for "none" in each radio button's group.
    std::map<int, class wxRadioButton*> no_selection_;
};
