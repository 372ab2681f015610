// The driver's cameras as the program's camera source: each device the driver runs becomes a
// capture device of the media layer, its frames read from the capture pin by a stream client,
// its control object and property pages answered by its filter.
#pragma once

#include <string>

// Registers the source with the media layer (once, however often called); the driver module is
// loaded from `driver_module` (the program's folder's usbkm518.so when empty) when a camera
// first starts.
void RegisterDriverCameraSource(const std::string& driver_module = {});
