#pragma once

#include <optional>
#include <string>

namespace Vudaviz::UserConfig {

// get_user_config, telling "no value" apart from a value: without a user configuration file a
// setting that was never set has none, and the call still succeeds so that the caller keeps its
// default. The flat interface needs the difference to leave the caller's buffer alone.
unsigned long look_up_user_config(const char* key, std::optional<std::string>* value);

} // namespace Vudaviz::UserConfig
