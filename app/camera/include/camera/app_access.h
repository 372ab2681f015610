// How the camera side reaches the program's shared state: the project document and the main
// view's window (whose timers the camera arms). The shell sets both when its windows exist;
// either is null while there is none.
#pragma once

#include <platform/ui/win_ui.h>

class CVaranoDoc;

CVaranoDoc* GetMainDoc();
HWND GetMainViewWindow();

void SetMainDoc(CVaranoDoc* doc);
void SetMainViewWindow(HWND view);
