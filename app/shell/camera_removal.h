// Which device-change broadcasts mean that the program's camera was unplugged.
#pragma once

#include <platform/ui/device_change.h>

// True for the removal of a capture-category interface whose name holds one of the camera
// family's product ids (compared in lower case).
bool IsCameraRemoval(WPARAM event, const ui::DeviceInterfaceBroadcast* record);
