#pragma once

#include <cstddef>
#include <string>

// Writes the bytes to a new file beside the path (stored or native) and renames it over the
// path, so that the path holds either its old content or all of the new. FALSE leaves the path
// as it was.
bool ReplaceFileContents(const std::string& path, const char* data, size_t size);
