// Chip, bank and type-7 registers, the start-up and status words, the sensor's serial bus and
// the start handshake, each as vendor requests on the default pipe.
#include "chip/chip_io.h"

namespace {

NTSTATUS Out(PVOID camera, UCHAR request, USHORT value, USHORT index) {
    return UsbCamVendorCommand(camera, request, value, index, nullptr, nullptr, FALSE, nullptr,
                               nullptr);
}

NTSTATUS In(PVOID camera, UCHAR request, USHORT value, USHORT index, PUCHAR data, ULONG length) {
    ULONG moved = length;
    NTSTATUS status =
        UsbCamVendorCommand(camera, request, value, index, data, &moved, TRUE, nullptr, nullptr);
    if (NT_SUCCESS(status) && moved != length)
        return STATUS_DEVICE_DATA_ERROR;
    return status;
}

void Delay(LONGLONG ms) {
    LARGE_INTEGER interval;
    interval.QuadPart = -ms * 10'000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// The serial bus is ready when bit 1 of its status is set; one more look after 40 ms.
bool BusReady(PVOID camera) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        UCHAR status = 0;
        if (!NT_SUCCESS(ChipReadRegister(camera, 0xB33F, &status)))
            return false;
        if (status & 2)
            return true;
        if (attempt == 0)
            Delay(40);
    }
    return false;
}

} // namespace

NTSTATUS ChipWriteRegister(PVOID camera, USHORT address, UCHAR value) {
    return Out(camera, 0xA0, value, address);
}

NTSTATUS ChipReadRegister(PVOID camera, USHORT address, PUCHAR value) {
    UCHAR byte = 0;
    NTSTATUS status = In(camera, 0xA1, 1, address, &byte, 1);
    if (NT_SUCCESS(status))
        *value = byte;
    return status;
}

NTSTATUS ChipWriteBankRegister(PVOID camera, UCHAR bank, USHORT address, UCHAR value) {
    if (bank != 0x25 && bank != 0x26 && bank != 0xA0 && bank != 0x4A)
        return STATUS_INVALID_PARAMETER;
    return Out(camera, 0xA5, static_cast<USHORT>(bank << 8 | value), address);
}

NTSTATUS ChipReadBankRegister(PVOID camera, UCHAR bank, USHORT address, USHORT* value) {
    UCHAR request;
    if (bank == 0x25 || bank == 0x26)
        request = 0xA5;
    else if (bank == 0xA0 || bank == 0x4A)
        request = 0xA6;
    else
        return STATUS_INVALID_PARAMETER;
    UCHAR byte = 0;
    NTSTATUS status = In(camera, request, static_cast<USHORT>(bank << 8), address, &byte, 1);
    if (NT_SUCCESS(status))
        *value = byte;
    return status;
}

NTSTATUS ChipWriteType7Register(PVOID camera, USHORT address, USHORT value) {
    return Out(camera, 0xA9, value, address);
}

NTSTATUS ChipReadType7Register(PVOID camera, USHORT address, USHORT* value) {
    UCHAR bytes[2] = {};
    NTSTATUS status = In(camera, 0xAA, 1, address, bytes, 2);
    if (NT_SUCCESS(status))
        *value = static_cast<USHORT>(bytes[0] | bytes[1] << 8);
    return status;
}

NTSTATUS ChipReplayStartupWords(PVOID camera) {
    UCHAR a[3] = {};
    NTSTATUS status = In(camera, 0x8A, 1, 0, a, 3);
    if (NT_SUCCESS(status))
        status = Out(camera, 0x87, 0x0700, static_cast<USHORT>(a[1] << 8 | a[2]));
    UCHAR b[3] = {};
    NTSTATUS second = In(camera, 0x8B, 1, 0, b, 3);
    if (NT_SUCCESS(second))
        second = Out(camera, 0x88, static_cast<USHORT>(((b[0] & 0xF0) | 4) << 8),
                     static_cast<USHORT>((b[1] << 8 | b[2]) & 0xF9EF));
    return NT_SUCCESS(status) ? second : status;
}

BOOLEAN ChipIsHighSpeed(PVOID camera) {
    UCHAR reply = 0;
    return !NT_SUCCESS(In(camera, 0xAC, 0, 0, &reply, 1)) || reply == 0;
}

