// Which of the 24 sensors the chip carries, and its set-up for each frame size from the register
// scripts the installation stores under the driver key.
#pragma once

#include "camera/camera_context.h"

constexpr USHORT kSensorCount = 24;
constexpr USHORT kSensorPO1200 = 14;
constexpr USHORT kSensorMI1310SOC = 11;
constexpr USHORT kSensorMI2010SOC = 22;
constexpr USHORT kTestModeSensor = 8;

// The sensor's registry key name ("OV9640"), or null outside the table.
const char* SensorName(USHORT index);
// "ChipConfig\SupportSensor\<name>" for the camera's sensor, plus `tail` ("\InitVGA"); false
// when the sensor is unknown or the path does not fit.
bool SensorKeyPath(const CameraContext* camera, const char* tail, char* path, ULONG capacity);

NTSTATUS ProbeSensor(CameraContext* camera);
NTSTATUS ConfigureSensorForMode(CameraContext* camera);
// Runs `count` four-byte entries; the status of the last write.
NTSTATUS RunRegisterScript(CameraContext* camera, ULONG count, const UCHAR* entries);
BOOLEAN NeedsModeChange(const CameraContext* camera, ULONG from, ULONG to);
void SetChipOutputSize(CameraContext* camera, ULONG width);
void SensorEnable(CameraContext* camera, BOOLEAN on);
void SensorStandby(CameraContext* camera);
void ChipWriteRegisterBlock(CameraContext* camera, USHORT first, const UCHAR* bytes, ULONG count);
