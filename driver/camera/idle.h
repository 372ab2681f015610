// Selective suspend: after 20 s of idle time the camera asks the hub for an idle notification;
// when the hub calls back the device goes to D2, and activity brings it back to D0.
#pragma once

#include "camera/camera_context.h"

struct IdleMachinery {
    PDEVICE_OBJECT ClassDevice; // for work items
    PDEVICE_OBJECT Lower;       // where the idle request goes
    KTIMER Timer;
    KDPC Dpc;
    BOOLEAN TimerActive;
    KSPIN_LOCK Lock;
    volatile LONG IdlePending;
    volatile LONG WorkQueued;
    PIO_WORKITEM WorkItem;
    PIRP Irp; // the outstanding idle request
    PUSB_IDLE_CALLBACK_INFO Callback;
    KEVENT RequestDone;
    KEVENT WorkDone;
    volatile LONG D2Outstanding;
    volatile LONG CallbackRan;
    BOOLEAN ShutdownDone;
};

// Starts the machinery (the 20 s idle timer); false when there was no memory for it.
NTSTATUS StartIdleMachinery(CameraContext* camera, PDEVICE_OBJECT class_device,
                            PDEVICE_OBJECT lower);
// The application's idle notification; always succeeds.
NTSTATUS CameraNotifyIdle(CameraContext* camera, BOOLEAN idle);
NTSTATUS SubmitIdleRequest(CameraContext* camera);
// What the hub calls when the device may suspend.
void CameraPowerIdleCallback(PVOID context);
// The timer again from 20 s (after D0), or stopped (for D3).
void RestartIdleTimer(CameraContext* camera);
void CancelIdleTimer(CameraContext* camera);
// At removal: the timer, the work item and the request ended, bounded; the record freed.
void StopIdleMachinery(CameraContext* camera);
