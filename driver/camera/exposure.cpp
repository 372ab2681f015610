#include "camera/exposure.h"

#include "camera/sensor_setup.h"

namespace {

// Exposure block bytes.
constexpr int kTarget = 0;
constexpr int kInner = 1;
constexpr int kOuter = 2;
constexpr int kInnerExtra = 4;
constexpr int kOuterExtra = 5;
constexpr int kBaseGain = 6;
constexpr int kMaxGain = 8;
constexpr int kGainStep = 9;
constexpr int kRange = 10; // R[0] (the hold-off H), then R[1..10]
constexpr int kStep = 21;
constexpr int kMaxStep = 22;

bool In(ULONG w, std::initializer_list<ULONG> widths) {
    for (ULONG x : widths)
        if (x == w)
            return true;
    return false;
}

const std::initializer_list<ULONG> kNine = {160, 176, 320, 352, 640, 800, 1024, 1280, 1600};
const std::initializer_list<ULONG> kEight = {160, 176, 320, 352, 640, 800, 1024, 1280};
const std::initializer_list<ULONG> kUpTo1024 = {160, 176, 320, 352, 640, 800, 1024};
const std::initializer_list<ULONG> kLarge = {1280, 1440, 1600};

void S(CameraContext* camera, UCHAR reg, ULONG value) {
    SensorWriteRegister(camera, reg, static_cast<USHORT>(value));
}

void Chip(CameraContext* camera, USHORT reg, ULONG value) {
    ChipWriteRegister(camera, reg, static_cast<UCHAR>(value));
}

// lines capped at `cap`, the excess moved to the dummy lines.
void Cap(ULONG* lines, ULONG* extra, ULONG cap) {
    *extra = 0;
    if (*lines > cap) {
        *extra = *lines - cap;
        *lines = cap;
    }
}

void WriteOmniVision(CameraContext* camera, ULONG lines, ULONG extra) {
    S(camera, 45, extra);
    S(camera, 46, extra >> 8);
    S(camera, 4, lines != 0);
    S(camera, 16, lines >> 2);
}

void WriteSensorExposure(CameraContext* camera, ULONG e, ULONG d, ULONG u, UCHAR step) {
    const ULONG w = camera->FrameWidth;
    ULONG lines = 0, extra = 0;
    switch (camera->SensorIndex) {
    case 0:
        if (In(w, kNine)) {
            lines = e / 800;
            Cap(&lines, &extra, 500);
        } else {
            extra = d;
        }
        WriteOmniVision(camera, lines, extra);
        break;
    case 2: {
        lines = 4 * e / 1724;
        USHORT unused = 0;
        SensorReadRegister(camera, 26, &unused);
        S(camera, 27, lines & 0xFF);
        S(camera, 26, lines >> 8 & 0xFF);
        break;
    }
    case 3:
        S(camera, 9, In(w, kNine) ? (e + 64) / 810 : 0);
        break;
    case 4:
        S(camera, 9, In(w, kEight) ? (e + 224) / 790 : 0);
        break;
    case 5:
        Chip(camera, 0xB334, 3);
        SensorWriteRegister24(camera, 37, e);
        Chip(camera, 0xB334, 1);
        break;
    case 6: {
        ULONG v = 0, full = 0;
        if (In(w, {160, 176, 640, 800, 1024, 1280})) {
            v = e / 764;
            full = 525;
        } else if (In(w, {320, 352})) {
            v = e / 382;
            full = 262;
        }
        if (full == 0) {
            extra = d;
        } else if (step < 4) {
            lines = v;
        } else {
            lines = full;
            extra = v - full;
        }
        S(camera, 30, extra >> 8);
        S(camera, 22, extra);
        S(camera, 16, lines >> 2);
        S(camera, 118, lines != 0);
        break;
    }
    case 7: {
        ULONG v = 1, k = 0;
        if (step < 4) {
            v = 484 - e / 991;
            k = 483;
        }
        S(camera, 4, k >> 6);
        S(camera, 5, k & 0x3F);
        S(camera, 14, v & 1);
        S(camera, 15, v >> 1);
        S(camera, 17, 1);
        break;
    }
    case 8:
        if (In(w, kEight)) {
            lines = e / 784;
            Cap(&lines, &extra, 510);
        } else {
            extra = d;
        }
        WriteOmniVision(camera, lines, extra);
        break;
    case 9:
        lines = (w == 1280 || w == 1600 ? e : 4 * e) / 1724;
        S(camera, 26, lines >> 8);
        S(camera, 27, lines);
        break;
    case 10:
        if (w == 160 || w == 176)
            lines = e * 64 / 6896;
        else if (w == 320 || w == 352)
            lines = 16 * e / 3448;
        else if (In(w, {640, 800, 1024, 1280}))
            lines = e / 799;
        else
            lines = 4 * e / 1724;
        S(camera, 26, 0);
        S(camera, 27, lines);
        break;
    case 11:
        lines = In(w, kUpTo1024) ? (e + 64) / 842 : In(w, kLarge) ? (e + 64) / 1472 : 0;
        S(camera, 240, 0);
        S(camera, 9, lines);
        break;
    case 12:
        if (In(w, {160, 176, 320, 352})) {
            lines = e / 800;
            Cap(&lines, &extra, 500);
        } else if (w == 640 || w == 800) {
            lines = e / 800;
            Cap(&lines, &extra, 400);
        } else if (In(w, {1024, 1280, 1600})) {
            lines = e / 1520;
            Cap(&lines, &extra, 1050);
        } else {
            extra = d;
        }
        S(camera, 45, extra);
        S(camera, 46, extra >> 8);
        S(camera, 161, lines > 1023);
        S(camera, 16, lines >> 2);
        S(camera, 4, lines != 0);
        break;
    case 14:
        if (In(w, {160, 176, 320, 352}))
            lines = 16 * e / 2183;
        else if (w == 640 || w == 800)
            lines = ((40000000 / u) * d * 4) / 2183;
        else if (In(w, {1024, 1280, 1600}))
            lines = e / 2183;
        S(camera, 3, 0);
        S(camera, 26, lines >> 8);
        S(camera, 27, lines);
        break;
    case 15:
    case 23:
        if (camera->SensorIndex == 15)
            lines = e / 844;
        else
            lines = (w == 1024 || w == 1280) ? e / 1410 : 2 * e / 893;
        if (lines < 1)
            lines = 1;
        S(camera, 4, lines);
        S(camera, 3, (lines >> 8) & 0x0F);
        break;
    case 16:
        lines = e / 899;
        S(camera, 27, lines);
        S(camera, 26, lines >> 8);
        break;
    case 17:
    case 20:
        if (camera->SensorIndex == 17)
            lines = In(w, kUpTo1024) ? e / 834 : (w == 1280 || w == 1600) ? e / 1474 : 0;
        else
            lines = In(w, kUpTo1024) ? e / 828 : (w == 1280 || w == 1600) ? step * 70u : 0;
        Chip(camera, 0xB334, 1);
        if (camera->SensorIndex == 20) {
            S(camera, 254, 2);
            Chip(camera, 0xB334, 2);
            S(camera, 128, 0);
            S(camera, 132, 0);
            Chip(camera, 0xB334, 1);
        }
        S(camera, 254, 16);
        S(camera, 40, lines >> 8);
        S(camera, 38, lines);
        break;
    case 18:
        lines = In(w, kUpTo1024) ? e / 800 : In(w, kLarge) ? e / 1440 : 0;
        S(camera, 240, 0);
        S(camera, 9, lines);
        break;
    case 19:
        S(camera, 9, In(w, kEight) ? (e + 224) / 843 : 0);
        break;
    case 21:
        S(camera, 9, In(w, kUpTo1024) ? e / 1674 : In(w, kLarge) ? e / 2580 : 0);
        break;
    case 22:
        if (camera->Settings.AutoExposure || d == camera->Exposure.LastExposureValue)
            break;
        if (In(w, {160, 176, 320, 352, 640, 800}))
            lines = (e * 5 / 12 + 260) / 1054;
        else if (w >= 1024 && w <= 1600)
            lines = (e + 260) / 2116;
        S(camera, 240, 0);
        S(camera, 9, lines);
        break;
    default: // 1 and 13 have no exposure registers of their own
        break;
    }
}

} // namespace

