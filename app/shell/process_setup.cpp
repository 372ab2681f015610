#include "process_setup.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace {

// Frames (a 320 x 240 picture is 225 KiB, a 640 x 480 one 600 to 900 KiB) are allocated on one
// thread and freed on another many times a second. With the allocator's sliding threshold they
// come from the threads' heaps once a larger block has been freed, and those heaps keep the
// freed space for good (some 200 MB after a recording and a mode switch or two). A fixed
// threshold maps every frame-sized block on its own and gives it back when freed.
constexpr int kMapThresholdBytes = 128 * 1024;

// Whether the desktop's settings store can be reached: through the session bus the desktop
// names, the user's bus in the runtime folder, or one the library starts for the display.
bool SessionBusReachable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' &&
        access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)
        return true;
    gchar* launcher = g_find_program_in_path("dbus-launch");
    g_free(launcher);
    return launcher != nullptr;
}

} // namespace

void PrepareProcess(void (*onTerminate)()) {
    // The toolkit would load the GL driver only to choose visuals; the program draws with Cairo
    // and shows video through X images, and without graphics hardware that driver is a software
    // renderer mapping some 45 MB. A user's own setting is kept.
    setenv("GDK_GL", "disable", 0);
    // The file boxes keep their settings (last view, sizes) in the desktop's settings store,
    // reached over the session bus. Without one (a bare X display, a kiosk session) each box's
    // close printed warnings and the settings were lost anyway: they are then kept for the run.
    if (!SessionBusReachable())
        setenv("GSETTINGS_BACKEND", "memory", 0);
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    // A file that outgrows the user's file-size limit fails its write, as on a full disk, and
    // is said so; by default the signal would end the program with nothing saved.
    signal(SIGXFSZ, SIG_IGN);
    // The signal only wakes the main loop; what it asks for runs there, as an event does.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer data) -> gboolean {
            reinterpret_cast<void (*)()>(data)();
            return G_SOURCE_CONTINUE;
        },
        reinterpret_cast<gpointer>(onTerminate));
}
