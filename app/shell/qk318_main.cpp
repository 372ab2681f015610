#include "shell_windows.h"

wxIMPLEMENT_APP(CVaranoApp);