void WriteGain(CameraContext* camera, UCHAR gain, ULONG holdOff) {
    ExposureState& x = camera->Exposure;
    if (x.GainHoldOff != 0) {
        --x.GainHoldOff;
        return;
    }
    UCHAR control = 0;
    ChipReadRegister(camera, 0xB827, &control);
    ChipWriteRegister(camera, 0xB827, static_cast<UCHAR>(control & 0xE3));
    ChipWriteRegister(camera, 0xB826, gain);
    x.GainHoldOff = holdOff;
    ChipWriteRegister(camera, 0xB826, gain);
}

void ProgramExposure(CameraContext* camera, UCHAR step) {
    ExposureState& x = camera->Exposure;
    camera->ExposureBlock[kStep] = step;
    x.Step = step;
    if (camera->Settings.AutoExposure)
        camera->Settings.Shutter = step * 100u;
    const ULONG u = camera->Settings.Antiflicker == 1 ? 10000 : 12000;
    const ULONG c = x.SensorClockKHz * 1000u;
    const ULONG d = step * 100u;
    const ULONG e = x.FineMode ? (c / 100) * x.FineCount / 50 : (c / u) * d * 2;
    if (d != x.LastExposureValue && d < 500)
        camera->ExposureFrameCounter = 2;
    WriteSensorExposure(camera, e, d, u, step);
    x.LastExposureValue = d;
}

