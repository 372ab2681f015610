// The camera's device property sets: the video proc-amp, the video-control items and the
// camera's own custom set, through which tools reach the chip's registers, pass vendor requests
// and run the camera control commands.
#pragma once

#include "camera/camera_context.h"

#include "platform/kernel/stream.h"

// {69B83260-5AC2-11D8-ADAF-00065B37CF9A}
inline constexpr GUID PROPSETID_KM_CUSTOM = {
    0x69B83260, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}};

// Items of the custom set.
enum KMCustomItem : ULONG {
    kCustomVendorBlock = 1,
    kCustomRegister = 2,
    kCustomClear = 3,
    kCustomPassThrough = 4,
    kCustomControlCommand = 7,
    kCustomEvent = 8,
};

// Register types of the custom register item; 3 holds the pseudo-registers.
constexpr ULONG kRegisterTypePseudo = 3;
constexpr ULONG kPseudoTestmode = 61441;
constexpr ULONG kPseudoSaveSettings = 61442;

// The three sets in the order the stream class publishes them.
ULONG CameraPropertySets(const KSPROPERTY_SET** sets);

// Carries out one device property request; `returned` gets the bytes of the answer.
NTSTATUS CameraPropertyRequest(CameraContext* camera, bool set,
                               const STREAM_PROPERTY_DESCRIPTOR* request, ULONG* returned);
// The stream class's entry for SRB_GET_DEVICE_PROPERTY and SRB_SET_DEVICE_PROPERTY: the status
// and the byte count go into the request, which is then completed.
void CameraPropertyDispatch(CameraContext* camera, PHW_STREAM_REQUEST_BLOCK srb);
