// The kernel services the camera driver is written against, with the Windows names and contracts,
// hosted in user space: interrupt request levels per thread, spin locks, dispatcher objects and
// timed waits, timers with deferred procedure calls, work items, system threads, lists, pool with
// tags, the registry (Zw*) over the program's registry, files under \SystemRoot, and I/O request
// packets. A call made at an IRQL where Windows forbids it stops the process, as the real kernel
// would bug-check.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

#ifndef PLATFORM_KERNEL_API
#define PLATFORM_KERNEL_API __attribute__((visibility("default")))
#endif

typedef int32_t NTSTATUS;
typedef uint8_t UCHAR;
typedef uint8_t BOOLEAN;
typedef uint8_t KIRQL;
typedef KIRQL* PKIRQL;
typedef int8_t CHAR;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef char16_t WCHAR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef void* PVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef ULONG ACCESS_MASK;
typedef ULONG_PTR KSPIN_LOCK;
typedef KSPIN_LOCK* PKSPIN_LOCK;
typedef ULONG_PTR KAFFINITY;
typedef LONG KPRIORITY;
typedef UCHAR KPROCESSOR_MODE;
typedef size_t SIZE_T;
typedef ULONG* PULONG;
typedef UCHAR* PUCHAR;

typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

#define NT_SUCCESS(s) (((NTSTATUS)(s)) >= 0)

// Status codes the driver and its host meet.
#define STATUS_SUCCESS ((NTSTATUS)0x00000000)
#define STATUS_WAIT_0 ((NTSTATUS)0x00000000)
#define STATUS_TIMEOUT ((NTSTATUS)0x00000102)
#define STATUS_PENDING ((NTSTATUS)0x00000103)
#define STATUS_MORE_PROCESSING_REQUIRED ((NTSTATUS)0xC0000016)
#define STATUS_BUFFER_OVERFLOW ((NTSTATUS)0x80000005)
#define STATUS_NO_MORE_ENTRIES ((NTSTATUS)0x8000001A)
#define STATUS_NO_DATA_DETECTED ((NTSTATUS)0x80000022)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001)
#define STATUS_NOT_IMPLEMENTED ((NTSTATUS)0xC0000002)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000D)
#define STATUS_NO_SUCH_DEVICE ((NTSTATUS)0xC000000E)
#define STATUS_END_OF_FILE ((NTSTATUS)0xC0000011)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023)
#define STATUS_OBJECT_TYPE_MISMATCH ((NTSTATUS)0xC0000024)
#define STATUS_OBJECT_NAME_INVALID ((NTSTATUS)0xC0000033)
#define STATUS_OBJECT_NAME_NOT_FOUND ((NTSTATUS)0xC0000034)
#define STATUS_OBJECT_NAME_COLLISION ((NTSTATUS)0xC0000035)
#define STATUS_OBJECT_PATH_NOT_FOUND ((NTSTATUS)0xC000003A)
#define STATUS_DATA_ERROR ((NTSTATUS)0xC000003E)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009A)
#define STATUS_DEVICE_DATA_ERROR ((NTSTATUS)0xC000009C)
#define STATUS_DEVICE_NOT_CONNECTED ((NTSTATUS)0xC000009D)
#define STATUS_IO_DEVICE_ERROR ((NTSTATUS)0xC0000185)
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BB)
#define STATUS_IO_TIMEOUT ((NTSTATUS)0xC00000B5)
#define STATUS_DEVICE_BUSY ((NTSTATUS)0x80000011)
#define STATUS_CANCELLED ((NTSTATUS)0xC0000120)
#define STATUS_NOT_FOUND ((NTSTATUS)0xC0000225)
#define STATUS_NO_MATCH ((NTSTATUS)0xC0000272)
#define STATUS_POWER_STATE_INVALID ((NTSTATUS)0xC00002D3)
#define STATUS_DEVICE_REMOVED ((NTSTATUS)0xC00002B6)
#define STATUS_FLOAT_INVALID_OPERATION ((NTSTATUS)0xC0000090)
#define STATUS_ILLEGAL_FLOAT_CONTEXT ((NTSTATUS)0xC000014A)

