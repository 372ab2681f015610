#include "camera/frame_path.h"

#include "camera/device_settings.h"
#include "camera/driver_log.h"
#include "camera/exposure.h"
#include "camera/sensor_setup.h"
#include "image/image_library.h"
#include "jpeg/jpeg_decoder.h"

#include <cstring>

namespace {

constexpr LONGLONG kRateWindow = 10'000'000; // 1 s
constexpr ULONG kTestPicturePacketPeriod = 500;
constexpr ULONG kMinimumJpegFrame = 1024;

struct Size {
    ULONG w, h;
};

bool Begins(const UCHAR* data, ULONG length, std::initializer_list<UCHAR> bytes) {
    if (length < bytes.size())
        return false;
    ULONG i = 0;
    for (UCHAR b : bytes)
        if (data[i++] != b)
            return false;
    return true;
}

// The frame the sensor sends in JPEG mode for a requested width.
Size JpegSensorSize(const PacketView* c, ULONG w) {
    if (c->SensorClass == 4)
        return {800, 600};
    if (w == 176)
        return {160, 120};
    if (w == 352)
        return {320, 240};
    if (c->SensorClass == 0)
        return w >= 640 ? Size{640, 480} : Size{w, c->FrameHeight};
    if (w == 800 || w == 1024)
        return {640, 480};
    if (w >= 1280)
        return {1280, 1024};
    return {w, c->FrameHeight};
}

// The frame the sensor sends uncompressed for a requested width.
Size RawSensorSize(const PacketView* c, ULONG w) {
    if (c->SensorClass == 4)
        return w > 1280 ? Size{1600, 1200} : Size{800, 600};
    if (w == 176)
        return {160, 120};
    if (w == 352)
        return {320, 240};
    if (w == 800 || w == 1024)
        return {640, 480};
    if (w >= 1280)
        return c->SensorClass == 0 ? Size{640, 480} : Size{1280, 960};
    return {w, c->FrameHeight};
}

ULONG StillRule(const PacketView* c, FramePathState& p) {
    if (c->StillPending) {
        if (p.StillFlag)
            return USBCAM_PACKET_STILL;
        p.StillFlag = TRUE;
        return USBCAM_PACKET_DROP | USBCAM_PACKET_STILL;
    }
    if (p.StillFlag) {
        p.StillFlag = FALSE;
        return USBCAM_PACKET_DROP;
    }
    if (c->FrameWidth != c->VideoWidth || c->FrameHeight != c->VideoHeight)
        return USBCAM_PACKET_DROP; // the sensor is not back from a still yet
    return 0;
}

void StartFrame(FramePathState& p, ULONG length) {
    p.Packets = 1;
    ++p.Frames;
    ++p.WindowFrames;
    p.LastFrameBytes = p.FrameBytes;
    p.FrameBytes = length;
}

NTSTATUS Drop(PULONG bytes) {
    *bytes = 0;
    return STATUS_CANCELLED;
}

// A frame went out: the settings thread's focus script may follow.
NTSTATUS Delivered(CameraContext* c, PULONG bytes, ULONG n) {
    *bytes = n;
    InterlockedExchange(&c->FrameDelivered, 1);
    return STATUS_SUCCESS;
}

ULONG OutputBytes(ULONG subtype, ULONG w, ULONG h) {
    switch (subtype) {
    case kSubtypeI420:
        return w * h * 3 / 2;
    case kSubtypeRGB24:
        return w * h * 3;
    case kSubtypeYUY2:
        return w * h * 2;
    default:
        return 0;
    }
}

// YUY2 scaled as 4-byte pixel pairs.
bool ScaleYuy2(const UCHAR* source, Size from, PUCHAR destination, Size to) {
    const auto sw = static_cast<int32_t>(from.w / 2), dw = static_cast<int32_t>(to.w / 2);
    const auto sh = static_cast<int32_t>(from.h), dh = static_cast<int32_t>(to.h);
    return ippiResize_8u_C4R(source, {sw, sh}, 4 * sw, {0, 0, sw, sh}, destination, 4 * dw,
                             {dw, dh}, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh,
                             IPPI_INTER_LINEAR) == ippStsNoErr;
}

void Yuy2ToI420(const UCHAR* source, PUCHAR out, ULONG w, ULONG h) {
    PUCHAR y = out, u = out + w * h, v = u + (w / 2) * (h / 2);
    for (ULONG row = 0; row < h; row += 2) {
        const UCHAR* a = source + row * w * 2;
        const UCHAR* b = row + 1 < h ? a + w * 2 : a;
        for (ULONG x = 0; x < w; x += 2) {
            y[row * w + x] = a[x * 2];
            y[row * w + x + 1] = a[x * 2 + 2];
            if (row + 1 < h) {
                y[(row + 1) * w + x] = b[x * 2];
                y[(row + 1) * w + x + 1] = b[x * 2 + 2];
            }
            u[(row / 2) * (w / 2) + x / 2] = static_cast<UCHAR>((a[x * 2 + 1] + b[x * 2 + 1]) >> 1);
            v[(row / 2) * (w / 2) + x / 2] = static_cast<UCHAR>((a[x * 2 + 3] + b[x * 2 + 3]) >> 1);
        }
    }
}

// YUY2 into the requested layout; false for a layout this path does not make.
bool ConvertYuy2(const UCHAR* yuy2, ULONG w, ULONG h, ULONG subtype, PUCHAR out, bool weave) {
    switch (subtype) {
    case kSubtypeI420:
        Yuy2ToI420(yuy2, out, w, h);
        return true;
    case kSubtypeRGB24:
        Yuy2ToRgb24BottomUp(out, yuy2, w, h);
        return true;
    case kSubtypeYUY2:
        if (!weave) {
            std::memcpy(out, yuy2, w * h * 2);
        } else {
            // Interlaced: odd rows from the first field, even rows from the second.
            for (ULONG row = 0; row < h; ++row) {
                const ULONG field = row % 2 == 1 ? row / 2 : h / 2 + row / 2;
                std::memcpy(out + row * w * 2, yuy2 + field * w * 2, w * 2);
            }
        }
        return true;
    default:
        return false;
    }
}

// Where the sensor's smaller frame is scaled up to the requested size.
bool ScaledFrom(const CameraContext* c, ULONG w, ULONG h, Size* from) {
    struct Row {
        Size from, to;
        bool class0_only;
    };
    static const Row kRows[] = {
        {{160, 120}, {176, 144}, false}, {{320, 240}, {352, 288}, false},
        {{640, 480}, {800, 600}, false}, {{640, 480}, {1024, 768}, false},
        {{640, 480}, {1280, 960}, true}, {{1280, 1024}, {1600, 1200}, false},
    };
    if (c->SensorClass == 4 && w == 1280) {
        *from = {800, 600};
        return h == 960;
    }
    for (const Row& r : kRows) {
        if (r.to.w == w && r.to.h == h && (!r.class0_only || c->SensorClass == 0)) {
            *from = r.from;
            return true;
        }
    }
    return false;
}

// The size of an uncompressed frame from the sensor: the asked one, unless the frame is short of
// it and the sensor sends a smaller size for it, which is then scaled up (a two-megapixel sensor
// sends 1600 x 1200 itself). True when the frame is to be scaled.
bool SensorFrameSize(const CameraContext* c, ULONG w, ULONG h, ULONG raw_size, Size* from) {
    *from = {w, h};
    return raw_size < c->FrameHeaderLength + 2 * w * h && ScaledFrom(c, w, h, from);
}

void AdaptCompression(CameraContext* c) {
    FramePathState& p = c->Path;
    UCHAR level = 0;
    if (!NT_SUCCESS(ChipReadRegister(c, 0xB613, &level)))
        return;
    if (p.Overflow) {
        p.Overflow = FALSE;
        p.OverflowSkip = 2;
        if (c->CompressedMode == 4)
            ChipWriteRegister(c, 0xB613, static_cast<UCHAR>(level + 8));
        return;
    }
    if (++p.AdaptCounter % 10 != 0)
        return;
    const int lowered = level - 8;
    const ULONG w = c->FrameWidth;
    bool allowed;
    if (c->LargeFrameSupport)
        allowed = lowered >= (w >= 1280 ? 101 : w < 640 ? 41 : 61);
    else
        allowed = lowered > (w < 640 ? 60 : 80);
    if (allowed)
        ChipWriteRegister(c, 0xB613, static_cast<UCHAR>(lowered));
}

void FollowFlipSwitch(CameraContext* c) {
    // Set by the status thread.
    const LONG state = InterlockedCompareExchange(&c->Polling.FlipSwitchState, 0, 0);
    if (state == c->Path.LastFlipState)
        return;
    c->Path.LastFlipState = state;
    ULONG flip = c->Settings.Vertical, mirror = c->Settings.Mirror;
    if (state == 1) {
        flip = !flip;
        mirror = !mirror;
    }
    SetOrientation(c, flip, mirror);
}

// The decoder's steps for one frame into `out` in `subtype`; false drops the frame.
bool DecodeJpeg(CameraContext* c, const UCHAR* raw, ULONG raw_size, PUCHAR out, ULONG out_size,
                ULONG subtype) {
    JpegDecoderContext* d = c->Path.Decoder;
    if (!d)
        return false;
    KFLOATING_SAVE save;
    if (!NT_SUCCESS(KeSaveFloatingPointState(&save)))
        return false;
    d->input = raw;
    d->input_length = raw_size;
    bool ok = JpegParseMarkers(d) && JpegDecodeFrame(d) &&
              ScaleDecodedFrame(d, c->FrameWidth, c->FrameHeight);
    if (ok) {
        d->output = out;
        d->output_length = out_size;
        ok = JpegWriteOutput(d, subtype) != 0;
    }
    KeRestoreFloatingPointState(&save);
    return ok;
}

void DumpRgb(CameraContext* c, const UCHAR* rgb) {
    const ULONG w = c->FrameWidth, h = c->FrameHeight;
    const ULONG length = w * h * 3 + kDumpHeaderBytes;
    auto* record = static_cast<PUCHAR>(ExAllocatePoolWithTag(PagedPool, length, kUsbCamPoolTag));
    if (!record)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&c->PacketLock, &irql);
    const ULONG frame = c->Path.Frames;
    KeReleaseSpinLock(&c->PacketLock, irql);
    BuildDumpRecord(record, w, h, frame, rgb);
    FrameDumpTarget target{TRUE, c->CompressedMode};
    DumpFrameToFile(&target, record, length, frame);
    ExFreePool(record);
}

