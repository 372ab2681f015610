// Exposure, gain and anti-flicker: once a frame the controller reads the chip's luminance and
// steps the sensor's exposure time and the chip's gain towards the target of the exposure block.
// Also each sensor's mirror and flip registers, and the chip's frame mask.
#pragma once

#include "camera/camera_context.h"

void InitExposure(CameraContext* camera);
void RunExposure(CameraContext* camera);
void ProgramExposure(CameraContext* camera, UCHAR step);
void WriteGain(CameraContext* camera, UCHAR gain, ULONG holdOff);
void SetOrientation(CameraContext* camera, ULONG flip, ULONG mirror);
// Passes only as many frames of every 16 as the requested rate needs.
void FrameRateMask(CameraContext* camera);
