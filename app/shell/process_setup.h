// What the program sets for its whole process before the window system starts.
#pragma once

// Call first in main, before any thread and before the toolkit opens the display.
void PrepareProcess();
