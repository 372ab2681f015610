// What the program gives its media layer at start-up: the driver's cameras, and the camera's
// property page modules registered from the program's folder. (The Motion-JPEG decoder is
// registered by the graph manager when a camera first asks for it.)
#pragma once

#include <string>

namespace camera {

// `folder` is the program's folder: the driver module and the page modules are found there.
void RegisterCameraSources(const std::string& folder);

// Registers each page module of `folder` (Tarvex.so, Tarvpage.so) as their installation does,
// unless the registry already names that file for its classes. A module that is missing or does
// not register is said on standard error; the camera then lists no page of it.
void RegisterPageModules(const std::string& folder);

} // namespace camera