// The common steps after the frame counters: overflow, skips, adaptation, exposure, flip.
bool PrepareFrame(CameraContext* c) {
    FramePathState& p = c->Path;
    if (p.OverflowArmed) {
        UCHAR overflow = 0;
        if (NT_SUCCESS(ChipReadRegister(c, 0xBFD4, &overflow)) && overflow == 1)
            p.Overflow = TRUE;
    } else {
        p.OverflowArmed = TRUE;
    }
    if (InterlockedCompareExchange(&c->Polling.Freeze, 0, 0)) // set by the status thread
        return false;
    if (p.StartupSkip) {
        --p.StartupSkip;
        return false;
    }
    if (p.StillSkip) {
        --p.StillSkip;
        return false;
    }
    if (!c->Settings.Testmode) {
        AdaptCompression(c);
        if (p.OverflowSkip) {
            --p.OverflowSkip;
            return false;
        }
        RunExposure(c);
    }
    FollowFlipSwitch(c);
    if (p.ProcessedFrames == 0)
        FrameRateMask(c);
    ++p.ProcessedFrames;
    return true;
}

NTSTATUS TestPictureFrame(CameraContext* c, PUCHAR output, ULONG output_size, PULONG bytes) {
    const ULONG w = c->FrameWidth, h = c->FrameHeight;
    if (!c->TestPictureWork || OutputBytes(c->FormatSubtype, w, h) == 0 ||
        output_size < OutputBytes(c->FormatSubtype, w, h) || w * h * 2 > c->Path.BufferBytes)
        return Drop(bytes);
    const UCHAR* yuy2 = c->TestPictureWork;
    if (w != 640 || h != 480) {
        if (!ScaleYuy2(c->TestPictureWork, {640, 480}, c->Path.Work, {w, h}))
            return Drop(bytes);
        yuy2 = c->Path.Work;
    }
    ConvertYuy2(yuy2, w, h, c->FormatSubtype, output, false);
    return Delivered(c, bytes, output_size);
}

} // namespace

