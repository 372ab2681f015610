// Handles, system threads, I/O work items, the floating-point save and the WDM version.
#include "core.h"
#include "platform/kernel/host.h"

#include <atomic>
#include <map>
#include <set>

#include "platform/kernel/io.h"
#include <memory>
#include <pthread.h>

struct _KTHREAD {
    DISPATCHER_HEADER Header;
    std::atomic<int> references{1};
    std::atomic<KPRIORITY> priority{8};
    PKSTART_ROUTINE start = nullptr;
    PVOID context = nullptr;
};

struct _IO_WORKITEM {
    WORK_QUEUE_ITEM item;
    struct _DEVICE_OBJECT* device;
    PIO_WORKITEM_ROUTINE routine;
    PVOID context;
};

namespace {

constexpr ULONG kWorkItemTag = 0x6B576F49; // "IoWk"

struct HandleEntry {
    kernel_core::HandleKind kind;
    void* object;
};

// The tables below are never destroyed: the host's threads run until the process ends and can
// still take a handle or drop a reference while the process's statics are destroyed.
std::mutex g_handles_lock;
std::map<uintptr_t, HandleEntry>& g_handles = *new std::map<uintptr_t, HandleEntry>;
uintptr_t g_next_handle = 0x100;

thread_local PKTHREAD t_thread = nullptr;

// Threads the host did not create (the test's own, the workers) get an object on first use.
struct ForeignThread {
    std::unique_ptr<_KTHREAD> thread;
    ForeignThread() : thread(new _KTHREAD) { kernel_core::InitializeThreadHeader(&thread->Header); }
};
thread_local ForeignThread t_foreign;

std::atomic<bool> g_fail_fp_save{false};

std::mutex g_device_refs_lock;
std::multiset<void*>& g_device_refs = *new std::multiset<void*>;
std::atomic<int> g_wdm_version{0x0120}; // 1.32 by default

void Release(PKTHREAD thread) {
    if (thread->references.fetch_sub(1) == 1)
        delete thread;
}

void* ThreadMain(void* argument) {
    auto* thread = static_cast<PKTHREAD>(argument);
    t_thread = thread;
    thread->start(thread->context);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

} // namespace

namespace kernel_core {

HANDLE NewHandle(HandleKind kind, void* object) {
    std::lock_guard<std::mutex> guard(g_handles_lock);
    uintptr_t value = g_next_handle;
    g_next_handle += 4;
    g_handles[value] = HandleEntry{kind, object};
    return reinterpret_cast<HANDLE>(value);
}

void* LookUpHandle(HANDLE handle, HandleKind kind) {
    std::lock_guard<std::mutex> guard(g_handles_lock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    return it != g_handles.end() && it->second.kind == kind ? it->second.object : nullptr;
}

void* TakeHandle(HANDLE handle, HandleKind kind) {
    std::lock_guard<std::mutex> guard(g_handles_lock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end() || it->second.kind != kind)
        return nullptr;
    void* object = it->second.object;
    g_handles.erase(it);
    return object;
}

void NoteDeviceReference(void* device) {
    std::lock_guard<std::mutex> guard(g_device_refs_lock);
    g_device_refs.insert(device);
}

bool HandleKindOf(HANDLE handle, HandleKind* kind) {
    std::lock_guard<std::mutex> guard(g_handles_lock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end())
        return false;
    *kind = it->second.kind;
    return true;
}

} // namespace kernel_core

using kernel_core::HandleKind;

extern "C" {

NTSTATUS ZwClose(HANDLE handle) {
    HandleKind kind;
    if (!kernel_core::HandleKindOf(handle, &kind))
        return STATUS_INVALID_HANDLE;
    void* object = kernel_core::TakeHandle(handle, kind);
    switch (kind) {
    case HandleKind::Thread:
        Release(static_cast<PKTHREAD>(object));
        break;
    case HandleKind::Key:
        kernel_core::CloseKeyObject(object);
        break;
    case HandleKind::File:
        kernel_core::CloseFileObject(object);
        break;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PsCreateSystemThread(PHANDLE handle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID,
                              PKSTART_ROUTINE start, PVOID context) {
    kernel_core::RequireBelowDispatch("PsCreateSystemThread");
    auto* thread = new _KTHREAD;
    kernel_core::InitializeThreadHeader(&thread->Header);
    thread->start = start;
    thread->context = context;
    thread->references = 2; // the handle and the running thread
    pthread_t id;
    if (pthread_create(&id, nullptr, ThreadMain, thread) != 0) {
        delete thread;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    pthread_detach(id);
    *handle = kernel_core::NewHandle(HandleKind::Thread, thread);
    return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS) {
    PKTHREAD thread = t_thread;
    if (!thread)
        kernel_core::BugCheck("INVALID_PROCESS_DETACH_ATTEMPT",
                              "PsTerminateSystemThread outside a system thread");
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        kernel_core::BugCheck("IRQL_NOT_LESS_OR_EQUAL", "a system thread ended above PASSIVE");
    t_thread = nullptr;
    kernel_core::SignalThreadHeader(&thread->Header);
    Release(thread);
    pthread_exit(nullptr);
}

PKTHREAD KeGetCurrentThread(void) {
    return t_thread ? t_thread : t_foreign.thread.get();
}

PETHREAD PsGetCurrentThread(void) {
    return KeGetCurrentThread();
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
    return thread->priority.exchange(priority);
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread) {
    return thread->priority;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, PVOID, KPROCESSOR_MODE,
                                   PVOID* object, PVOID) {
    auto* thread = static_cast<PKTHREAD>(kernel_core::LookUpHandle(handle, HandleKind::Thread));
    if (!thread)
        return STATUS_INVALID_HANDLE;
    ++thread->references;
    *object = thread;
    return STATUS_SUCCESS;
}

// Thread objects, and device objects referenced through IoGetAttachedDeviceReference.
void ObReferenceObject(PVOID object) {
    ++static_cast<PKTHREAD>(object)->references;
}

void ObDereferenceObject(PVOID object) {
    {
        std::lock_guard<std::mutex> guard(g_device_refs_lock);
        auto it = g_device_refs.find(object);
        if (it != g_device_refs.end()) {
            g_device_refs.erase(it);
            InterlockedDecrement(&static_cast<PDEVICE_OBJECT>(object)->References);
            return;
        }
    }
    Release(static_cast<PKTHREAD>(object));
}

PIO_WORKITEM IoAllocateWorkItem(struct _DEVICE_OBJECT* device) {
    auto* item = static_cast<PIO_WORKITEM>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(_IO_WORKITEM), kWorkItemTag));
    if (!item)
        return nullptr;
    *item = {};
    item->device = device;
    return item;
}

void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queue,
                     PVOID context) {
    item->routine = routine;
    item->context = context;
    ExInitializeWorkItem(
        &item->item,
        [](PVOID parameter) {
            auto* work = static_cast<PIO_WORKITEM>(parameter);
            work->routine(work->device, work->context);
        },
        item);
    ExQueueWorkItem(&item->item, queue);
}

void IoFreeWorkItem(PIO_WORKITEM item) {
    ExFreePool(item);
}

NTSTATUS KeSaveFloatingPointState(PKFLOATING_SAVE) {
    return g_fail_fp_save ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

NTSTATUS KeRestoreFloatingPointState(PKFLOATING_SAVE) {
    return STATUS_SUCCESS;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
    int have = g_wdm_version;
    return (major << 8 | minor) <= have ? TRUE : FALSE;
}

} // extern "C"

namespace kernel_host {

void FailFloatingPointSave(bool fail) {
    g_fail_fp_save = fail;
}

void SetWdmVersion(int major, int minor) {
    g_wdm_version = major << 8 | minor;
}

} // namespace kernel_host
