#include "x_window_tree.h"

namespace slateo_x {

bool HasProperty(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data) == Success &&
                       type != None;
    if (data)
        XFree(data);
    return found;
}

bool QueryParent(Display* d, Window w, Window* parent) {
    Window root = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, parent, &children, &n))
        return false;
    if (children)
        XFree(children);
    return true;
}

} // namespace slateo_x
