// File helpers the project side shares: move, copy and delete files or whole folders without
// asking, existence tests and numbered file names. Paths are in stored form (backslashes).
#pragma once

#include <platform/win_types.h>

#include <string>
#include <system_error>

namespace FileOps {

// Moves a file or folder to the path "to" (its new name); missing folders above "to" are made,
// an existing file there is replaced and an existing folder receives a moved folder's content.
// FALSE on any failure, and when a folder would go into itself.
BOOL Move(const std::string& from, const std::string& to);
// The same for a copy; the source stays. A file copy cut short leaves no new file at "to";
// `why`, when given, gets the system's reason for a failure.
BOOL Copy(const std::string& from, const std::string& to, std::error_code* why = nullptr);
// Deletes a file, or a folder with everything in it, for good. Refuses an empty path and a
// file-system root. TRUE when nothing is left at the path.
BOOL Delete(const std::string& path);
// TRUE when folder + "\" + name exists.
BOOL ExistsInFolder(const std::string& folder, const std::string& name);
// TRUE when the path names anything (a file, a folder, a link).
BOOL Exists(const std::string& path);
// "a.jpg" numbered 3 is "a_3.jpg"; a name without a dot gets the number at its end ("a_3").
std::string MakeNumberedName(int n, const std::string& name);
// The name itself when the folder holds nothing of that name, else the first numbered name
// (from 0) that it does not hold.
std::string GetUniqueFileName(const std::string& folder, const std::string& name);

} // namespace FileOps