NTSTATUS InitializeCamera(CameraContext* camera) {
    FramePathState& p = camera->Path;
    p.Decoder = static_cast<JpegDecoderContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(JpegDecoderContext), kUsbCamPoolTag));
    if (!p.Decoder)
        return STATUS_UNSUCCESSFUL;
    if (!JpegDecoderInit(p.Decoder)) {
        ReleaseCamera(camera);
        return STATUS_UNSUCCESSFUL;
    }
    // Sized for the largest frame a stream can ask for, not only for 640 x 480.
    p.BufferBytes = kFrameBufferBytes;
    p.Raw = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, p.BufferBytes, kUsbCamPoolTag));
    p.Work =
        static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, p.BufferBytes, kUsbCamPoolTag));
    if (!camera->TestPictureRaw)
        camera->TestPictureRaw = static_cast<PUCHAR>(
            ExAllocatePoolWithTag(NonPagedPool, kTestPictureBytes, kUsbCamPoolTag));
    if (!camera->TestPictureWork)
        camera->TestPictureWork =
            static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, 640 * 480 * 2, kUsbCamPoolTag));
    if (!p.Raw || !p.Work || !camera->TestPictureRaw || !camera->TestPictureWork) {
        ReleaseCamera(camera);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    camera->LargeFrameSupport = ChipIsHighSpeed(camera) ? 1 : 0;
    NTSTATUS status = LoadSettings(camera, "Settings");
    ProbeSensor(camera);
    SensorEnable(camera, FALSE);
    SensorStandby(camera);
    return status;
}

