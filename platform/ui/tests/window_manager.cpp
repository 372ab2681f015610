#include "window_manager.h"

#include <gdk/gdkx.h>

namespace test_support {

bool ToolkitSeesWindowManager() {
    return gdk_x11_screen_supports_net_wm_hint(
        gdk_screen_get_default(), gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"));
}

} // namespace test_support
