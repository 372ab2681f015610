// The debug trace sink of the camera code. It prints nothing; a test may listen to it.
#pragma once

#include <functional>
#include <string>

void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the listener (an empty function: nobody listens).
void SetDebugTraceListener(std::function<void(const std::string&)> listener);
