// How the camera side reaches the program's shared state: the project document, the main
// view's window (whose timers the camera arms) and the main tool bar's window (whose buttons,
// found by control id, the camera disables while it focuses). The shell sets them when its
// windows exist; each is null while there is none.
#pragma once

#include <platform/ui/win_ui.h>

class CVaranoDoc;

CVaranoDoc* GetMainDoc();
HWND GetMainViewWindow();
HWND GetMainToolbarWindow();

void SetMainDoc(CVaranoDoc* doc);
void SetMainViewWindow(HWND view);
void SetMainToolbarWindow(HWND toolbar);
