#pragma once

#include <platform/com.h>

namespace com_detail {
// The interface riid of a class registered in the process: true with *result set when the class
// is registered there (the registry is then not asked).
bool GetRegisteredClassObject(REFCLSID rclsid, REFIID riid, void** ppv, HRESULT* result);
} // namespace com_detail
