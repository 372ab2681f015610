// The launcher's own resources by number, compiled into the program: its string table and its
// pictures (the icon, the background and the button faces).
#pragma once

#include <platform/ui/dib.h>

#include <string>

namespace launcher {

// Empty when there is no such string.
std::string LoadString(UINT id);
// An empty picture when there is no such bitmap.
ui::Dib LoadBitmap(UINT id);

} // namespace launcher
