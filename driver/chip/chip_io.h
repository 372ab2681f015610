// Everything the driver tells the camera's chip, and through it the image sensor: chip and bank
// registers, the 16-bit registers of type 7, the start-up and status words, the sensor's serial
// bus, the start handshake, the status and lamp polling threads, the test picture and frame
// dumps. `camera` is the camera context the framework hands out.
#pragma once

#include "framework/usbcam.h"

// --- chip registers (statuses of the vendor request) -------------------------------------------
NTSTATUS ChipWriteRegister(PVOID camera, USHORT address, UCHAR value);
// The byte is stored only on success.
NTSTATUS ChipReadRegister(PVOID camera, USHORT address, PUCHAR value);
// Banks 0x25, 0x26, 0xA0 and 0x4A; the read stores the byte in a 16-bit result.
NTSTATUS ChipWriteBankRegister(PVOID camera, UCHAR bank, USHORT address, UCHAR value);
NTSTATUS ChipReadBankRegister(PVOID camera, UCHAR bank, USHORT address, USHORT* value);
// Registers of type 7: 16-bit values, answered low byte first.
NTSTATUS ChipWriteType7Register(PVOID camera, USHORT address, USHORT value);
NTSTATUS ChipReadType7Register(PVOID camera, USHORT address, USHORT* value);

// The two start-up words, read and written back in the order the chip expects (A, then B).
NTSTATUS ChipReplayStartupWords(PVOID camera);
// True for a high-speed camera: the reply 0, or no reply.
BOOLEAN ChipIsHighSpeed(PVOID camera);
NTSTATUS ChipSendLegacyNotice(PVOID camera);

// Status word s0 s1 s2: s0 bit 0 option button (0 = pressed), bit 1 flip switch (0 = flipped),
// bit 3 lamp.
NTSTATUS ChipReadStatusWord(PVOID camera, UCHAR status[3]);
NTSTATUS ChipWriteStatusWord(PVOID camera, UCHAR s0, UCHAR s1, UCHAR s2, BOOLEAN lamp);

// Up to 20 tries of the chip's start handshake; true when the chip answered.
BOOLEAN ChipStartHandshake(PVOID camera);

// --- the sensor's serial bus (every failure is false) --------------------------------------------
BOOLEAN SensorWriteRegister(PVOID camera, UCHAR reg, USHORT value);
BOOLEAN SensorWriteRegister24(PVOID camera, UCHAR reg, ULONG value);
BOOLEAN SensorReadRegister(PVOID camera, UCHAR reg, USHORT* value);

// --- status polling ------------------------------------------------------------------------------

// What the two polling threads read and write; part of the camera's state.
struct ChipPolling {
    // Settings
    ULONG FlipVersion;
    ULONG EnableOption;
    ULONG LEDVersion;
    ULONG Led; // 0 on, 1 blinking, 2 off
    // Read by the frame path and the control commands
    volatile LONG FlipSwitchState;
    volatile LONG Freeze;
    // Shared by both threads: set to make them poll at once.
    KEVENT WakeEvent;
    struct PollThread* StatusThread;
    struct PollThread* LampThread;
};

// The settings above are read by the polling threads while the camera's lock holders change
// them: both sides go through these.
inline ULONG PollingSetting(const ULONG* field) {
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}
inline void SetPollingSetting(ULONG* field, ULONG value) {
    __atomic_store_n(field, value, __ATOMIC_RELAXED);
}

void InitializeChipPolling(ChipPolling* polling);
// Each starts only when its setting asks for it; STATUS_SUCCESS when not wanted.
NTSTATUS StartStatusPollThread(PVOID camera, ChipPolling* polling);
NTSTATUS StartLedThread(PVOID camera, ChipPolling* polling);
// Stops the thread and waits for it, bounded; false when it did not end in time (its own
// record is then freed by the thread when it ends).
BOOLEAN StopStatusPollThread(ChipPolling* polling);
BOOLEAN StopLedThread(ChipPolling* polling);

// --- test picture and frame dumps ------------------------------------------------------------

constexpr ULONG kTestPictureWidth = 640;
constexpr ULONG kTestPictureHeight = 480;
constexpr ULONG kTestPictureBytes = 640 * 480 * 3;

// Reads \SystemRoot\System32\VGA.raw (a 54-byte header, then 640 x 480 BGR rows bottom-up) into
// `raw` (kTestPictureBytes) and converts it into the YUY2 frame `work` (640 x 480 x 2). Without
// a whole file the buffers keep what they held and are converted all the same (a blank picture
// from blank buffers); the result says whether the file was read.
BOOLEAN LoadTestPicture(PUCHAR raw, PUCHAR work);

struct FrameDumpTarget {
    BOOLEAN Requested;    // asked for through the camera's property
    ULONG CompressedMode; // 4 JPEG, 5 sequence
};

constexpr ULONG kDumpHeaderBytes = 24;
constexpr ULONG kDumpMagic = 0x4D494D4B; // "KMIM"

// Fills a dump record: tag words (magic, tag), two zeros, width, height, then the RGB24 pixels.
void BuildDumpRecord(PUCHAR record, ULONG width, ULONG height, ULONG tag, const UCHAR* rgb);
// Writes the buffer to \SystemRoot\Temp\kmimg.raw when requested, else to a file named by the
// tag in hexadecimal; the write status.
NTSTATUS DumpFrameToFile(const FrameDumpTarget* target, const void* buffer, ULONG length,
                         ULONG tag);