void InitExposure(CameraContext* camera) {
    ExposureState& x = camera->Exposure;
    x.InBand = FALSE;
    x.FineMode = FALSE;
    x.FineCount = 50;
    UCHAR divider = 0;
    ChipReadRegister(camera, 0xB306, &divider);
    x.SensorClockKHz = static_cast<USHORT>(24000 / (divider + 1));
    ProgramExposure(camera, camera->ExposureBlock[kStep]);
    WriteGain(camera, camera->ExposureBlock[kBaseGain], camera->ExposureBlock[kRange]);
    x.GainHoldOff = camera->ExposureBlock[kRange];
}

namespace {

// Whether the picture is (still) close enough to the target to leave the exposure alone.
bool BandTest(CameraContext* camera, int y) {
    ExposureState& x = camera->Exposure;
    const UCHAR* b = camera->ExposureBlock;
    const bool off = camera->Settings.Antiflicker == 0;
    const int t = b[kTarget];
    const int i = b[kInner] + (off ? b[kInnerExtra] : 0);
    const int o = b[kOuter] + (off ? b[kOuterExtra] : 0);
    if (x.InBand) {
        if (y <= t - o || y >= t + o)
            x.InBand = FALSE;
    } else {
        if (t - i <= y && y <= t + i)
            x.InBand = TRUE;
        camera->ExposureBlock[kGainStep] = (t - o < y + 25 && y - 25 < t + o) ? 2 : 10;
    }
    return x.InBand;
}

void StepRule(CameraContext* camera, UCHAR y, UCHAR gain_read) {
    ExposureState& x = camera->Exposure;
    UCHAR* b = camera->ExposureBlock;
    const UCHAR t = b[kTarget], base = b[kBaseGain], gmax = b[kMaxGain], step = b[kGainStep];
    const UCHAR smax = b[kMaxStep];
    const UCHAR* r = b + kRange;
    const UCHAR s_in = b[kStep];
    const bool fine_in = x.FineMode;
    const UCHAR fine_count_in = x.FineCount;
    UCHAR s = s_in;
    UCHAR g = gain_read;
    UCHAR hi = base, lo = base;
    if (s >= 1 && s <= 10) {
        hi = static_cast<UCHAR>(base + r[s]);
        lo = static_cast<UCHAR>(base - r[s]);
    }
    auto step_down = [&] {
        g = (s >= 2 && s <= 11) ? static_cast<UCHAR>(base + r[s - 1]) : base;
        s = s > 1 ? static_cast<UCHAR>(s - 1) : 1;
    };
    auto step_up = [&] {
        g = s <= 9 ? static_cast<UCHAR>(base - r[s + 1]) : base;
        s = s < smax ? static_cast<UCHAR>(s + 1) : smax;
    };

    if (x.FineMode) {
        if (y > t) {
            x.FineCount = x.FineCount > 4 ? static_cast<UCHAR>(x.FineCount - 1) : 4;
        } else {
            x.FineCount = x.FineCount < 50 ? static_cast<UCHAR>(x.FineCount + 1) : 50;
            if (x.FineCount >= 50) {
                x.FineMode = FALSE;
                s = 1;
            }
        }
        g = base;
    } else if (s == smax) {
        if (y > t)
            step_down();
        else
            g = static_cast<UCHAR>(g + step > gmax ? gmax : g + step);
    } else if (y > t) {
        if (g > lo)
            g = static_cast<UCHAR>(g - step < lo ? lo : g - step);
        else if (s != 1)
            step_down();
        if (camera->Settings.Antiflicker == 0 && s_in == 1) {
            g = lo;
            if (lo != 0)
                x.FineMode = TRUE;
        }
    } else {
        if (g < hi)
            g = static_cast<UCHAR>(g + step > hi ? hi : g + step);
        else
            step_up();
    }

    if (fine_in && x.FineCount != fine_count_in) {
        ProgramExposure(camera, s);
        if (g != gain_read)
            WriteGain(camera, g, 0);
    } else if (s == s_in) {
        if (g != gain_read)
            WriteGain(camera, g, 0);
        if (!x.ExposureHold)
            x.SavedGain = g;
    } else {
        if (g != gain_read)
            WriteGain(camera, g, r[0]);
        ProgramExposure(camera, s);
        if (!x.ExposureHold) {
            x.SavedStep = s;
            x.SavedGain = g;
        }
    }
}

} // namespace