NTSTATUS ChipSendLegacyNotice(PVOID camera) {
    return Out(camera, 0xAD, 1, 0);
}

NTSTATUS ChipReadStatusWord(PVOID camera, UCHAR status[3]) {
    UCHAR word[3] = {};
    NTSTATUS result = In(camera, 0x8C, 1, 0, word, 3);
    if (NT_SUCCESS(result)) {
        status[0] = word[0];
        status[1] = word[1];
        status[2] = word[2];
    }
    return result;
}

NTSTATUS ChipWriteStatusWord(PVOID camera, UCHAR s0, UCHAR s1, UCHAR s2, BOOLEAN lamp) {
    USHORT value = static_cast<USHORT>(s0 << 8);
    value = lamp ? static_cast<USHORT>(value | 0x0800) : static_cast<USHORT>(value & ~0x0800);
    return Out(camera, 0x89, value, static_cast<USHORT>(s1 << 8 | s2));
}

BOOLEAN ChipStartHandshake(PVOID camera) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        ChipWriteRegister(camera, 0xB003, 25);
        Delay(100);
        ChipWriteRegister(camera, 0xB349, 17);
        UCHAR answer = 0;
        if (NT_SUCCESS(ChipReadRegister(camera, 0xB349, &answer)) && answer == 17) {
            ChipWriteRegister(camera, 0xB349, 0);
            return TRUE;
        }
    }
    return FALSE;
}

BOOLEAN SensorWriteRegister(PVOID camera, UCHAR reg, USHORT value) {
    if (!BusReady(camera))
        return FALSE;
    UCHAR width = 0;
    if (!NT_SUCCESS(ChipWriteRegister(camera, 0xB33A, reg)) ||
        !NT_SUCCESS(ChipReadRegister(camera, 0xB334, &width)))
        return FALSE;
    if (width == 2 &&
        !NT_SUCCESS(ChipWriteRegister(camera, 0xB336, static_cast<UCHAR>(value >> 8))))
        return FALSE;
    UCHAR busy = 1;
    return NT_SUCCESS(ChipWriteRegister(camera, 0xB337, static_cast<UCHAR>(value & 0xFF))) &&
           NT_SUCCESS(ChipWriteRegister(camera, 0xB339, 1)) &&
           NT_SUCCESS(ChipReadRegister(camera, 0xB33B, &busy)) && busy == 0;
}

BOOLEAN SensorWriteRegister24(PVOID camera, UCHAR reg, ULONG value) {
    if (!BusReady(camera))
        return FALSE;
    return NT_SUCCESS(ChipWriteRegister(camera, 0xB33A, reg)) &&
           NT_SUCCESS(ChipWriteRegister(camera, 0xB336, static_cast<UCHAR>(value >> 16))) &&
           NT_SUCCESS(ChipWriteRegister(camera, 0xB337, static_cast<UCHAR>(value >> 8))) &&
           NT_SUCCESS(ChipWriteRegister(camera, 0xB338, static_cast<UCHAR>(value))) &&
           NT_SUCCESS(ChipWriteRegister(camera, 0xB339, 1));
}

BOOLEAN SensorReadRegister(PVOID camera, UCHAR reg, USHORT* value) {
    if (!BusReady(camera))
        return FALSE;
    if (!NT_SUCCESS(ChipWriteRegister(camera, 0xB33A, reg)) ||
        !NT_SUCCESS(ChipWriteRegister(camera, 0xB339, 2)))
        return FALSE;
    UCHAR busy = 1;
    if (!NT_SUCCESS(ChipReadRegister(camera, 0xB33B, &busy)))
        return FALSE;
    if (busy) {
        Delay(40);
        if (!NT_SUCCESS(ChipReadRegister(camera, 0xB33B, &busy)) || busy)
            return FALSE;
    }
    UCHAR unused = 0, low = 0, high = 0, width = 0;
    if (!NT_SUCCESS(ChipReadRegister(camera, 0xB33E, &unused)) ||
        !NT_SUCCESS(ChipReadRegister(camera, 0xB33D, &low)) ||
        !NT_SUCCESS(ChipReadRegister(camera, 0xB33C, &high)) ||
        !NT_SUCCESS(ChipReadRegister(camera, 0xB334, &width)))
        return FALSE;
    *value = width == 2 ? static_cast<USHORT>(high << 8 | low) : high;
    return TRUE;
}
