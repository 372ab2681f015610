// The Windows registry calls the system makes, kept in files: every key is a folder under the
// registry root, and its values live in one file inside it. The root is $QK318_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/qk318/registry, else ~/.config/qk318/registry. Key paths use backslashes and
// names compare without regard to case, as on Windows.
#pragma once

#include "platform/win_types.h"

#define PLATFORM_REGISTRY_API __attribute__((visibility("default")))

typedef struct RegistryKeyHandle* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

PLATFORM_REGISTRY_API LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, REGSAM sam,
                                         PHKEY result);
PLATFORM_REGISTRY_API LONG RegCreateKeyExA(HKEY key, const char* sub_key, DWORD reserved,
                                           char* key_class, DWORD options, REGSAM sam,
                                           void* security, PHKEY result, DWORD* disposition);
PLATFORM_REGISTRY_API LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved,
                                            DWORD* type, BYTE* data, DWORD* data_size);
PLATFORM_REGISTRY_API LONG RegSetValueExA(HKEY key, const char* value_name, DWORD reserved,
                                          DWORD type, const BYTE* data, DWORD data_size);
PLATFORM_REGISTRY_API LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_size,
                                         DWORD* reserved, char* key_class, DWORD* class_size,
                                         void* last_write_time);
PLATFORM_REGISTRY_API LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_size,
                                         DWORD* reserved, DWORD* type, BYTE* data,
                                         DWORD* data_size);
// Fails with ERROR_ACCESS_DENIED when the key still has sub-keys, as on Windows.
PLATFORM_REGISTRY_API LONG RegDeleteKeyA(HKEY key, const char* sub_key);
// Deletes a key with everything below it.
PLATFORM_REGISTRY_API LONG RegDeleteTreeA(HKEY key, const char* sub_key);
PLATFORM_REGISTRY_API LONG RegDeleteValueA(HKEY key, const char* value_name);
PLATFORM_REGISTRY_API LONG RegCloseKey(HKEY key);

#define RegOpenKeyEx RegOpenKeyExA
#define RegCreateKeyEx RegCreateKeyExA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
#define RegEnumKeyEx RegEnumKeyExA
#define RegEnumValue RegEnumValueA
#define RegDeleteKey RegDeleteKeyA
#define RegDeleteTree RegDeleteTreeA
#define RegDeleteValue RegDeleteValueA
