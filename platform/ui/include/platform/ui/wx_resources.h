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
// The toolkit takes menu and accelerator ids below 0x7FFF only. A command number from 0x7000 up
// gets a stand-in id, the same for the process's life; smaller numbers are their own ids.
PLATFORM_UI_API int ToolkitCommandId(UINT command);
// The command number of a menu or accelerator event's id.
PLATFORM_UI_API UINT CommandFromToolkitId(int id);

// The menu bar of a menu resource, its items' ids given by ToolkitCommandId; null when missing.
PLATFORM_UI_API wxMenuBar* CreateMenuBar(UINT id);
// Pop-up `index` of a menu resource as a context menu; null when missing.
PLATFORM_UI_API wxMenu* CreatePopupMenu(UINT id, int index);
// The accelerators that go with a menu resource.
PLATFORM_UI_API wxAcceleratorTable LoadAccelerators(UINT id);

} // namespace ui