// Interrupt request levels.
#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2

#define KernelMode 0
#define UserMode 1

#define MAXIMUM_PRIORITY 32
#define LOW_REALTIME_PRIORITY 16

// ---------------------------------------------------------------------------------------------
// Strings
typedef struct _UNICODE_STRING {
    USHORT Length;        // bytes, without a terminator
    USHORT MaximumLength; // bytes
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

typedef struct _ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    char* Buffer;
} ANSI_STRING, *PANSI_STRING;

// ---------------------------------------------------------------------------------------------
// Lists
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

typedef struct _SINGLE_LIST_ENTRY {
    struct _SINGLE_LIST_ENTRY* Next;
} SINGLE_LIST_ENTRY, *PSINGLE_LIST_ENTRY;

#define CONTAINING_RECORD(address, type, field) ((type*)((char*)(address)-offsetof(type, field)))

inline void InitializeListHead(PLIST_ENTRY head) {
    head->Flink = head->Blink = head;
}
inline bool IsListEmpty(const LIST_ENTRY* head) {
    return head->Flink == head;
}
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    PLIST_ENTRY last = head->Blink;
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}
inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry) {
    PLIST_ENTRY first = head->Flink;
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}
// Returns TRUE when the list became empty.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry) {
    PLIST_ENTRY next = entry->Flink;
    PLIST_ENTRY prev = entry->Blink;
    prev->Flink = next;
    next->Blink = prev;
    return next == prev;
}
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head) {
    PLIST_ENTRY entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}
inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head) {
    PLIST_ENTRY entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}
inline void PushEntryList(PSINGLE_LIST_ENTRY head, PSINGLE_LIST_ENTRY entry) {
    entry->Next = head->Next;
    head->Next = entry;
}
inline PSINGLE_LIST_ENTRY PopEntryList(PSINGLE_LIST_ENTRY head) {
    PSINGLE_LIST_ENTRY first = head->Next;
    if (first)
        head->Next = first->Next;
    return first;
}

extern "C" {

// ---------------------------------------------------------------------------------------------
// IRQL and spin locks
PLATFORM_KERNEL_API KIRQL KeGetCurrentIrql(void);
PLATFORM_KERNEL_API void KeRaiseIrql(KIRQL new_irql, PKIRQL old_irql);
PLATFORM_KERNEL_API void KeLowerIrql(KIRQL new_irql);
PLATFORM_KERNEL_API KIRQL KeRaiseIrqlToDpcLevel(void);

PLATFORM_KERNEL_API void KeInitializeSpinLock(PKSPIN_LOCK lock);
PLATFORM_KERNEL_API void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql);
PLATFORM_KERNEL_API void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql);
PLATFORM_KERNEL_API void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
PLATFORM_KERNEL_API void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

PLATFORM_KERNEL_API LONG InterlockedIncrement(volatile LONG* value);
PLATFORM_KERNEL_API LONG InterlockedDecrement(volatile LONG* value);
PLATFORM_KERNEL_API LONG InterlockedExchange(volatile LONG* target, LONG value);
PLATFORM_KERNEL_API LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange,
                                                    LONG comparand);
PLATFORM_KERNEL_API PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);

// List operations under a spin lock; they return the entry before the change (or removed), or
// null for an empty list.
PLATFORM_KERNEL_API PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry,
                                                            PKSPIN_LOCK lock);
PLATFORM_KERNEL_API PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry,
                                                            PKSPIN_LOCK lock);
PLATFORM_KERNEL_API PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock);

} // extern "C"

// ---------------------------------------------------------------------------------------------
// Dispatcher objects. Every waitable object begins with a DISPATCHER_HEADER.
typedef struct _DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Absolute;
    UCHAR Size;
    UCHAR Inserted;
    LONG SignalState;
} DISPATCHER_HEADER;

typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;
typedef enum _KWAIT_REASON { Executive = 0, UserRequest = 6, Suspended = 5 } KWAIT_REASON;
typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;

