// The two pins' video formats: 53 ranges, seven lists of them (one chosen per driver when a
// camera is initialised), the open-stream check and the intersection with a caller's range.
#pragma once

#include "camera/camera_context.h"

constexpr ULONG kFormatRows = 53;

enum class StreamTable : ULONG {
    Test,
    Default,
    HighSpeed,
    HighSpeedSmall,
    Large,
    FullSpeed,
    FullSpeedSmall,
    MotionJpeg // the 4:2:2 Motion-JPEG camera: compressed frames as the chip sends them
};

// The known product whose frames leave the driver as Motion-JPEG.
constexpr ULONG kMotionJpegDeviceModel = 0x3518;

const KS_DATARANGE_VIDEO& FormatRow(ULONG row);

// Chooses the driver's table from the camera's settings, bus speed and sensor.
StreamTable ChooseStreamTable(const CameraContext* camera);
StreamTable CurrentStreamTable();
// The chosen table's formats for a pin, as row numbers and as range pointers.
ULONG StreamRows(ULONG pin, const ULONG** rows);
ULONG StreamFormats(ULONG pin, const KSDATAFORMAT* const** formats);

// The first range of the pin's list that the proposed format matches, or -1. Only the
// `length` bytes the caller really gave are read.
LONG CameraCheckFormat(ULONG pin, const void* format, ULONG length);
NTSTATUS CameraDataIntersection(ULONG pin, const void* range, ULONG range_length, PVOID out,
                                ULONG out_length, PULONG returned);
