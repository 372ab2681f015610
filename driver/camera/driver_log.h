// The driver's debug output: what the kernel debugger would show. Kept in memory (the last few
// hundred lines) so a maintenance tool or a test can read why a set-up step was skipped.
#pragma once

#include <string>
#include <vector>

void DriverLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string> DriverLogLines();
void ClearDriverLog();