typedef struct _KEVENT {
    DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

struct _KDPC;
typedef void (*PKDEFERRED_ROUTINE)(struct _KDPC* dpc, PVOID context, PVOID argument1,
                                   PVOID argument2);

typedef struct _KDPC {
    UCHAR Type;
    UCHAR Importance;
    USHORT Number;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    volatile LONG Queued;
} KDPC, *PKDPC, *PRKDPC;

typedef struct _KTIMER {
    DISPATCHER_HEADER Header;
    ULONGLONG DueTime; // interrupt time, 100 ns
    LONG Period;       // milliseconds, 0 for a one-shot timer
    PKDPC Dpc;
    ULONGLONG Sequence; // order among timers due at the same time
} KTIMER, *PKTIMER, *PRKTIMER;

typedef struct _KFLOATING_SAVE {
    ULONG Dummy[8];
} KFLOATING_SAVE, *PKFLOATING_SAVE;

typedef struct _KTHREAD* PKTHREAD;
typedef struct _KTHREAD* PETHREAD;
typedef struct _KPROCESS* PEPROCESS;

extern "C" {

PLATFORM_KERNEL_API void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
PLATFORM_KERNEL_API LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
PLATFORM_KERNEL_API void KeClearEvent(PRKEVENT event);
PLATFORM_KERNEL_API LONG KeResetEvent(PRKEVENT event);
PLATFORM_KERNEL_API LONG KeReadStateEvent(PRKEVENT event);

PLATFORM_KERNEL_API void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit);
PLATFORM_KERNEL_API LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY increment,
                                            LONG adjustment, BOOLEAN wait);
PLATFORM_KERNEL_API LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore);

// A timeout below zero is relative, above zero absolute system time, both in 100 ns; null waits
// without limit. A wait with a non-zero timeout is allowed only below DISPATCH_LEVEL.
PLATFORM_KERNEL_API NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason,
                                                   KPROCESSOR_MODE mode, BOOLEAN alertable,
                                                   PLARGE_INTEGER timeout);
PLATFORM_KERNEL_API NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[],
                                                      WAIT_TYPE wait_type, KWAIT_REASON reason,
                                                      KPROCESSOR_MODE mode, BOOLEAN alertable,
                                                      PLARGE_INTEGER timeout, PVOID wait_blocks);
PLATFORM_KERNEL_API NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable,
                                                    PLARGE_INTEGER interval);
PLATFORM_KERNEL_API void KeStallExecutionProcessor(ULONG microseconds);

PLATFORM_KERNEL_API void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context);
PLATFORM_KERNEL_API BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID argument1, PVOID argument2);
PLATFORM_KERNEL_API BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);
// Returns once every DPC queued or running at the call has run (PASSIVE_LEVEL only).
PLATFORM_KERNEL_API void KeFlushQueuedDpcs();

PLATFORM_KERNEL_API void KeInitializeTimer(PKTIMER timer);
PLATFORM_KERNEL_API void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
PLATFORM_KERNEL_API BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER due_time, PKDPC dpc);
// period in milliseconds
PLATFORM_KERNEL_API BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER due_time, LONG period,
                                         PKDPC dpc);
PLATFORM_KERNEL_API BOOLEAN KeCancelTimer(PKTIMER timer);
PLATFORM_KERNEL_API BOOLEAN KeReadStateTimer(PKTIMER timer);

// Clock: system time counts 100 ns from 1601; interrupt time from start-up.
PLATFORM_KERNEL_API void KeQuerySystemTime(PLARGE_INTEGER time);
PLATFORM_KERNEL_API ULONGLONG KeQueryInterruptTime(void);
PLATFORM_KERNEL_API void KeQueryTickCount(PLARGE_INTEGER ticks);
PLATFORM_KERNEL_API ULONG KeQueryTimeIncrement(void);
PLATFORM_KERNEL_API LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency);

// Floating-point state: nothing to save in user space, but the call can be made to fail.
PLATFORM_KERNEL_API NTSTATUS KeSaveFloatingPointState(PKFLOATING_SAVE save);
PLATFORM_KERNEL_API NTSTATUS KeRestoreFloatingPointState(PKFLOATING_SAVE save);

