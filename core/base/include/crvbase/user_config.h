#pragma once

#include <crvbase/result_code.h>

#include <string>

// The process's user settings, read from "user-config.xml" on the configuration search path
// and kept in a cache. A key is "root/key(1..n)/value": the key path, then the name of the
// value (an attribute of the element at the key path). A key "$name" stands for the key that
// the alias name stands for; aliases come built in and from UserConfig/Aliases/Alias entries.
namespace Vudaviz::UserConfig {

// RESULT_FAILURE for a malformed key or a value missing from the file. Without a user
// configuration file a setting that was never set is no error: RESULT_SUCCESS with out
// untouched, so that the caller keeps its default.
CRVBASE_API unsigned long get_user_config(const char* key, std::string* out);
// Caches the value; with persist, and a user configuration file present, also writes it to
// the file at once, making the keys on the way.
CRVBASE_API unsigned long set_user_config(const char* key, const char* value, bool persist);

} // namespace Vudaviz::UserConfig
