#pragma once

// Helpers shared by the platform statics.

#include <string>
#include <vector>

namespace Vudaviz {

// Paths keep their stored form (backslashes included) until a file is opened.
std::string native_path(const std::string& path);

// True when path names something that opens for reading and is not a directory.
bool can_open_for_reading(const std::string& path);

// The elements of a ";"-separated search path, empty ones included.
std::vector<std::string> split_search_path(const std::string& search_path);

// dir + "/" + name, with no delimiter doubled.
std::string join_path(const std::string& dir, const std::string& name);

} // namespace Vudaviz
