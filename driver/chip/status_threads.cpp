// The status-poll and lamp threads: each wakes every 500 ms (or when the wake event is set) and
// reads the camera's status word. A read that fails changes nothing: the last state stands.
#include "chip/chip_io.h"

struct PollThread {
    volatile LONG references; // the thread's and its owner's
    volatile LONG stop;
    BOOLEAN stopping;
    // Set with `stop`: the wake event is shared, and the other thread may clear it before this
    // one waits, which held a stop for a whole poll.
    KEVENT stop_event;
    KEVENT stopped;
    PVOID thread;
    PVOID camera;
    ChipPolling* polling;
    // Lamp thread: the lamp bit is to be set on the next write, and the blink cycle.
    BOOLEAN lamp_flag;
    ULONG cycle;
};

namespace {

constexpr LONGLONG kPollMs = 500;
constexpr LONGLONG kStopSliceMs = 10'000;

void Release(PollThread* t) {
    if (InterlockedDecrement(&t->references) == 0)
        ExFreePool(t);
}

// Waits for the next poll; false when the thread is to end.
bool NextPoll(PollThread* t) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -kPollMs * 10'000;
    PVOID events[] = {&t->polling->WakeEvent, &t->stop_event};
    KeWaitForMultipleObjects(2, events, WaitAny, Executive, KernelMode, FALSE, &timeout, nullptr);
    KeClearEvent(&t->polling->WakeEvent);
    return InterlockedCompareExchange(&t->stop, 0, 0) == 0;
}

void StatusPollLoop(PVOID context) {
    auto* t = static_cast<PollThread*>(context);
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    ChipPolling* p = t->polling;
    while (NextPoll(t)) {
        UCHAR status[3];
        if (!NT_SUCCESS(ChipReadStatusWord(t->camera, status)))
            continue;
        if (PollingSetting(&p->FlipVersion))
            InterlockedExchange(&p->FlipSwitchState, (status[0] & 2) == 0 ? 1 : 0);
        if (PollingSetting(&p->EnableOption))
            InterlockedExchange(&p->Freeze, (status[0] & 1) == 0 ? 1 : 0);
    }
    KeSetEvent(&t->stopped, IO_NO_INCREMENT, FALSE);
    Release(t);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void LedLoop(PVOID context) {
    auto* t = static_cast<PollThread*>(context);
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    ChipPolling* p = t->polling;
    while (NextPoll(t)) {
        UCHAR s[3];
        if (!NT_SUCCESS(ChipReadStatusWord(t->camera, s)))
            continue;
        if (InterlockedCompareExchange(&p->Freeze, 0, 0)) {
            if (t->lamp_flag)
                ChipWriteStatusWord(t->camera, s[0], s[1], s[2], TRUE);
            t->lamp_flag = FALSE;
            continue;
        }
        switch (PollingSetting(&p->Led)) {
        case 0:
            if (t->lamp_flag)
                ChipWriteStatusWord(t->camera, s[0], s[1], s[2], TRUE);
            t->lamp_flag = FALSE;
            break;
        case 1:
            // Blinking: set on six polls, cleared on the seventh.
            ChipWriteStatusWord(t->camera, s[0], s[1], s[2], t->lamp_flag);
            if (!t->lamp_flag)
                t->cycle = 0;
            ++t->cycle;
            if (t->cycle > 6) {
                t->cycle = 0;
                t->lamp_flag = FALSE;
            } else {
                t->lamp_flag = TRUE;
            }
            break;
        case 2:
            ChipWriteStatusWord(t->camera, s[0], s[1], s[2], FALSE);
            t->lamp_flag = TRUE;
            break;
        default:
            break;
        }
    }
    if (t->lamp_flag) {
        UCHAR s[3];
        if (NT_SUCCESS(ChipReadStatusWord(t->camera, s)))
            ChipWriteStatusWord(t->camera, static_cast<UCHAR>(s[0] | 8), s[1], s[2], TRUE);
    }
    KeSetEvent(&t->stopped, IO_NO_INCREMENT, FALSE);
    Release(t);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

NTSTATUS Start(PVOID camera, ChipPolling* polling, PollThread** slot, PKSTART_ROUTINE routine) {
    if (*slot)
        return STATUS_SUCCESS;
    auto* t = static_cast<PollThread*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(PollThread), kUsbCamPoolTag));
    if (!t)
        return STATUS_INSUFFICIENT_RESOURCES;
    *t = PollThread{};
    t->references = 2;
    t->camera = camera;
    t->polling = polling;
    KeInitializeEvent(&t->stop_event, NotificationEvent, FALSE);
    KeInitializeEvent(&t->stopped, NotificationEvent, FALSE);
    HANDLE handle;
    NTSTATUS status =
        PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, routine, t);
    if (!NT_SUCCESS(status)) {
        ExFreePool(t);
        return status;
    }
    ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &t->thread, nullptr);
    ZwClose(handle);
    *slot = t;
    return STATUS_SUCCESS;
}

BOOLEAN Stop(PollThread** slot) {
    PollThread* t = *slot;
    if (!t || t->stopping)
        return TRUE;
    t->stopping = TRUE;
    InterlockedExchange(&t->stop, 1);
    KeSetEvent(&t->stop_event, IO_NO_INCREMENT, FALSE);
    // The thread works on the polling record and the camera until it ends, so the wait has no
    // bound: the record may not go before the thread.
    LARGE_INTEGER slice;
    slice.QuadPart = -kStopSliceMs * 10'000;
    while (KeWaitForSingleObject(&t->stopped, Executive, KernelMode, FALSE, &slice) ==
           STATUS_TIMEOUT) {
    }
    if (t->thread) {
        // The thread gives its record up just before it ends; once the thread object is
        // signalled the record is ours alone.
        KeWaitForSingleObject(t->thread, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(t->thread);
    }
    *slot = nullptr;
    Release(t);
    return TRUE;
}

} // namespace

void InitializeChipPolling(ChipPolling* polling) {
    KeInitializeEvent(&polling->WakeEvent, NotificationEvent, FALSE);
    polling->StatusThread = nullptr;
    polling->LampThread = nullptr;
    polling->FlipSwitchState = 0;
    polling->Freeze = 0;
}

NTSTATUS StartStatusPollThread(PVOID camera, ChipPolling* polling) {
    if (!polling->FlipVersion)
        return STATUS_SUCCESS;
    return Start(camera, polling, &polling->StatusThread, StatusPollLoop);
}

NTSTATUS StartLedThread(PVOID camera, ChipPolling* polling) {
    if (!polling->LEDVersion)
        return STATUS_SUCCESS;
    return Start(camera, polling, &polling->LampThread, LedLoop);
}

BOOLEAN StopStatusPollThread(ChipPolling* polling) {
    return Stop(&polling->StatusThread);
}

BOOLEAN StopLedThread(ChipPolling* polling) {
    return Stop(&polling->LampThread);
}
