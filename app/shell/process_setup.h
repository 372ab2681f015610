// What the program sets for its whole process before the window system starts.
#pragma once

// Call first in main, before any thread and before the toolkit opens the display. A request to
// end (SIGTERM, as a desktop logging out sends) calls `onTerminate` on the main thread, from
// whichever loop of the toolkit runs then, modal ones included.
void PrepareProcess(void (*onTerminate)());
