// The camera's side of the stream framework: its callbacks, how USB packets are cut into frames
// and how a finished frame becomes the picture the application asked for.
#pragma once

#include "camera/camera_context.h"

// Output subtypes by their first 32-bit word.
constexpr ULONG kSubtypeI420 = 0x30323449;
constexpr ULONG kSubtypeYUY2 = 0x32595559;
constexpr ULONG kSubtypeMJPG = 0x47504A4D;
constexpr ULONG kSubtypeRGB24 = 0xE436EB7D;
constexpr ULONG kSubtypeRGB565 = 0xE436EB7B;

// The largest frame any stream format asks for: 1600 x 1200 RGB24.
constexpr ULONG kFrameBufferBytes = 1600 * 1200 * 3;

NTSTATUS InitializeCamera(CameraContext* camera);
void ReleaseCamera(CameraContext* camera);

// Packet processing: whether a frame starts here, the packet flag (USBCAM_PACKET_*), and the
// packet's bytes that belong to the frame.
ULONG CameraProcessUsbPacket(CameraContext* camera, PUSBD_ISO_PACKET_DESCRIPTOR packet,
                             const UCHAR* data, PULONG offset, BOOLEAN* complete, PULONG flag);
NTSTATUS CameraProcessRawVideoFrameEx(CameraContext* camera, PUCHAR raw, ULONG raw_size,
                                      PUCHAR output, ULONG output_size, PULONG bytes);
NTSTATUS ProcessStillFrame(CameraContext* camera, PUCHAR raw, ULONG raw_size, PUCHAR output,
                           ULONG output_size, PULONG bytes);

// The format's size and subtype become the current ones, an alternate setting is chosen and the
// sensor set up; `raw_size` receives the raw buffer size for the mode.
NTSTATUS AllocateBandwidthEx(CameraContext* camera, const KS_VIDEOINFOHEADER* format,
                             PULONG raw_size);
void StartCameraCapture(CameraContext* camera, ULONG stream);
// Frame intervals the camera runs at: 100,000 to 10,000,000 (100 ns).
LONGLONG ClampFrameInterval(LONGLONG interval);

void StillButtonPressed(CameraContext* camera);
void RestoreVideoSize(CameraContext* camera);
