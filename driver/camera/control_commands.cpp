#include "camera/control_commands.h"

#include "camera/device_registry.h"
#include "camera/device_settings.h"
#include "camera/exposure.h"
#include "camera/sensor_setup.h"
#include "camera/tone_color.h"

#include <cstring>

namespace {

enum PropertyId : ULONG {
    kGamma = 1,
    kHue = 2,
    kSaturation = 3,
    kSharpness = 4,
    kContrast = 5,
    kBrightness = 6,
    kAntiflicker = 7,
    kGain = 8,
    kShutter = 9,
    kRgain = 10,
    kGgain = 11,
    kBgain = 12,
    kWhiteBalance = 13,
    kAutoExposure = 14,
    kMirror = 15,
    kVertical = 16,
    kFrameWidth = 17,
    kBandWidth = 18,
    kLed = 19,
    kFlipSwitch = 24,
    kFocus = 26,
    kLowLight = 27,
    kBackLight = 28,
    kZoom = 40,
    kZoomLevel = 41,
    kImageFeature = 42,
    kFeatureVersion = 43,
    kSensor = 50,
    kDeviceNumber = 51,
    kDumpFrame = 52,
    kDeviceModel = 53,
    kCaptureOpen = 54,
    kCaptureSubtype = 55,
};

// Every register write of a command goes through these: in test mode nothing is touched.
struct Writer {
    CameraContext* camera;
    bool off() const { return camera->Settings.Testmode != 0; }
    void Chip(USHORT reg, ULONG value) const {
        if (!off())
            ChipWriteRegister(camera, reg, static_cast<UCHAR>(value));
    }
    UCHAR ChipRead(USHORT reg, UCHAR fallback) const {
        UCHAR v = fallback;
        if (!off())
            ChipReadRegister(camera, reg, &v);
        return v;
    }
    void S(UCHAR reg, ULONG value) const {
        if (!off())
            SensorWriteRegister(camera, reg, static_cast<USHORT>(value));
    }
    USHORT SRead(UCHAR reg) const {
        USHORT v = 0;
        if (!off())
            SensorReadRegister(camera, reg, &v);
        return v;
    }
    // The PO1200's register pages.
    void Page(ULONG page) const { S(3, page); }
    // The MI2010_SOC's variables: page 1, address in 198, data in 200.
    void Var(USHORT address, ULONG value) const {
        S(240, 1);
        S(198, address);
        S(200, value);
    }
    USHORT VarRead(USHORT address) const {
        S(240, 1);
        S(198, address);
        return SRead(200);
    }
};

bool IsPO1200(const CameraContext* c) {
    return c->SensorIndex == kSensorPO1200;
}
bool IsMI2010(const CameraContext* c) {
    return c->SensorIndex == kSensorMI2010SOC;
}

// The MI2010_SOC's tone curves: a nibble of two variables picks one of its built-in curves.
void SelectSocCurve(const Writer& w, bool gamma, ULONG value) {
    const USHORT saved = w.VarRead(0xA102);
    int nibble = -1;
    if (gamma)
        nibble = value >= 1 && value <= 5     ? 2
                 : value >= 6 && value <= 10  ? 1
                 : value >= 11 && value <= 16 ? 0
                                              : -1;
    else if (value >= 1 && value <= 40)
        nibble = static_cast<int>((value - 1) / 10);
    if (nibble >= 0) {
        if (gamma && value >= 6 && value <= 10)
            w.S(200, 0x41);
        for (USHORT address : {USHORT{0xA743}, USHORT{0xA744}}) {
            USHORT v = w.VarRead(address);
            v = gamma ? static_cast<USHORT>((v & 0xF0) | nibble)
                      : static_cast<USHORT>((v & 0x0F) | nibble << 4);
            w.Var(address, v);
        }
        w.Var(0xA103, 5);
    }
    if (!w.off())
        SleepMs(50);
    w.Var(0xA102, saved);
}

void SetSharpness(CameraContext* camera, const Writer& w) {
    const ULONG sharpness = camera->Settings.Sharpness;
    if (IsPO1200(camera)) {
        w.Page(0);
        ULONG v = sharpness * 4 + 96;
        w.S(97, v < 111 ? v : 111);
        return;
    }
    const UCHAR x = w.ChipRead(0xB80C, 0), y = w.ChipRead(0xB80D, 0);
    ULONG k = sharpness * 16;
    if (k > 240)
        k = 255;
    w.Chip(0xB80A, k);
    if (y != x) {
        int v = static_cast<int>(y) * static_cast<int>(k) / (static_cast<int>(y) - x);
        w.Chip(0xB80B, v < 256 ? (v & 0xFF) : 255);
    }
    w.Chip(0xB80E, 0);
    w.Chip(0xB80F, 255);
    if (IsMI2010(camera)) {
        static constexpr USHORT kSteps[4] = {2312, 4616, 7176, 11528};
        if (sharpness >= 1 && sharpness <= 4)
            w.S(54, kSteps[sharpness - 1]);
    }
}

void WriteGains(CameraContext* camera, const Writer& w, ULONG changed) {
    const DeviceSettings& s = camera->Settings;
    struct Gain {
        ULONG id;
        USHORT chip;
        ULONG value;
    };
    const Gain gains[3] = {
        {kRgain, 0xB822, s.Rgain}, {kGgain, 0xB824, s.Ggain}, {kBgain, 0xB823, s.Bgain}};
    for (const Gain& g : gains)
        if (g.id == changed)
            w.Chip(g.chip, g.value);
    for (const Gain& g : gains)
        if (g.id != changed)
            w.Chip(g.chip, g.value);
    const ULONG value = changed == kRgain ? s.Rgain : changed == kGgain ? s.Ggain : s.Bgain;
    if (IsPO1200(camera)) {
        w.Page(0);
        if (changed == kRgain)
            w.S(22, value);
        else if (changed == kGgain) {
            w.S(23, value);
            w.S(25, value);
        } else {
            w.S(24, value);
        }
    } else if (IsMI2010(camera)) {
        w.Var(changed == kRgain ? 0xA34C : changed == kGgain ? 0xA34D : 0xA34E, value);
    }
}

void SetWhiteBalance(CameraContext* camera, const Writer& w) {
    const bool on = camera->Settings.WhiteBalance != 0;
    if (on) {
        w.Chip(0xB822, 64);
        w.Chip(0xB823, 64);
        w.Chip(0xB824, 64);
        w.Chip(0xB881, 9);
    } else {
        w.Chip(0xB881, 8);
    }
    if (IsPO1200(camera)) {
        w.Page(1);
        USHORT v = w.SRead(70);
        w.S(70, on ? (v | 0x20) : (v & 0xDF));
        if (on) {
            w.Page(0);
            for (UCHAR reg : {22, 23, 24, 25})
                w.S(reg, 64);
        }
    } else if (IsMI2010(camera)) {
        if (on) {
            w.Var(0xA34C, 137);
            w.Var(0xA34D, 128);
            w.Var(0xA34E, 125);
        }
        USHORT v = w.VarRead(0xA102);
        w.Var(0xA102, on ? (v | 4) : (v & 0xFB));
    }
}

void SetAutoExposure(CameraContext* camera, const Writer& w) {
    const bool on = camera->Settings.AutoExposure != 0;
    if (IsPO1200(camera)) {
        w.Page(1);
        USHORT v = w.SRead(70);
        w.S(70, on ? (v | 0x1C) : (v & 0xE0));
    } else if (IsMI2010(camera)) {
        USHORT v = w.VarRead(0xA102);
        w.Var(0xA102, on ? (v | 0x1F) : (v & 0xE0));
    }
}

void SetFocus(CameraContext* camera, const Writer& w) {
    const DeviceSettings& s = camera->Settings;
    if (IsPO1200(camera)) {
        w.Page(0);
        w.S(168, s.AutoFocus ? 159 : 143);
    } else if (IsMI2010(camera)) {
        if (s.AutoFocus == 0) {
            w.Var(0xA504, 128);
            w.S(198, 0xA511);
            w.S(200, s.FocusLength);
        } else {
            w.Var(0xA504, 1);
        }
    }
}

void PictureEffect(const Writer& w, LONG value) {
    switch (value) {
    case 0:
        w.Chip(0xBC30, 0);
        break;
    case 1:
        w.Chip(0xBC30, 13);
        break;
    case 2:
        w.Chip(0xBC30, 9);
        break;
    case 3:
        w.Chip(0xBC38, 96);
        w.Chip(0xBC39, 144);
        w.Chip(0xBC30, 1);
        break;
    case 4:
        w.Chip(0xBC38, 128);
        w.Chip(0xBC39, 128);
        w.Chip(0xBC30, 1);
        break;
    case 119:
        w.Chip(0xBC3E, 20);
        w.Chip(0xBC30, 19);
        break;
    case 120:
        w.Chip(0xBC30, 21);
        break;
    case 124:
        w.Chip(0xBC32, 20);
        w.Chip(0xBC30, 11);
        break;
    case 301:
        w.Chip(0xBC3B, 128);
        w.Chip(0xBC30, 7);
        break;
    default:
        break;
    }
}

void SaveBandWidth(CameraContext* camera) {
    RegistryKey key;
    if (NT_SUCCESS(OpenDeviceSubkey(camera, "Settings", true, &key)))
        SetDword(key.get(), "BandWidth", camera->Settings.BandWidth);
}

void Get(CameraContext* camera, KMControlCommand* c) {
    const DeviceSettings& s = camera->Settings;
    const Writer w{camera};
    switch (c->PropertyId) {
    case kGamma:
        c->Value = static_cast<int32_t>(s.Gamma);
        break;
    case kHue:
        c->Value = static_cast<int32_t>(s.Hue);
        break;
    case kSaturation:
        c->Value = static_cast<int32_t>(s.Saturation);
        break;
    case kSharpness:
        c->Value = static_cast<int32_t>(s.Sharpness);
        break;
    case kContrast:
        c->Value = static_cast<int32_t>(s.Contrast);
        break;
    case kBrightness:
        c->Value = static_cast<int32_t>(s.Brightness);
        break;
    case kAntiflicker:
        c->Value = static_cast<int32_t>(s.Antiflicker);
        break;
    case kGain:
        c->Value = static_cast<int32_t>(s.Gain);
        break;
    case kShutter:
        c->Value = static_cast<int32_t>(s.Shutter);
        break;
    case kRgain:
        camera->Settings.Rgain = w.ChipRead(0xB822, static_cast<UCHAR>(s.Rgain));
        c->Value = static_cast<int32_t>(s.Rgain);
        break;
    case kGgain:
        camera->Settings.Ggain = w.ChipRead(0xB824, static_cast<UCHAR>(s.Ggain));
        c->Value = static_cast<int32_t>(s.Ggain);
        break;
    case kBgain:
        camera->Settings.Bgain = w.ChipRead(0xB823, static_cast<UCHAR>(s.Bgain));
        c->Value = static_cast<int32_t>(s.Bgain);
        break;
    case kWhiteBalance:
        c->Value = static_cast<int32_t>(s.WhiteBalance);
        break;
    case kAutoExposure:
        c->Value = static_cast<int32_t>(s.AutoExposure);
        break;
    case kMirror:
        c->Value = static_cast<int32_t>(s.Mirror);
        break;
    case kVertical:
        c->Value = static_cast<int32_t>(s.Vertical);
        break;
    case kFrameWidth:
        c->Value = static_cast<int32_t>(camera->FrameWidth);
        break;
    case kBandWidth:
        c->Value = static_cast<int32_t>(s.BandWidth);
        break;
    case kLed:
        c->Value = static_cast<int32_t>(camera->Polling.Led);
        break;
    case kFlipSwitch:
        c->Value = InterlockedCompareExchange(&camera->Polling.FlipSwitchState, 0, 0);
        break;
    case kFocus:
        c->Value = static_cast<int32_t>(s.FocusLength & 0xFFFF);
        c->Param = static_cast<int32_t>(s.AutoFocus);
        break;
    case kLowLight:
        c->Value = static_cast<int32_t>(s.LowLight);
        break;
    case kBackLight:
        c->Value = static_cast<int32_t>(s.BackLight);
        break;
    case kZoom:
        c->Value = static_cast<int32_t>(s.Zoom & 0xFF);
        break;
    case kZoomLevel:
        c->Value = static_cast<int32_t>(s.Zoom_Level & 0xFF);
        break;
    case kImageFeature:
        c->Value = static_cast<int32_t>(s.ImageFeature);
        if (s.ImageParaIndex == 1)
            std::memcpy(c->Payload, s.ImagePara, sizeof c->Payload);
        break;
    case kFeatureVersion:
        c->Value = static_cast<int32_t>(s.FeatureVersion);
        break;
    case kSensor: {
        c->Value = camera->SensorIndex;
        const char* name = SensorName(camera->SensorIndex);
        size_t n = name ? std::strlen(name) : 0;
        n = n > sizeof c->Payload ? sizeof c->Payload : n;
        c->Param = static_cast<int32_t>(n);
        std::memset(c->Payload, 0, sizeof c->Payload);
        if (n)
            std::memcpy(c->Payload, name, n);
        break;
    }
    case kDeviceNumber:
        c->Value = static_cast<int32_t>(s.DeviceNumber);
        break;
    case kDeviceModel:
        c->Value = static_cast<int32_t>(s.DeviceModel);
        break;
    case kCaptureOpen:
        c->Value = camera->CaptureOpen;
        break;
    case kCaptureSubtype:
        c->Value = camera->CaptureOpen == 1 ? static_cast<int32_t>(camera->FormatSubtype) : 0;
        break;
    default:
        break;
    }
}

void Set(CameraContext* camera, KMControlCommand* c) {
    DeviceSettings& s = camera->Settings;
    const Writer w{camera};
    const auto value = static_cast<ULONG>(c->Value);
    switch (c->PropertyId) {
    case kGamma:
    case kContrast:
    case kBrightness: {
        if (c->PropertyId == kGamma)
            s.Gamma = c->Value < 1 ? 1 : c->Value > 16 ? 16 : value;
        else if (c->PropertyId == kContrast)
            s.Contrast = value;
        else
            s.Brightness = value;
        RecomputeGammaTable(camera, c->PropertyId == kGamma);
        WriteGammaTables(camera);
        if (IsPO1200(camera)) {
            w.Page(0);
            if (c->PropertyId == kGamma)
                w.S(149, 3 * s.Gamma);
            else if (c->PropertyId == kContrast)
                w.S(150, s.Contrast + 130);
            else
                w.S(174, 2 * s.Brightness + 92);
        } else if (IsMI2010(camera)) {
            if (c->PropertyId == kBrightness)
                w.Var(0xA206, 3 * s.Brightness + 10);
            else
                SelectSocCurve(w, c->PropertyId == kGamma,
                               c->PropertyId == kGamma ? s.Gamma : s.Contrast);
        }
        break;
    }
    case kHue:
    case kSaturation:
        (c->PropertyId == kHue ? s.Hue : s.Saturation) = value;
        RecomputeColorMatrix(camera);
        ChipWriteRegisterBlock(camera, 0xB82C, camera->MatrixT, sizeof camera->MatrixT);
        if (c->PropertyId == kSaturation) {
            if (IsPO1200(camera)) {
                w.Page(0);
                ULONG v = (camera->FrameWidth == 1600 ? s.Saturation * 37 : s.Saturation * 55) / 50;
                w.S(145, v);
                w.Page(0);
                w.S(146, v);
            } else if (IsMI2010(camera)) {
                w.Var(0xA352, 2 * s.Saturation + 55);
            }
        }
        break;
    case kSharpness:
        s.Sharpness = value;
        SetSharpness(camera, w);
        break;
    case kAntiflicker:
        s.Antiflicker = value;
        InterlockedExchange(&camera->Exposure.SettingsChanged, 1);
        if (IsPO1200(camera)) {
            w.Page(0);
            w.S(77, value == 1 ? 64 : value == 2 ? 32 : 128);
        } else if (IsMI2010(camera)) {
            w.Var(0xA404, value == 1 ? 192 : 160);
        }
        break;
    case kShutter:
        s.Shutter = value;
        break;
    case kRgain:
    case kGgain:
    case kBgain:
        (c->PropertyId == kRgain ? s.Rgain : c->PropertyId == kGgain ? s.Ggain : s.Bgain) = value;
        WriteGains(camera, w, c->PropertyId);
        break;
    case kWhiteBalance:
        s.WhiteBalance = value;
        SetWhiteBalance(camera, w);
        break;
    case kAutoExposure:
        s.AutoExposure = value;
        SetAutoExposure(camera, w);
        break;
    case kMirror:
    case kVertical: {
        (c->PropertyId == kMirror ? s.Mirror : s.Vertical) = value;
        ULONG flip = s.Vertical, mirror = s.Mirror;
        // The flip switch turns the camera over: both senses invert.
        if (InterlockedCompareExchange(&camera->Polling.FlipSwitchState, 0, 0) == 1) {
            flip = flip == 0 ? 1 : 0;
            mirror = mirror == 0 ? 1 : 0;
        }
        if (!w.off())
            SetOrientation(camera, flip, mirror);
        break;
    }
    case kBandWidth:
        s.BandWidth = value;
        SaveBandWidth(camera);
        break;
    case kLed:
        SetPollingSetting(&camera->Polling.Led, value);
        break;
    case kFocus:
        s.AutoFocus = static_cast<ULONG>(c->Param);
        s.FocusLength = value;
        SetFocus(camera, w);
        break;
    case kLowLight:
    case kBackLight:
        (c->PropertyId == kLowLight ? s.LowLight : s.BackLight) = value;
        if (camera->SensorIndex == kSensorMI1310SOC)
            camera->ExposureBlock[0] = s.LowLight ? 176 : 144;
        if (c->PropertyId == kLowLight && IsPO1200(camera)) {
            w.Page(0);
            w.S(180, s.LowLight ? 22 : 14);
            w.Page(0);
            w.S(182, s.LowLight ? 38 : 28);
        }
        break;
    case kZoom:
        s.Zoom = value;
        if (value == 0)
            s.Zoom_Level = 0;
        break;
    case kZoomLevel:
        s.Zoom_Level = value;
        break;
    case kImageFeature:
        s.ImageFeature = value;
        s.ImageParaIndex = static_cast<ULONG>(c->Param);
        if (c->Param == 1)
            std::memcpy(s.ImagePara, c->Payload, sizeof s.ImagePara);
        else if (c->Param == 3)
            PictureEffect(w, c->Value);
        break;
    case kDumpFrame:
        InterlockedExchange(&camera->DumpNextFrame, 1);
        break;
    default: // Gain (8) and the read-only ids change nothing
        break;
    }
}

void SetValue(CameraContext* camera, ULONG id, ULONG value, LONG param = 0) {
    KMControlCommand c{};
    c.Operation = 1;
    c.PropertyId = id;
    c.Value = static_cast<int32_t>(value);
    c.Param = param;
    Set(camera, &c);
}

} // namespace