// ---------------------------------------------------------------------------------------------
// Pool
typedef enum _POOL_TYPE { NonPagedPool = 0, PagedPool = 1 } POOL_TYPE;

PLATFORM_KERNEL_API PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
PLATFORM_KERNEL_API PVOID ExAllocatePool(POOL_TYPE type, SIZE_T size);
PLATFORM_KERNEL_API void ExFreePool(PVOID block);
PLATFORM_KERNEL_API void ExFreePoolWithTag(PVOID block, ULONG tag);

// ---------------------------------------------------------------------------------------------
// Strings
PLATFORM_KERNEL_API void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
PLATFORM_KERNEL_API void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);
PLATFORM_KERNEL_API NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);
PLATFORM_KERNEL_API NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination,
                                                            PCUNICODE_STRING source);
PLATFORM_KERNEL_API LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b,
                                                 BOOLEAN case_insensitive);
PLATFORM_KERNEL_API NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING string, ULONG base,
                                                       PULONG value);
PLATFORM_KERNEL_API void RtlFreeUnicodeString(PUNICODE_STRING string);

} // extern "C"

// ---------------------------------------------------------------------------------------------
// Objects, handles, registry and files
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_KERNEL_HANDLE 0x00000200L

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name,
                                       ULONG flags, HANDLE root, PVOID security) {
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = security;
    attributes->SecurityQualityOfService = nullptr;
}

typedef struct _IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

typedef enum _KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation,
    KeyValueFullInformation,
    KeyValuePartialInformation
} KEY_VALUE_INFORMATION_CLASS;

typedef enum _KEY_INFORMATION_CLASS {
    KeyBasicInformation = 0,
    KeyNameInformation = 3
} KEY_INFORMATION_CLASS;

typedef struct _KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG NameLength; // bytes
    WCHAR Name[1];    // the key's own name, not terminated
} KEY_BASIC_INFORMATION, *PKEY_BASIC_INFORMATION;

typedef struct _KEY_NAME_INFORMATION {
    ULONG NameLength; // bytes
    WCHAR Name[1];    // the key's full name, not terminated
} KEY_NAME_INFORMATION, *PKEY_NAME_INFORMATION;

typedef struct _KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
} KEY_VALUE_PARTIAL_INFORMATION, *PKEY_VALUE_PARTIAL_INFORMATION;

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define SYNCHRONIZE 0x00100000L
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_SUPERSEDE 0x00000000
#define FILE_OPEN 0x00000001
#define FILE_CREATE 0x00000002
#define FILE_OPEN_IF 0x00000003
#define FILE_OVERWRITE 0x00000004
#define FILE_OVERWRITE_IF 0x00000005
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#define FILE_NON_DIRECTORY_FILE 0x00000040

extern "C" {

PLATFORM_KERNEL_API NTSTATUS ZwClose(HANDLE handle);

// Registry paths are \Registry\Machine\... and \Registry\User\..., or relative to an open key.
PLATFORM_KERNEL_API NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access,
                                       POBJECT_ATTRIBUTES attributes);
PLATFORM_KERNEL_API NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK access,
                                         POBJECT_ATTRIBUTES attributes, ULONG title_index,
                                         PUNICODE_STRING key_class, ULONG options,
                                         PULONG disposition);
PLATFORM_KERNEL_API NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING value_name,
                                             KEY_VALUE_INFORMATION_CLASS information_class,
                                             PVOID information, ULONG length, PULONG result_length);
PLATFORM_KERNEL_API NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING value_name,
                                           ULONG title_index, ULONG type, PVOID data,
                                           ULONG data_size);
PLATFORM_KERNEL_API NTSTATUS ZwDeleteValueKey(HANDLE key, PUNICODE_STRING value_name);
PLATFORM_KERNEL_API NTSTATUS ZwQueryKey(HANDLE key, KEY_INFORMATION_CLASS information_class,
                                        PVOID information, ULONG length, PULONG result_length);