void ReleaseCamera(CameraContext* camera) {
    StopSettingsThread(camera);
    StopLedThread(&camera->Polling);
    StopStatusPollThread(&camera->Polling);
    FramePathState& p = camera->Path;
    if (p.Decoder) {
        JpegDecoderFree(p.Decoder);
        ExFreePool(p.Decoder);
        p.Decoder = nullptr;
    }
    for (PUCHAR* block : {&p.Raw, &p.Work, &camera->TestPictureRaw, &camera->TestPictureWork}) {
        if (*block)
            ExFreePool(*block);
        *block = nullptr;
    }
}

namespace {

ULONG ProcessPacketLocked(CameraContext* camera, PUSBD_ISO_PACKET_DESCRIPTOR packet,
                          const UCHAR* data, PULONG offset, BOOLEAN* complete, PULONG flag) {
    // The mode as the last holder of the camera lock left it; the counters are this path's own.
    const PacketView* c = &camera->Packet;
    FramePathState& p = camera->Path;
    *offset = 0;
    const LONGLONG now = static_cast<LONGLONG>(KeQueryInterruptTime());
    if (now - p.WindowStart > kRateWindow) {
        camera->DeliveredRate = p.WindowFrames;
        p.WindowFrames = 0;
        p.WindowStart = now;
    }
    if (c->BandwidthTooLow) {
        if (++p.TestPicturePackets % kTestPicturePacketPeriod == 0) {
            *complete = TRUE;
            *flag |= StillRule(c, p);
        }
        return 0;
    }
    const ULONG length = packet->Length;
    if (!USBD_SUCCESS(packet->Status) || length == 0) {
        ++p.ErrorPackets;
        return 0;
    }
    const ULONG mode = c->CompressedMode;
    if (mode == 1 || mode == 2 || mode == 3)
        return length;
    if (mode == 5) {
        if (Begins(data, length, {0x00, 0x00, 0x01, 0xB3})) {
            *complete = TRUE;
            StartFrame(p, length);
        } else {
            p.FrameBytes += length;
            ++p.Packets;
        }
        return length;
    }
    if (!Begins(data, length, {0xFF, 0xD8})) {
        ++p.Packets;
        if (mode == 4 && p.EndSeen) {
            // After the end marker only the packet count may come.
            if (length < 2 || static_cast<ULONG>(data[0] | data[1] << 8) != p.Packets)
                ++p.StrayPackets;
            return 0;
        }
        p.FrameBytes += length;
        if (mode == 4 && length >= 2 && data[length - 2] == 0xFF && data[length - 1] == 0xD9)
            p.EndSeen = TRUE;
        return length;
    }

    *complete = TRUE;
    const bool had_frame = p.FrameSeen;
    p.FrameSeen = TRUE;
    StartFrame(p, length);
    if (mode == 4) {
        if (had_frame && !p.EndSeen)
            *flag |= USBCAM_PACKET_DROP;
        p.EndSeen = length >= 4 && data[length - 2] == 0xFF && data[length - 1] == 0xD9;
        const Size s = JpegSensorSize(c, c->FrameWidth);
        if (s.w * s.h < p.LastFrameBytes)
            *flag |= USBCAM_PACKET_DROP;
    } else if (mode == 0) {
        const Size s = RawSensorSize(c, c->FrameWidth);
        if (had_frame && c->FrameHeaderLength + 2 * s.w * s.h != p.LastFrameBytes && !c->Testmode)
            *flag |= USBCAM_PACKET_DROP;
    }
    *flag |= StillRule(c, p);
    return length;
}

} // namespace

