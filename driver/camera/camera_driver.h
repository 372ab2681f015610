// The driver's entry: registration with the stream class, the adapter request handler with its
// format checks, and the camera callback table handed to the stream framework.
#pragma once

#include "camera/camera_context.h"

NTSTATUS Usbkm518DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
void CameraReceivePacket(PHW_STREAM_REQUEST_BLOCK srb);
BOOLEAN CameraStreamRequestFilter(PHW_STREAM_REQUEST_BLOCK srb);
const USBCAM_CALLBACKS* CameraCallbacks();
