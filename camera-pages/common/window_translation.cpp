#include <camera_pages/window_translation.h>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <vector>

namespace {

wxString translate(const PageTextTranslatorW& translator, const wxString& text,
                   const std::wstring& section) {
    if (text.empty())
        return text;
    return wxString(translator.translate_text(text.ToStdWstring(), section));
}

// The older module's texts are 8-bit; the language file and the toolkit both speak UTF-8.
wxString translate(const PageTextTranslator& translator, const wxString& text,
                   const std::string& section) {
    if (text.empty())
        return text;
    return wxString::FromUTF8(translator.translate_text(text.utf8_string(), section));
}

// An edit field's or a combo box's text is its content.
std::wstring text_of(wxWindow* w) {
    if (auto* field = dynamic_cast<wxTextEntry*>(w))
        return field->GetValue().ToStdWstring();
    return w->GetLabel().ToStdWstring();
}

void set_text_of(wxWindow* w, const wxString& text) {
    if (auto* field = dynamic_cast<wxTextEntry*>(w))
        field->ChangeValue(text);
    else
        w->SetLabel(text);
}

template <class Translator, class Section>
void translate_menu_bar(const Translator& translator, wxMenuBar* bar, const Section& section);

template <class Translator, class Section>
void translate_text_of(const Translator& translator, wxWindow* w, const Section& section) {
    const std::wstring text = text_of(w);
    if (!text.empty())
        set_text_of(w, translate(translator, text, section));
}

template <class Translator, class Section>
bool translate_items(const Translator& translator, wxItemContainer* items, const Section& section) {
    const int selection = items->GetSelection();
    const bool has_data = items->HasClientUntypedData();
    for (unsigned i = 0; i < items->GetCount(); ++i) {
        const wxString text = translate(translator, items->GetString(i), section);
        void* data = has_data ? items->GetClientData(i) : nullptr;
        items->Delete(i);
        if (has_data)
            items->Insert(text, i, data);
        else
            items->Insert(text, i);
    }
    if (selection == wxNOT_FOUND)
        return true;
    items->SetSelection(selection);
    return items->GetSelection() == selection;
}

template <class Translator, class Section>
void translate_window(const Translator& translator, wxWindow* window, const Section& section) {
    if (!window)
        return;
    translate_text_of(translator, window, section);
    for (wxWindow* child : window->GetChildren()) {
        auto* items = dynamic_cast<wxItemContainer*>(child);
        if (items && items->GetCount() > 0) {
            translate_items(translator, items, section);
            continue;
        }
        translate_text_of(translator, child, section);
    }
    if (auto* frame = dynamic_cast<wxFrame*>(window))
        if (wxMenuBar* bar = frame->GetMenuBar())
            translate_menu_bar(translator, bar, section);
}

template <class Translator, class Section>
void translate_menu(const Translator& translator, wxMenu* menu, const Section& section) {
    if (!menu)
        return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        // The entry keeps its id and its submenu; only the text changes.
        item->SetItemLabel(translate(translator, item->GetItemLabel(), section));
        if (wxMenu* sub = item->GetSubMenu())
            translate_menu(translator, sub, section);
    }
}

template <class Translator, class Section>
void translate_menu_bar(const Translator& translator, wxMenuBar* bar, const Section& section) {
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        bar->SetMenuLabel(i, translate(translator, bar->GetMenuLabel(i), section));
        translate_menu(translator, bar->GetMenu(i), section);
    }
    bar->Refresh();
}

} // namespace

bool TranslateItems(const PageTextTranslatorW& translator, wxItemContainer* items,
                    const std::wstring& section) {
    return translate_items(translator, items, section);
}
void TranslateWindow(const PageTextTranslatorW& translator, wxWindow* window,
                     const std::wstring& section) {
    translate_window(translator, window, section);
}
void TranslateMenu(const PageTextTranslatorW& translator, wxMenu* menu,
                   const std::wstring& section) {
    translate_menu(translator, menu, section);
}
void TranslateMenuBar(const PageTextTranslatorW& translator, wxMenuBar* bar,
                      const std::wstring& section) {
    translate_menu_bar(translator, bar, section);
}
bool TranslateItems(const PageTextTranslator& translator, wxItemContainer* items,
                    const std::string& section) {
    return translate_items(translator, items, section);
}
void TranslateWindow(const PageTextTranslator& translator, wxWindow* window,
                     const std::string& section) {
    translate_window(translator, window, section);
}
