#pragma once

#include <cstddef>
#include <string>

// Writes the bytes to a new file beside the native path and renames it over the path, so that
// the path holds either its old content or all of the new. FALSE leaves the path as it was.
bool ReplaceFileContents(const std::string& native, const char* data, size_t size);