void RunExposure(CameraContext* camera) {
    ExposureState& x = camera->Exposure;
    DeviceSettings& set = camera->Settings;
    if (x.ExposureHold || camera->StillPending) {
        ProgramExposure(camera, x.SavedStep);
        WriteGain(camera, x.SavedGain, 0);
        return;
    }
    if (set.AutoExposure) {
        if (x.SettingsChanged) {
            if (set.Antiflicker) {
                x.FineMode = FALSE;
                ProgramExposure(camera, static_cast<UCHAR>(set.Shutter / 100));
            }
            InterlockedExchange(&x.SettingsChanged, 0);
            return;
        }
        UCHAR y = 0, gain = 0;
        if (!NT_SUCCESS(ChipReadRegister(camera, 0xB895, &y)) ||
            !NT_SUCCESS(ChipReadRegister(camera, 0xB826, &gain)))
            return;
        if (BandTest(camera, y))
            return;
        StepRule(camera, y, gain);
        return;
    }
    if (set.Antiflicker) {
        x.FineMode = FALSE;
        if (set.Shutter < 100)
            set.Shutter = 100;
        ProgramExposure(camera, static_cast<UCHAR>(set.Shutter / 100));
    } else {
        x.FineMode = TRUE;
        ULONG count = set.Shutter / 40;
        x.FineCount = static_cast<UCHAR>(count < 1 ? 1 : count > 50 ? 50 : count);
        ProgramExposure(camera, 1);
    }
}

