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
    Slider,      // a horizontal track bar
    Icon,        // a small picture
};

struct PageControl {
    int id;
    PageControlKind kind;
    int x, y, width, height;
    const wchar_t* text;
    bool group = false;
    bool hidden = false; // made but never shown
};

struct PageLayout {
    int width, height;
    std::span<const PageControl> controls;
};

// Makes the layout's controls inside `dialog` as a dialog template would, hidden ones hidden; no
// control is bound to a page yet.
void CreatePageControls(wxWindow* dialog, const PageLayout& layout);

// Lays the controls CreatePageControls made out again at their natural sizes (their texts may
// have changed), growing the dialog to hold them; returns the size the layout needs.
wxSize FitPageControls(wxWindow* dialog, const PageLayout& layout);

// How a slider reports a move, as a track bar does.
enum class SliderMove {
    Line,     // an arrow key or a small step
    Page,     // page keys or a click beside the thumb
    Edge,     // Home or End
    Track,    // the thumb is being dragged
    Released, // the drag ended at this position
    Changed,  // the value settled (after any of the above)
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

    // Takes a dialog another sheet made from this page's layout as the page's own and runs the
    // activation. E_UNEXPECTED when the page has a dialog already or cannot be attached.
    virtual HRESULT Attach(HWND window);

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
    std::wstring ControlText(int id) const;
    // Sets a slider's range and position; no move is reported.
    void SetSlider(int id, int min, int max, int position);
    void SetSliderPosition(int id, int position);
    int SliderPosition(int id) const;
    // Every control of the layout.
    void EnableAllControls(bool enable);

protected:
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    // A button, radio button, check box or list choice; radio buttons are already exclusive.
    virtual void OnCommand(int id) { (void)id; }
    // An arrow of a spin control: -1 for the upper arrow, +1 for the lower one.
    virtual void OnSpin(int id, int step) { (void)id, (void)step; }
    virtual void OnSlider(int id, SliderMove move, int position) {
        (void)id, (void)move, (void)position;
    }
    // A number field's text changed by anyone but the page.
    virtual void OnFieldChanged(int id) { (void)id; }
    // Whether Attach may take a window now.
    virtual bool CanAttach() const { return true; }

private:
    void Build(wxWindow* parent);
    void BindControls();
    void OnRadioClicked(int id);

    const PageLayout& layout_;
    // Weak: the host may destroy its windows before it deactivates the page.
    wxWeakRef<wxWindow> dialog_;
    bool attached_ = false;
    // The hidden button that stands for "none" in each radio button's group.
    std::map<int, class wxRadioButton*> no_selection_;
};
