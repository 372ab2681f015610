#include "process_setup.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <malloc.h>

namespace {

// Frames (a 320 x 240 picture is 225 KiB, a 640 x 480 one 600 to 900 KiB) are allocated on one
// thread and freed on another many times a second. With the allocator's sliding threshold they
// come from the threads' heaps once a larger block has been freed, and those heaps keep the
// freed space for good (some 200 MB after a recording and a mode switch or two). A fixed
// threshold maps every frame-sized block on its own and gives it back when freed.
constexpr int kMapThresholdBytes = 128 * 1024;

} // namespace

void PrepareProcess(void (*onTerminate)()) {
    // The toolkit would load the GL driver only to choose visuals; the program draws with Cairo
    // and shows video through X images, and without graphics hardware that driver is a software
    // renderer mapping some 45 MB. A user's own setting is kept.
    setenv("GDK_GL", "disable", 0);
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    // The signal only wakes the main loop; what it asks for runs there, as an event does.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer data) -> gboolean {
            reinterpret_cast<void (*)()>(data)();
            return G_SOURCE_CONTINUE;
        },
        reinterpret_cast<gpointer>(onTerminate));
}
