// Keeps a second copy of the program from running: a lock on a file named after the program in
// the user's runtime folder, held for the life of the process and freed by the system at exit.
#pragma once

#include <string>

// The lock file's path: "QK318.exe" in $XDG_RUNTIME_DIR, else in a per-user temporary folder.
std::string SingleInstanceLockPath();

// True when this process now holds the lock; false when another process holds it (or the file
// cannot be made, in which case nothing stops the start).
bool TakeSingleInstanceLock(const std::string& path, bool* alreadyRunning);
