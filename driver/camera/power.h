// The camera's start-up once the stream class has started it, and its side of power changes.
#pragma once

#include "camera/camera_context.h"

NTSTATUS CameraInitializationComplete(CameraContext* camera);
// Whether the system supports selective suspend, decided once and kept as "IsWinXpSp2".
ULONG DecideSystemLevel(CameraContext* camera);
// D3 saves the camera's state, D0 brings it back.
NTSTATUS CameraChangePowerState(CameraContext* camera, DEVICE_POWER_STATE state);

NTSTATUS SaveCameraState(CameraContext* camera);
NTSTATUS RestoreCameraState(CameraContext* camera);