ULONG CameraProcessUsbPacket(CameraContext* c, PUSBD_ISO_PACKET_DESCRIPTOR packet,
                             const UCHAR* data, PULONG offset, BOOLEAN* complete, PULONG flag) {
    KIRQL irql;
    KeAcquireSpinLock(&c->PacketLock, &irql);
    const ULONG valid = ProcessPacketLocked(c, packet, data, offset, complete, flag);
    KeReleaseSpinLock(&c->PacketLock, irql);
    return valid;
}

NTSTATUS CameraProcessRawVideoFrameEx(CameraContext* c, PUCHAR raw, ULONG raw_size, PUCHAR output,
                                      ULONG output_size, PULONG bytes) {
    FramePathState& p = c->Path;
    if (c->StillPending)
        return Drop(bytes);
    if (c->BandwidthTooLow)
        return TestPictureFrame(c, output, output_size, bytes);
    if (++p.FramesSinceStart > 2000)
        p.FramesSinceStart = 100;
    if (p.FramesSinceStart <= 3)
        return Drop(bytes);
    if (c->CompressedMode == 5) {
        const ULONG n = raw_size < output_size ? raw_size : output_size;
        std::memcpy(output, raw, n);
        return Delivered(c, bytes, n);
    }
    if (!PrepareFrame(c))
        return Drop(bytes);

    const ULONG w = c->FrameWidth, h = c->FrameHeight, subtype = c->FormatSubtype;
    if (c->CompressedMode == 4) {
        if (raw_size < kMinimumJpegFrame)
            return Drop(bytes);
        if (InterlockedCompareExchange(&c->DumpNextFrame, 0, 0)) {
            // The dump takes this frame: decoded to RGB24 for the record, then dropped.
            InterlockedExchange(&c->DumpNextFrame, 0);
            if (w * h * 3 <= p.BufferBytes &&
                DecodeJpeg(c, raw, raw_size, p.Work, p.BufferBytes, kSubtypeRGB24))
                DumpRgb(c, p.Work);
            return Drop(bytes);
        }
        if (subtype == kSubtypeMJPG) {
            if (raw_size > output_size)
                return Drop(bytes);
            std::memcpy(output, raw, raw_size);
            return Delivered(c, bytes, raw_size);
        }
        if (subtype != kSubtypeI420 && subtype != kSubtypeYUY2 && subtype != kSubtypeRGB24)
            return Drop(bytes);
        if (!DecodeJpeg(c, raw, raw_size, output, output_size, subtype))
            return Drop(bytes);
        return Delivered(c, bytes, OutputBytes(subtype, w, h));
    }

    // Uncompressed YUY2 from the sensor, perhaps smaller than asked; the frame length set up
    // for the stream is that of the asked size.
    const ULONG header = c->FrameHeaderLength;
    Size from;
    const bool scaled = SensorFrameSize(c, w, h, raw_size, &from);
    const ULONG needed = OutputBytes(subtype, w, h);
    if ((!c->Settings.Testmode && p.RawFrameSize != header + 2 * w * h + 2048) || needed == 0 ||
        output_size != needed || raw_size < header + 2 * from.w * from.h ||
        2 * w * h > p.BufferBytes)
        return Drop(bytes);
    const UCHAR* yuy2 = raw + header;
    if (scaled) {
        if (!ScaleYuy2(yuy2, from, p.Work, {w, h}))
            return Drop(bytes);
        yuy2 = p.Work;
    }
    if (!ConvertYuy2(yuy2, w, h, subtype, output, c->CompressedMode == 2))
        return Drop(bytes);
    if (InterlockedCompareExchange(&c->DumpNextFrame, 0, 0)) {
        InterlockedExchange(&c->DumpNextFrame, 0);
        if (subtype == kSubtypeRGB24) {
            DumpRgb(c, output);
        } else if (w * h * 3 <= p.BufferBytes) {
            Yuy2ToRgb24BottomUp(p.Raw, yuy2, w, h);
            DumpRgb(c, p.Raw);
        }
    }
    return Delivered(c, bytes, output_size);
}

