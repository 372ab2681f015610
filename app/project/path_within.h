#pragma once

#include <filesystem>

// Whether inner is outer or lies below it, both resolved through the links that exist. ok is
// false when either path cannot be resolved.
bool PathWithin(const std::filesystem::path& inner, const std::filesystem::path& outer, bool& ok);