void WriteGammaTables(CameraContext* camera) {
    ChipWriteRegisterBlock(camera, 0xB84A, camera->GammaT, sizeof camera->GammaT);
    ChipWriteRegisterBlock(camera, 0xB85B, camera->GammaT, sizeof camera->GammaT);
    ChipWriteRegisterBlock(camera, 0xB86C, camera->GammaT, sizeof camera->GammaT);
}

bool RecomputeGammaTable(CameraContext* camera, bool lut) {
    KFLOATING_SAVE save;
    if (!NT_SUCCESS(KeSaveFloatingPointState(&save)))
        return false;
    const DeviceSettings& s = camera->Settings;
    BuildGammaTable(ToneContrast(static_cast<int>(s.Contrast)),
                    ToneBrightness(static_cast<int>(s.Brightness)),
                    ToneGamma(static_cast<int>(s.Gamma)), camera->GammaT);
    if (lut)
        ExpandGammaLut(camera->GammaT, camera->GammaLut);
    KeRestoreFloatingPointState(&save);
    return true;
}

bool RecomputeColorMatrix(CameraContext* camera) {
    KFLOATING_SAVE save;
    if (!NT_SUCCESS(KeSaveFloatingPointState(&save)))
        return false;
    const DeviceSettings& s = camera->Settings;
    BuildColorMatrix(MatrixHue(static_cast<int>(s.Hue)),
                     MatrixSaturation(static_cast<int>(s.Saturation)), 0, camera->MatrixT,
                     camera->RJMatrixT);
    KeRestoreFloatingPointState(&save);
    return true;
}

