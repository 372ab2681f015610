// The camera's control commands: get, set and restore each picture and camera setting, with the
// chip and sensor writes each one needs.
#pragma once

#include "camera/camera_context.h"

#include "platform/kernel/ks.h"

NTSTATUS RunControlCommand(CameraContext* camera, KMControlCommand* command);
// Sets every stored setting again, in the order the chip needs them.
void ApplyAllSettings(CameraContext* camera);

// Recomputes GammaT (and with `lut` GammaLut) or MatrixT from the settings; false, with the
// tables left as they were, when the floating-point state cannot be saved.
bool RecomputeGammaTable(CameraContext* camera, bool lut);
bool RecomputeColorMatrix(CameraContext* camera);
// The tone curve GammaT into the chip's three channel blocks.
void WriteGammaTables(CameraContext* camera);
