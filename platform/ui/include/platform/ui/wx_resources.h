// Resources of the resource library as toolkit objects.
#pragma once

#include <platform/ui/resources.h>

#include <wx/accel.h>
#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/menu.h>

namespace ui {

// wxNullBitmap when there is no such bitmap.
PLATFORM_UI_API wxBitmap LoadBitmapResource(UINT id);
// wxNullCursor when there is no such cursor.
PLATFORM_UI_API wxCursor LoadCursor(UINT id);
// The menu bar of a menu resource, its items' ids being the command ids; null when missing.
PLATFORM_UI_API wxMenuBar* CreateMenuBar(UINT id);
// Pop-up `index` of a menu resource as a context menu; null when missing.
PLATFORM_UI_API wxMenu* CreatePopupMenu(UINT id, int index);
// The accelerators that go with a menu resource.
PLATFORM_UI_API wxAcceleratorTable LoadAccelerators(UINT id);

} // namespace ui