NTSTATUS ProcessStillFrame(CameraContext* c, PUCHAR raw, ULONG raw_size, PUCHAR output,
                           ULONG output_size, PULONG bytes) {
    FramePathState& p = c->Path;
    const ULONG w = c->FrameWidth, h = c->FrameHeight;
    if (c->StillPending && output_size == w * h * 3) {
        if (p.StillSkip) {
            --p.StillSkip;
            return Drop(bytes);
        }
        const ULONG video_subtype = c->FormatSubtype;
        c->FormatSubtype = kSubtypeRGB24;
        NTSTATUS status = STATUS_SUCCESS;
        if (c->BandwidthTooLow) {
            status = TestPictureFrame(c, output, output_size, bytes);
        } else {
            FollowFlipSwitch(c);
            if (!c->Settings.Testmode) {
                RunExposure(c);
                AdaptCompression(c);
            }
            bool ok;
            if (c->CompressedMode == 4) {
                ok = raw_size >= kMinimumJpegFrame &&
                     DecodeJpeg(c, raw, raw_size, output, output_size, kSubtypeRGB24);
            } else {
                Size from;
                const bool scaled = SensorFrameSize(c, w, h, raw_size, &from);
                const UCHAR* yuy2 = raw + c->FrameHeaderLength;
                ok = raw_size >= c->FrameHeaderLength + 2 * from.w * from.h &&
                     2 * w * h <= p.BufferBytes;
                if (ok && scaled) {
                    ok = ScaleYuy2(yuy2, from, p.Work, {w, h});
                    yuy2 = p.Work;
                }
                if (ok)
                    Yuy2ToRgb24BottomUp(output, yuy2, w, h);
            }
            status = ok ? STATUS_SUCCESS : STATUS_CANCELLED;
            *bytes = ok ? output_size : 0;
        }
        c->FormatSubtype = video_subtype;
        if (NT_SUCCESS(status)) {
            p.FailedStills = 0;
            RestoreVideoSize(c);
        }
        return status;
    }
    if (++p.FailedStills >= 17) {
        p.FailedStills = 0;
        p.StillSkip += 2;
        RestoreVideoSize(c);
    }
    return Drop(bytes);
}

