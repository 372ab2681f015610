// Classes served from inside the process, found by CoGetClassObject before the registry, and the
// task allocator that hands memory across interfaces.
#pragma once

#include <platform/com.h>
#include <platform/com_task_mem.h>

#include <cstddef>

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FBu);

extern "C" {
// Makes `factory` the class object of rclsid for the whole process (one reference is kept until
// the class is revoked). A later registration of the same class hides the earlier one until it
// is revoked. The cookie names the registration.
PLATFORM_COM_API HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* factory,
                                               DWORD dwClsContext, DWORD flags, DWORD* cookie);
// CO_E_OBJNOTREG when no registration has that cookie.
PLATFORM_COM_API HRESULT CoRevokeClassObject(DWORD cookie);
}
