// The walk that translates a page's window: its own text, its child controls in creation order
// (the items of a drop-down or list with items, else the control's text) and its menus.
#pragma once

#include <camera_pages/page_text_translator.h>

#include <string>

class wxWindow;
class wxItemContainer;
class wxMenu;
class wxMenuBar;

void TranslateWindow(const PageTextTranslatorW& translator, wxWindow* window,
                     const std::wstring& section);
// Each item is replaced by its translation at the same place with its data; the selection is
// kept. False when the selection could not be put back.
bool TranslateItems(const PageTextTranslatorW& translator, wxItemContainer* items,
                    const std::wstring& section);
// Items with an id get their translation; an entry with a submenu keeps it and its submenu is
// translated the same way.
void TranslateMenu(const PageTextTranslatorW& translator, wxMenu* menu,
                   const std::wstring& section);
void TranslateMenuBar(const PageTextTranslatorW& translator, wxMenuBar* bar,
                      const std::wstring& section);

// The older module's narrow texts, walked the same way.
void TranslateWindow(const PageTextTranslator& translator, wxWindow* window,
                     const std::string& section);
bool TranslateItems(const PageTextTranslator& translator, wxItemContainer* items,
                    const std::string& section);