void ApplyAllSettings(CameraContext* camera) {
    if (camera->Settings.Testmode)
        return;
    const DeviceSettings& s = camera->Settings;
    for (ULONG id : {kBrightness, kContrast, kSaturation, kGamma, kHue, kSharpness, kAntiflicker,
                     kGain, kWhiteBalance}) {
        KMControlCommand c{};
        c.PropertyId = id;
        Get(camera, &c); // the stored value, without reading the chip for these ids
        SetValue(camera, id, static_cast<ULONG>(c.Value));
    }
    if (s.WhiteBalance == 0) {
        SetValue(camera, kRgain, s.Rgain);
        SetValue(camera, kGgain, s.Ggain);
        SetValue(camera, kBgain, s.Bgain);
    }
    SetValue(camera, kAutoExposure, s.AutoExposure);
    if (s.AutoExposure == 0)
        SetValue(camera, kShutter, s.Shutter);
    SetValue(camera, kMirror, s.Mirror);
    SetValue(camera, kVertical, s.Vertical);
    SetValue(camera, kFocus, s.FocusLength, static_cast<LONG>(s.AutoFocus));
    SetValue(camera, kLowLight, s.LowLight);
    if (s.FeatureVersion)
        SetValue(camera, kImageFeature, s.ImageFeature, 3);
    SetValue(camera, kBackLight, s.BackLight);
    SetValue(camera, kLed, camera->Polling.Led);
    SetValue(camera, kBandWidth, s.BandWidth);
}