// Files are named \SystemRoot\...; the host maps \SystemRoot to a folder of its own.
PLATFORM_KERNEL_API NTSTATUS ZwCreateFile(PHANDLE file, ACCESS_MASK access,
                                          POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK status,
                                          PLARGE_INTEGER allocation_size, ULONG file_attributes,
                                          ULONG share_access, ULONG disposition, ULONG options,
                                          PVOID ea_buffer, ULONG ea_length);
PLATFORM_KERNEL_API NTSTATUS ZwReadFile(HANDLE file, HANDLE event, PVOID apc_routine,
                                        PVOID apc_context, PIO_STATUS_BLOCK status, PVOID buffer,
                                        ULONG length, PLARGE_INTEGER byte_offset, PULONG key);
PLATFORM_KERNEL_API NTSTATUS ZwWriteFile(HANDLE file, HANDLE event, PVOID apc_routine,
                                         PVOID apc_context, PIO_STATUS_BLOCK status, PVOID buffer,
                                         ULONG length, PLARGE_INTEGER byte_offset, PULONG key);

} // extern "C"

// ---------------------------------------------------------------------------------------------
// Threads and work items
typedef void (*PKSTART_ROUTINE)(PVOID context);

typedef struct _CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

#define THREAD_ALL_ACCESS 0x001FFFFF

typedef enum _WORK_QUEUE_TYPE {
    CriticalWorkQueue,
    DelayedWorkQueue,
    HyperCriticalWorkQueue
} WORK_QUEUE_TYPE;

typedef void (*PWORKER_THREAD_ROUTINE)(PVOID parameter);

typedef struct _WORK_QUEUE_ITEM {
    LIST_ENTRY List;
    PWORKER_THREAD_ROUTINE WorkerRoutine;
    PVOID Parameter;
} WORK_QUEUE_ITEM, *PWORK_QUEUE_ITEM;

inline void ExInitializeWorkItem(PWORK_QUEUE_ITEM item, PWORKER_THREAD_ROUTINE routine,
                                 PVOID parameter) {
    item->WorkerRoutine = routine;
    item->Parameter = parameter;
    item->List.Flink = nullptr;
}

struct _DEVICE_OBJECT;
typedef struct _IO_WORKITEM* PIO_WORKITEM;
typedef void (*PIO_WORKITEM_ROUTINE)(struct _DEVICE_OBJECT* device, PVOID context);

extern "C" {

PLATFORM_KERNEL_API NTSTATUS PsCreateSystemThread(PHANDLE thread, ULONG access,
                                                  POBJECT_ATTRIBUTES attributes, HANDLE process,
                                                  PCLIENT_ID client_id, PKSTART_ROUTINE start,
                                                  PVOID context);
// Ends the calling system thread; never returns.
[[noreturn]] PLATFORM_KERNEL_API NTSTATUS PsTerminateSystemThread(NTSTATUS status);
PLATFORM_KERNEL_API PKTHREAD KeGetCurrentThread(void);
PLATFORM_KERNEL_API PETHREAD PsGetCurrentThread(void);
PLATFORM_KERNEL_API KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
PLATFORM_KERNEL_API KPRIORITY KeQueryPriorityThread(PKTHREAD thread);
PLATFORM_KERNEL_API NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access,
                                                       PVOID object_type, KPROCESSOR_MODE mode,
                                                       PVOID* object, PVOID handle_information);
PLATFORM_KERNEL_API void ObReferenceObject(PVOID object);
PLATFORM_KERNEL_API void ObDereferenceObject(PVOID object);

PLATFORM_KERNEL_API void ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE queue);
PLATFORM_KERNEL_API PIO_WORKITEM IoAllocateWorkItem(struct _DEVICE_OBJECT* device);
PLATFORM_KERNEL_API void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine,
                                         WORK_QUEUE_TYPE queue, PVOID context);
PLATFORM_KERNEL_API void IoFreeWorkItem(PIO_WORKITEM item);

PLATFORM_KERNEL_API BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor);

} // extern "C"

#define RtlZeroMemory(d, n) memset((d), 0, (n))
#define RtlCopyMemory(d, s, n) memcpy((d), (s), (n))
#define RtlMoveMemory(d, s, n) memmove((d), (s), (n))
#define RtlFillMemory(d, n, v) memset((d), (v), (n))
