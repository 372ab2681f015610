// Questions the board's hooks and overlays ask of the X window tree, on the board's own
// connection (its X thread).
#pragma once

#include <X11/Xlib.h>

namespace slateo_x {

// Whether w carries the property, of any type.
bool HasProperty(Display* d, Window w, Atom property);

// The parent of w (None for the root) in *parent; false when the server does not know w.
bool QueryParent(Display* d, Window w, Window* parent);

} // namespace slateo_x
