// The desktop's side of menu items: icons from picture files and from the icon theme by a file's
// content type, the web browser the desktop uses for "http" addresses, and the grey look of
// disabled icons.
#pragma once

#include <slateo/menu_item.h>

#include <string>

namespace slateo_icons {

// The icon at index of a file; a picture file holds one, at index 0. Null when there is none.
HICON FromFile(const std::string& path, int index);
// The theme's icon for an existing file or folder by its content type (open: a folder's open
// look); null when the path does not exist or the theme has no icon for it.
HICON OfTarget(const std::string& path, bool open);
// The icon of the desktop's default web browser, and its program in *program.
HICON OfBrowser(std::string* program);
// Grey, about three quarters as opaque; an icon without any alpha takes it from its mask.
HICON DisabledLook(const SlIcon* icon);

} // namespace slateo_icons