void SetOrientation(CameraContext* camera, ULONG flip, ULONG mirror) {
    if (camera->Format == VideoFormat::RGB24 && camera->CompressedMode == 4)
        flip = !flip;
    camera->Flip = flip != 0;
    camera->MirrorOn = mirror != 0;
    const int k = (flip ? 2 : 0) + (mirror ? 1 : 0);
    const ULONG w = camera->FrameWidth;
    auto pick = [k](ULONG a, ULONG b, ULONG c, ULONG d) {
        const ULONG v[4] = {a, b, c, d};
        return v[k];
    };
    switch (camera->SensorIndex) {
    case 0:
        S(camera, 30, pick(48, 16, 32, 0));
        break;
    case 2:
        S(camera, 30, pick(202, 74, 138, 10));
        break;
    case 3:
        S(camera, 32, pick(527, 525, 526, 524));
        break;
    case 4:
        S(camera, 32, pick(0x1000, 0x5000, 0x9000, 0xD000));
        Chip(camera, 0xB800, pick(19, 3, 19, 3));
        break;
    case 5:
        S(camera, 1, pick(12, 14, 13, 15));
        break;
    case 8:
        S(camera, 30, pick(49, 17, 33, 1));
        Chip(camera, 0xB800, pick(19, 19, 35, 35));
        break;
    case 9:
        S(camera, 30, pick(198, 70, 134, 6));
        break;
    case 11:
        S(camera, 32, w < 1280 ? pick(15, 13, 14, 12) : pick(3, 1, 2, 0));
        break;
    case 12:
        S(camera, 30, pick(48, 16, 32, 0));
        Chip(camera, 0xB800, k < 2 ? (w == 320 ? 51 : 19) : (w == 320 ? 3 : 35));
        break;
    case 14:
        S(camera, 3, 0);
        S(camera, 30, pick(6, 134, 70, 198));
        break;
    case 15:
        S(camera, 31, pick(4, 132, 68, 196));
        Chip(camera, 0xB800, pick(51, 35, 3, 19));
        break;
    case 16:
        S(camera, 30, pick(6, 134, 70, 198));
        break;
    case 17:
    case 20: {
        Chip(camera, 0xB334, 1);
        S(camera, 254, 2);
        Chip(camera, 0xB334, 2);
        USHORT v = 0;
        SensorReadRegister(camera, 37, &v);
        S(camera, 36, (v & 0xFFCF) + pick(0x00, 0x10, 0x20, 0x30));
        Chip(camera, 0xB800, pick(19, 3, 35, 51));
        break;
    }
    case 18: {
        S(camera, 240, 0);
        USHORT v = 0;
        SensorReadRegister(camera, 32, &v);
        S(camera, 32, (v & 0xFFFC) + pick(0, 2, 1, 3));
        break;
    }
    case 19:
        S(camera, 240, 0);
        S(camera, 32, pick(1792, 1794, 1793, 1795));
        break;
    case 21:
        S(camera, 32, pick(0x2000, 0x6000, 0xA000, 0xE000));
        Chip(camera, 0xB800, pick(19, 3, 35, 51));
        break;
    case 22: {
        S(camera, 240, 0);
        USHORT v = 0;
        SensorReadRegister(camera, 32, &v);
        S(camera, 32, (v & ~3u) + pick(3, 1, 2, 0));
        break;
    }
    case 23:
        S(camera, 36, pick(16, 48, 0, 32));
        Chip(camera, 0xB800, pick(35, 51, 19, 3));
        break;
    default: // 1, 6, 7, 10 and 13 cannot turn the picture
        break;
    }
    camera->OrientationFrameCounter = camera->SensorIndex == 9 ? 8 : 3;
}

void FrameRateMask(CameraContext* camera) {
    if (camera->Settings.Testmode || camera->FrameWidth == 1600 || camera->FrameInterval <= 0)
        return;
    const ULONG requested =
        static_cast<ULONG>((1'000'000'000LL / camera->FrameInterval + 50) / 100);
    if (requested < 1 || requested >= 30)
        return;
    const ULONG index = camera->FrameRateMaskIndex;
    // Measured by the packet path.
    KIRQL irql;
    KeAcquireSpinLock(&camera->PacketLock, &irql);
    const ULONG delivered = camera->DeliveredRate;
    KeReleaseSpinLock(&camera->PacketLock, irql);
    const ULONG sensor_rate = index ? delivered * 16 / index : delivered;
    if (sensor_rate <= requested + 1)
        return;
    const ULONG k = ((requested * 4096) / sensor_rate) >> 8;
    if (k == index)
        return;
    static constexpr UCHAR kMasks[16][2] = {{0, 1},     {1, 1},     {4, 33},    {17, 17},
                                            {18, 73},   {37, 37},   {42, 85},   {170, 170},
                                            {213, 170}, {218, 218}, {237, 182}, {238, 238},
                                            {251, 222}, {254, 254}, {255, 254}, {255, 255}};
    camera->FrameRateMaskIndex = k;
    const UCHAR* m = kMasks[k & 15];
    ChipWriteRegister(camera, 0xBFEC, m[0]);
    ChipWriteRegister(camera, 0xBFED, m[1]);
    ChipWriteRegister(camera, 0xBFEE, m[0]);
    ChipWriteRegister(camera, 0xBFEF, m[1]);
}