NTSTATUS RunControlCommand(CameraContext* camera, KMControlCommand* command) {
    if (!command)
        return STATUS_NOT_SUPPORTED;
    switch (command->Operation) {
    case 0:
        Get(camera, command);
        break;
    case 1:
        Set(camera, command);
        break;
    case 2: {
        char path[128];
        if (!SensorKeyPath(camera, "\\DefaultSet", path, sizeof path))
            std::strcpy(path, "DefaultSet");
        // The factory defaults are picture settings: what the device is (its lamp, switch,
        // test mode) stays as the device's own key says.
        const DeviceSettings device = camera->Settings;
        const ULONG lamp = camera->Polling.LEDVersion, flip = camera->Polling.FlipVersion,
                    option = camera->Polling.EnableOption;
        LoadSettings(camera, path);
        camera->Settings.Testmode = device.Testmode;
        camera->Settings.SSEnable = device.SSEnable;
        camera->Settings.VideoFMT = device.VideoFMT;
        camera->Settings.AudioEnable = device.AudioEnable;
        SetPollingSetting(&camera->Polling.LEDVersion, lamp);
        SetPollingSetting(&camera->Polling.FlipVersion, flip);
        SetPollingSetting(&camera->Polling.EnableOption, option);
        ApplyAllSettings(camera);
        Set(camera, command);
        break;
    }
    default:
        break;
    }
    return STATUS_SUCCESS;
}
