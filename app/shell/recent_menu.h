// How the File menu names a recent project: as desktop programs name their recent files, by the
// project's name and the shortened path of its folder, not by the whole path.
#pragma once

#include <string>

// The menu label of recent entry `index` (0 is the most recent) for the project file `path` (a
// native path): "&1 Name  (~/…/Parent/Folder)". The user's home folder shows as "~", a deep path
// keeps its first and its last two folders, a very long name its start and its end; an "&" of
// the name is shown, not taken as the item's letter.
std::string RecentProjectLabel(int index, const std::string& path, const std::string& home);
