// Shared inside the kernel host: the bug check, the IRQL rules and the handle table.
#pragma once

#include "platform/kernel/wdm.h"

#include <mutex>
#include <string>

namespace kernel_core {

// Stops the process the way the kernel stops the machine: the rule that was broken, then abort.
[[noreturn]] void BugCheck(const char* code, const char* detail);

// Whether `text` begins with `prefix`, ignoring the case of ASCII letters (kernel names compare
// that way).
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

// Stops the process when the calling thread runs at DISPATCH_LEVEL or above.
void RequireBelowDispatch(const char* function);

enum class HandleKind { Key, File, Thread };
HANDLE NewHandle(HandleKind kind, void* object);
// The object behind a handle of that kind, or null.
void* LookUpHandle(HANDLE handle, HandleKind kind);
// Removes the handle and returns its object (null when it is no handle of that kind).
void* TakeHandle(HANDLE handle, HandleKind kind);
bool HandleKindOf(HANDLE handle, HandleKind* kind);

// Thread objects are dispatcher objects with a reference count.
void InitializeThreadHeader(DISPATCHER_HEADER* header);
// Signals a thread object for good (the thread has ended).
void SignalThreadHeader(DISPATCHER_HEADER* header);

// IoGetAttachedDeviceReference took a reference on this device; ObDereferenceObject gives it
// back.
void NoteDeviceReference(void* device);

// Release what a registry or file handle owns.
void CloseKeyObject(void* key);
void CloseFileObject(void* file);

} // namespace kernel_core
