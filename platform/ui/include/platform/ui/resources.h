// The program's resources by number: strings, bitmaps, cursors, menus with their accelerators and
// dialog layouts, taken from the resource library QK318_RcDll.so in the program's folder.
#pragma once

#include <platform/ui/dib.h>
#include <platform/ui/resource_format.h>
#include <platform/ui/win_ui.h>

#include <string>

namespace ui {

constexpr const char* kResourceLibraryName = "QK318_RcDll.so";

// Loads the library from `folder`, or from the program's own folder when it is empty. The
// library stays loaded for the life of the process; loading again replaces nothing and returns
// true. False, with the reason in `error`, when the file is missing or is not a resource library.
PLATFORM_UI_API bool LoadResourceLibrary(const std::string& folder = {},
                                         std::string* error = nullptr);
PLATFORM_UI_API bool ResourceLibraryLoaded();
// The folder of the running program, without a final separator.
PLATFORM_UI_API std::string ProgramFolder();

// Empty when there is no such string.
PLATFORM_UI_API std::string LoadString(UINT id);
// An empty picture when there is no such bitmap.
PLATFORM_UI_API Dib LoadBitmap(UINT id);

struct CursorResource {
    Dib picture;
    int hot_x = 0, hot_y = 0;
    COLORREF key = 0; // transparent colour
};
// False when there is no such cursor.
PLATFORM_UI_API bool LoadCursorResource(UINT id, CursorResource& cursor);

// Null when there is no such menu or dialog. The data lives as long as the process.
PLATFORM_UI_API const QkRcMenu* FindMenu(UINT id);
PLATFORM_UI_API const QkRcDialog* FindDialog(UINT id);
PLATFORM_UI_API const QkRcControl* FindControl(const QkRcDialog& dialog, UINT control_id);

} // namespace ui
