// Sends URBs to a USB bus device the way a camera driver does, for the simulated chip's tests.
#pragma once

#include "platform/kernel/host.h"
#include "platform/kernel/usb.h"

#include <vector>

struct UrbResult {
    NTSTATUS status;
    USBD_STATUS usbd;
    ULONG length;
};

class UsbClient {
public:
    explicit UsbClient(PDEVICE_OBJECT pdo) : pdo_(pdo) {}

    // Waits for the request; a request still pending after `timeout_ms` of the (virtual) clock
    // is cancelled, as the driver's one-second URB time-out does.
    NTSTATUS Send(PURB urb, int timeout_ms = 1000) {
        KEVENT done;
        IO_STATUS_BLOCK io{};
        PIRP irp = Submit(urb, &done, &io);
        if (irp) {
            LARGE_INTEGER zero{};
            if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &zero) ==
                STATUS_TIMEOUT) {
                kernel_host::AdvanceClockMs(timeout_ms);
                if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &zero) ==
                    STATUS_TIMEOUT) {
                    IoCancelIrp(irp);
                    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
                    return io.Status == STATUS_CANCELLED ? STATUS_IO_TIMEOUT : io.Status;
                }
            }
        }
        return io.Status;
    }

    UrbResult Vendor(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, ULONG length,
                     bool device_to_host) {
        URB urb{};
        UsbBuildVendorRequest(
            &urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
            device_to_host ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0, 0, request,
            value, index, data, nullptr, length, nullptr);
        NTSTATUS status = Send(&urb);
        return UrbResult{status, urb.UrbHeader.Status,
                         urb.UrbControlVendorClassRequest.TransferBufferLength};
    }

    bool WriteChip(uint16_t address, uint8_t value) {
        return NT_SUCCESS(Vendor(0xA0, value, address, nullptr, 0, false).status);
    }
    int ReadChip(uint16_t address) {
        uint8_t byte = 0;
        return NT_SUCCESS(Vendor(0xA1, 1, address, &byte, 1, true).status) ? byte : -1;
    }

    // The serial-bus steps of a sensor register write and read.
    bool WriteSensor(uint8_t reg, uint16_t value) {
        WriteChip(0xB33A, reg);
        WriteChip(0xB336, static_cast<uint8_t>(value >> 8));
        WriteChip(0xB337, static_cast<uint8_t>(value & 0xFF));
        WriteChip(0xB339, 1);
        return ReadChip(0xB33B) == 0;
    }
    int ReadSensor(uint8_t reg) {
        WriteChip(0xB33A, reg);
        WriteChip(0xB339, 2);
        if (ReadChip(0xB33B) != 0)
            return -1;
        int hi = ReadChip(0xB33C), lo = ReadChip(0xB33D);
        return ReadChip(0xB334) == 2 ? hi << 8 | lo : hi;
    }

    NTSTATUS SelectAlternate(uint8_t alternate, std::vector<uint8_t>* storage,
                             USBD_PIPE_INFORMATION* data_pipe) {
        storage->assign(GET_SELECT_INTERFACE_REQUEST_SIZE(4), 0);
        auto* urb = reinterpret_cast<PURB>(storage->data());
        urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
        urb->UrbHeader.Length = static_cast<USHORT>(storage->size());
        urb->UrbSelectInterface.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(4));
        urb->UrbSelectInterface.Interface.AlternateSetting = alternate;
        NTSTATUS status = Send(urb);
        if (NT_SUCCESS(status) && data_pipe)
            *data_pipe = urb->UrbSelectInterface.Interface.Pipes[1];
        return status;
    }

    // One isochronous transfer of `packets` packets on the pipe, started as soon as possible;
    // the clock is moved until it completes.
    struct IsoResult {
        NTSTATUS status;
        ULONG start_frame;
        std::vector<std::vector<uint8_t>> packets;
        std::vector<USBD_STATUS> statuses;
    };
    IsoResult Iso(const USBD_PIPE_INFORMATION& pipe, ULONG packets, int64_t frame_time) {
        std::vector<uint8_t> bytes(GET_ISO_URB_SIZE(packets), 0);
        std::vector<uint8_t> buffer(static_cast<size_t>(packets) * pipe.MaximumPacketSize);
        auto* urb = reinterpret_cast<PURB>(bytes.data());
        auto& iso = urb->UrbIsochronousTransfer;
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.Hdr.Length = static_cast<USHORT>(bytes.size());
        iso.PipeHandle = pipe.PipeHandle;
        iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP;
        iso.TransferBuffer = buffer.data();
        iso.TransferBufferLength = static_cast<ULONG>(buffer.size());
        iso.NumberOfPackets = packets;
        for (ULONG i = 0; i < packets; ++i)
            iso.IsoPacket[i].Offset = i * pipe.MaximumPacketSize;
        KEVENT done;
        IO_STATUS_BLOCK io{};
        Submit(urb, &done, &io);
        kernel_host::AdvanceClock(frame_time * (packets + 2));
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        IsoResult result{io.Status, iso.StartFrame, {}, {}};
        for (ULONG i = 0; i < packets; ++i) {
            const uint8_t* p = buffer.data() + iso.IsoPacket[i].Offset;
            result.packets.emplace_back(p, p + iso.IsoPacket[i].Length);
            result.statuses.push_back(iso.IsoPacket[i].Status);
        }
        return result;
    }

private:
    // Sends the URB; returns its IRP while it is pending, null once it has completed.
    PIRP Submit(PURB urb, KEVENT* done, IO_STATUS_BLOCK* io) {
        KeInitializeEvent(done, NotificationEvent, FALSE);
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo_, nullptr, 0,
                                                 nullptr, 0, TRUE, done, io);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        return IoCallDriver(pdo_, irp) == STATUS_PENDING ? irp : nullptr;
    }

    PDEVICE_OBJECT pdo_;
};