NTSTATUS AllocateBandwidthEx(CameraContext* c, const KS_VIDEOINFOHEADER* format, PULONG raw_size) {
    const KS_BITMAPINFOHEADER& bmi = format->bmiHeader;
    const ULONG w = static_cast<ULONG>(bmi.biWidth);
    const ULONG h = static_cast<ULONG>(bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight);
    c->FrameWidth = c->Path.VideoWidth = w;
    c->FrameHeight = c->Path.VideoHeight = h;
    c->FrameInterval = ClampFrameInterval(format->AvgTimePerFrame);
    const ULONG compression = bmi.biCompression;
    if (compression == kSubtypeI420 || compression == kSubtypeMJPG || compression == 0x31313459)
        c->FormatSubtype = compression;
    else if (compression != 0)
        c->FormatSubtype = kSubtypeYUY2;
    else
        c->FormatSubtype = bmi.biBitCount == 24 ? kSubtypeRGB24 : kSubtypeRGB565;
    c->Format = c->FormatSubtype == kSubtypeMJPG    ? VideoFormat::MJPG
                : c->FormatSubtype == kSubtypeRGB24 ? VideoFormat::RGB24
                : c->FormatSubtype == kSubtypeI420  ? VideoFormat::I420
                                                    : VideoFormat::YUY2;
    ULONG n = w * h;
    if (c->SensorClass == 4 && w <= 640)
        n = 307'200;

    const ULONG maximum = c->LargeFrameSupport ? 7 : 6;
    ULONG wanted = c->Settings.BandWidth;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    ULONG chosen = 0;
    const ULONG tries = wanted ? 1 : maximum;
    for (ULONG t = 0; t < tries; ++t) {
        chosen = wanted ? (wanted > maximum ? maximum : wanted) : maximum - t;
        USBD_INTERFACE_INFORMATION request{};
        request.AlternateSetting = static_cast<UCHAR>(chosen);
        status = UsbCamSelectAlternateSetting(c, &request);
        if (NT_SUCCESS(status))
            break;
    }
    if (!NT_SUCCESS(status))
        return STATUS_INSUFFICIENT_RESOURCES;
    c->AlternateSetting = chosen;
    ConfigureSensorForMode(c);
    SetChipOutputSize(c, w);

    const ULONG header = c->FrameHeaderLength;
    ULONG size;
    if (c->Settings.Testmode)
        size = header + 5'762'048;
    else if (c->CompressedMode == 5)
        size = header + 7'866'368;
    else if (c->CompressedMode == 4 && !c->BandwidthTooLow)
        size = header + 2048 + n;
    else
        size = header + 2048 + (c->LargeFrameSupport ? 2 : 3) * n;
    c->Path.RawFrameSize = size;
    *raw_size = size;
    return STATUS_SUCCESS;
}

LONGLONG ClampFrameInterval(LONGLONG interval) {
    if (interval >= 10'000'000)
        return 10'000'000;
    if (interval <= 100'000)
        return 100'000;
    return interval;
}

void StartCameraCapture(CameraContext* c, ULONG stream) {
    FramePathState& p = c->Path;
    KIRQL irql;
    KeAcquireSpinLock(&c->PacketLock, &irql);
    p.Frames = p.WindowFrames = 0;
    p.Packets = p.FrameBytes = p.LastFrameBytes = 0;
    p.FrameSeen = p.EndSeen = FALSE;
    KeReleaseSpinLock(&c->PacketLock, irql);
    p.FramesSinceStart = p.ProcessedFrames = 0;
    if (stream == 0) {
        c->StillPending = FALSE;
        p.StillAllowed = TRUE;
    }
}

void StillButtonPressed(CameraContext* c) {
    FramePathState& p = c->Path;
    c->StillPending = TRUE;
    p.StillAllowed = FALSE;
    p.StillSkip = 8;
    const ULONG w = p.StillWidth ? p.StillWidth : p.VideoWidth;
    const ULONG h = p.StillHeight ? p.StillHeight : p.VideoHeight;
    if (w == c->FrameWidth && h == c->FrameHeight)
        return;
    const ULONG from = c->FrameWidth;
    c->FrameWidth = w;
    c->FrameHeight = h;
    if (c->SensorClass == 4) {
        if (from != w) {
            SensorEnable(c, FALSE);
            SensorStandby(c);
            ConfigureSensorForMode(c);
        }
    } else if (NeedsModeChange(c, from, w)) {
        SetChipOutputSize(c, w);
        SetOrientation(c, c->Flip, c->MirrorOn);
        p.StillSkip += 6;
    } else {
        p.StillSkip += 3;
    }
}

void RestoreVideoSize(CameraContext* c) {
    FramePathState& p = c->Path;
    const ULONG from = c->FrameWidth;
    c->FrameWidth = p.VideoWidth;
    c->FrameHeight = p.VideoHeight;
    if (from != c->FrameWidth) {
        if (c->SensorClass == 4)
            ConfigureSensorForMode(c);
        else if (NeedsModeChange(c, from, c->FrameWidth))
            SetChipOutputSize(c, c->FrameWidth);
    }
    c->StillPending = FALSE;
    p.StillAllowed = TRUE;
    InterlockedExchange(&c->StillEventArmed, 1);
}
