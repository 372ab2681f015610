#include "camera/sensor_setup.h"

#include "camera/control_commands.h"
#include "camera/device_registry.h"
#include "camera/driver_log.h"
#include "camera/exposure.h"
#include "camera/tone_color.h"

#include <cstdio>
#include <cstring>

namespace {

struct ProbeEntry {
    const char* name; // the sensor's registry key
    UCHAR b300_first, b300_second;
    UCHAR b301;
    UCHAR bus_address;
    UCHAR id_register;
    USHORT id;
    ULONG sensor_class;
};

constexpr ProbeEntry kSensors[kSensorCount] = {
    {"OV9640", 0x25, 0x24, 0x05, 0xB0, 0x0A, 0x9649, 0},
    {"ICM108T", 0x24, 0x25, 0x01, 0xA0, 0x82, 0x80D0, 0},
    {"PO2130N", 0x24, 0x25, 0x01, 0xF6, 0x00, 0x2130, 0},
    {"MI1310", 0x24, 0x25, 0x01, 0xDD, 0x00, 0x1422, 0},
    {"MI360", 0x24, 0x25, 0x01, 0xDD, 0x00, 0x8243, 0},
    {"7131R", 0x24, 0x25, 0x01, 0x91, 0x00, 0x0209, 0},
    {"OV7649", 0x21, 0x20, 0x05, 0xA1, 0x0A, 0x7648, 0},
    {"PAS302BCW", 0x20, 0x22, 0x05, 0xC0, 0x00, 0x0300, 0},
    {"OV7660", 0x26, 0x26, 0x05, 0xA1, 0x0A, 0x7660, 0},
    {"PO3130NC", 0x24, 0x25, 0x01, 0xF6, 0x00, 0x3130, 1},
    {"PO1030KC", 0x24, 0x25, 0x01, 0xEE, 0x00, 0x1030, 0},
    {"MI1310_SOC", 0x24, 0x25, 0x01, 0xDD, 0x00, 0x143A, 1},
    {"OV9650", 0x25, 0x24, 0x05, 0xB0, 0x0A, 0x9652, 1},
    {"S5K532", 0x24, 0x25, 0x01, 0x91, 0x39, 0x1A1A, 0},
    {"PO1200", 0x67, 0x67, 0x01, 0xDC, 0x00, 0x1200, 4},
    {"GC0303", 0x65, 0x67, 0x01, 0xAD, 0x00, 0xFF7F, 0},
    {"PO3030", 0x24, 0x25, 0x01, 0xEE, 0x00, 0x3030, 0},
    {"ADCM3800", 0x64, 0x67, 0x01, 0xD6, 0x01, 0x6800, 0},
    {"MI1320_SOC", 0x64, 0x65, 0x01, 0xC8, 0x00, 0x148C, 1},
    {"MI366_SOC", 0x24, 0x25, 0x01, 0xDD, 0x00, 0x1229, 0},
    {"ADCM3960", 0x64, 0x67, 0x01, 0xD6, 0x01, 0x7400, 0},
    {"MI3100", 0x24, 0x25, 0x01, 0xDD, 0x00, 0x1621, 0},
    {"MI2010_SOC", 0x64, 0x65, 0x01, 0xDD, 0x00, 0x1519, 4},
    {"GC1303", 0x25, 0x27, 0x01, 0xA8, 0x00, 0x1187, 0},
};

constexpr USHORT kAlternateMI360Id = 0x8221;
constexpr int kUxgaPollLimit = 40; // 2 s of 50 ms polls

bool Matches(CameraContext* camera, USHORT index) {
    const ProbeEntry& e = kSensors[index];
    USHORT value = 0;
    if (index == 1) {
        USHORT second = 0;
        if (!SensorReadRegister(camera, 0x82, &value) || !SensorReadRegister(camera, 0x83, &second))
            return false;
        value = static_cast<USHORT>(((value & 0xFFF0) << 8) + second);
        return value == e.id;
    }
    if (!SensorReadRegister(camera, e.id_register, &value))
        return false;
    return value == e.id || (index == 4 && value == kAlternateMI360Id);
}

void SetBit0(CameraContext* camera, USHORT reg) {
    UCHAR v = 0;
    ChipReadRegister(camera, reg, &v);
    ChipWriteRegister(camera, reg, static_cast<UCHAR>(v | 1));
}

// Reads the value at "<sensor key>\<name>" into the script buffer and runs it.
NTSTATUS RunNamedScript(CameraContext* camera, char* path, const char* name) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "\\%s", name);
    if (!SensorKeyPath(camera, tail, path, 256))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    NTSTATUS status = ReadRegistryBinary(camera, path);
    if (!NT_SUCCESS(status)) {
        DriverLog("usbkm518: script %s missing or unreadable", path);
        return status;
    }
    return RunRegisterScript(camera, camera->Script.Count, camera->Script.Entries);
}

// The two-megapixel sensor's sequencer must reach state 3 before its UXGA script.
bool WaitForUxgaState(CameraContext* camera) {
    for (int poll = 0; poll < kUxgaPollLimit; ++poll) {
        SleepMs(50);
        USHORT state = 0;
        SensorWriteRegister(camera, 240, 1);
        SensorWriteRegister(camera, 198, 0xA104);
        if (SensorReadRegister(camera, 200, &state) && (state & 0x0F) == 3)
            return true;
    }
    DriverLog("usbkm518: sensor sequencer never reached state 3, UXGA set-up abandoned");
    return false;
}

const char* ScriptFor(CameraContext* camera, ULONG area, ULONG width, ULONG alternate) {
    const bool class4 = camera->SensorClass == 4;
    switch (area) {
    case 160:
        if (alternate < 2)
            camera->CompressedMode = 4;
        if (camera->CompressedMode)
            return "InitQQVGA_JPG";
        SetBit0(camera, 0xB016);
        return "InitQQVGA";
    case 320:
        if (alternate < 3)
            camera->CompressedMode = 4;
        if (alternate < 2)
            camera->BandwidthTooLow = 1;
        if (camera->CompressedMode)
            return "InitQVGA_JPG";
        SetBit0(camera, 0xB016);
        return "InitQVGA";
    case 400:
        if (alternate < 3)
            camera->BandwidthTooLow = 1;
        return "InitVGA_JPG";
    case 640:
        if (alternate <= 5)
            camera->CompressedMode = 4;
        if (alternate < 3)
            camera->BandwidthTooLow = 1;
        if (camera->CompressedMode)
            return width == 1280 ? "InitVGA_JPG_SLOW" : "InitVGA_JPG";
        SetBit0(camera, 0xB016);
        return width == 1280 ? "InitVGA_SLOW" : "InitVGA";
    case 800:
        if (alternate < 5)
            camera->BandwidthTooLow = 1;
        if (camera->CompressedMode)
            return width == 1280 ? "InitSVGA_JPG_SLOW" : "InitSVGA_JPG";
        return "InitSVGA";
    case 1280:
        if (alternate <= 5)
            camera->BandwidthTooLow = 1;
        if (camera->CompressedMode)
            return class4 ? "InitSVGA_JPG" : "InitSXGA_JPG";
        return class4 ? "InitSVGA" : "InitSXGA";
    default: // 1600
        if (alternate <= 5)
            camera->BandwidthTooLow = 1;
        return class4 ? "InitUXGA" : "InitSXGA";
    }
}

ULONG SizeArea(const CameraContext* camera, ULONG w) {
    const bool large = camera->LargeFrameSupport != 0;
    if (camera->SensorClass == 4)
        return w > (large ? 1280u : 640u) ? (large ? 1600u : 800u) : (large ? 800u : 400u);
    if (camera->SensorClass == 1 && large) {
        if (w == 1600)
            return 1600;
        if (w <= 1024)
            return w >= 640 ? 640 : w < 320 ? 160 : 320;
        return 1280;
    }
    return w >= 640 ? 640 : w < 320 ? 160 : 320;
}

ULONG ChooseCompressedMode(const CameraContext* camera, ULONG w) {
    if (camera->Format == VideoFormat::MJPG)
        return 4;
    if (camera->Settings.Testmode)
        return 0;
    if (!camera->LargeFrameSupport)
        return 4;
    ULONG mode = w > 1024 ? 4 : 0;
    if (camera->SensorClass == 4)
        mode = w > 800 ? 0 : 4;
    if (camera->SensorClass == 0)
        mode = 0;
    if (w == 1600)
        mode = 0;
    return mode;
}

// A table value that cannot be read whole leaves the table as it was.
void ReadTable(HANDLE key, const char* name, UCHAR* table, ULONG size) {
    UCHAR buffer[32];
    LONG n = key ? QueryBinary(key, name, buffer, sizeof buffer) : -1;
    if (n >= static_cast<LONG>(size))
        std::memcpy(table, buffer, size);
    else
        DriverLog("usbkm518: table %s unreadable or short, kept", name);
}

constexpr UCHAR kTestGammaT[17] = {0,   19,  56,  89,  121, 146, 167, 185, 200,
                                   212, 223, 231, 238, 244, 249, 252, 255};
constexpr UCHAR kTestMatrixT[9] = {80, 248, 248, 248, 80, 248, 248, 248, 80};

struct PoolText {
    char* text = static_cast<char*>(ExAllocatePoolWithTag(PagedPool, 256, kUsbCamPoolTag));
    ~PoolText() {
        if (text)
            ExFreePool(text);
    }
};

} // namespace

const char* SensorName(USHORT index) {
    return index < kSensorCount ? kSensors[index].name : nullptr;
}

bool SensorKeyPath(const CameraContext* camera, const char* tail, char* path, ULONG capacity) {
    const char* name = SensorName(camera->SensorIndex);
    if (!name)
        return false;
    int n = std::snprintf(path, capacity, "ChipConfig\\SupportSensor\\%s%s", name, tail);
    return n > 0 && static_cast<ULONG>(n) < capacity;
}

NTSTATUS RunRegisterScript(CameraContext* camera, ULONG count, const UCHAR* entries) {
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < count && i < kRegisterScriptBytes / 4; ++i) {
        const UCHAR* e = entries + i * 4;
        switch (e[3]) {
        case 0xAA:
            status = SensorWriteRegister(camera, e[1], e[2]) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
            break;
        case 0xBB:
            status = SensorWriteRegister(camera, e[0], static_cast<USHORT>((e[1] << 8) + e[2]))
                         ? STATUS_SUCCESS
                         : STATUS_UNSUCCESSFUL;
            break;
        case 0xCC: {
            auto reg = static_cast<USHORT>((e[0] << 8) + e[1]);
            status = ChipWriteRegister(camera, reg, e[2]);
            if (reg == 0xB301)
                camera->SensorBusValue = e[2];
            break;
        }
        case 0xDD:
            SleepMs(e[1] * 256u + e[2]);
            break;
        default:
            DriverLog("usbkm518: script entry %u has unknown action 0x%02X, skipped", i, e[3]);
            break;
        }
    }
    return status;
}

NTSTATUS ProbeSensor(CameraContext* camera) {
    camera->SensorClass = 0;
    ChipWriteRegister(camera, 0xB016, camera->Settings.AudioEnable ? 3 : 11);
    ChipStartHandshake(camera);
    UCHAR header = 0;
    if (NT_SUCCESS(ChipReadRegister(camera, 0xBFCF, &header)))
        camera->FrameHeaderLength = header;
    if (camera->Settings.Testmode) {
        camera->SensorIndex = kTestModeSensor;
        return STATUS_SUCCESS;
    }
    for (USHORT index = 0; index < kSensorCount; ++index) {
        const ProbeEntry& e = kSensors[index];
        ChipWriteRegister(camera, 0xB334, 2);
        ChipWriteRegister(camera, 0xB300, e.b300_first);
        ChipWriteRegister(camera, 0xB300, e.b300_second);
        ChipWriteRegister(camera, 0xB308, 1);
        ChipWriteRegister(camera, 0xB309, 12);
        if (index == 1)
            ChipWriteRegister(camera, 0xB334, 1);
        ChipWriteRegister(camera, 0xB335, e.bus_address);
        ChipWriteRegister(camera, 0xB301, e.b301);
        if (Matches(camera, index)) {
            camera->SensorIndex = index;
            camera->SensorClass = e.sensor_class;
            return STATUS_SUCCESS;
        }
    }
    DriverLog("usbkm518: no sensor answered, MI2010_SOC assumed");
    camera->SensorIndex = kSensorMI2010SOC;
    return STATUS_SUCCESS;
}

NTSTATUS ConfigureSensorForMode(CameraContext* camera) {
    PoolText path;
    if (!path.text)
        return STATUS_INSUFFICIENT_RESOURCES;
    const ULONG w = camera->FrameWidth;
    const ULONG alternate = camera->AlternateSetting;
    const bool class_low = camera->SensorClass < 2;

    camera->BandwidthTooLow = 0;
    InterlockedExchange(&camera->FrameDelivered, 0);
    InterlockedExchange(&camera->FocusScriptLoaded, 0);
    camera->FrameRateMaskIndex = 16;
    camera->CompressedMode = ChooseCompressedMode(camera, w);

    ChipWriteRegister(camera, 0xB016,
                      camera->Settings.AudioEnable ? (class_low ? 0 : 2) : (class_low ? 8 : 10));
    ChipStartHandshake(camera);
    ChipWriteRegister(camera, 0xBFFF, 0);

    if (camera->Settings.Testmode) {
        std::memcpy(camera->GammaT, kTestGammaT, sizeof kTestGammaT);
        std::memcpy(camera->MatrixT, kTestMatrixT, sizeof kTestMatrixT);
        ExpandGammaLut(camera->GammaT, camera->GammaLut);
        return STATUS_SUCCESS;
    }

    const ULONG area = SizeArea(camera, w);
    const char* script = ScriptFor(camera, area, w, alternate);
    if (camera->BandwidthTooLow) {
        if (camera->TestPictureRaw && camera->TestPictureWork)
            LoadTestPicture(camera->TestPictureRaw, camera->TestPictureWork);
        return STATUS_SUCCESS;
    }

    if (area == 1600 && camera->SensorClass == 4) {
        RunNamedScript(camera, path.text, "InitSVGA");
        if (!WaitForUxgaState(camera))
            return STATUS_IO_TIMEOUT;
    }
    RunNamedScript(camera, path.text, script);
    for (USHORT reg = 0xBFEC; reg <= 0xBFEF; ++reg)
        ChipWriteRegister(camera, reg, 255);
    if (camera->CompressedMode) {
        ChipWriteRegister(camera, 0xB612, 248);
        ChipWriteRegister(camera, 0xB613, w < 640 ? 81 : 129);
    }

    const char* block = area == 160                    ? "\\InitQQVGA_AE"
                        : area == 320                  ? "\\InitQVGA_AE"
                        : area == 1280 || area == 1600 ? "\\InitSXGA_AE"
                                                       : "\\InitVGA_AE";
    if (SensorKeyPath(camera, block, path.text, 256) &&
        NT_SUCCESS(ReadRegistryBinary(camera, path.text))) {
        if (camera->Script.Count * 4 >= sizeof camera->ExposureBlock) {
            std::memcpy(camera->ExposureBlock, camera->Script.Entries,
                        sizeof camera->ExposureBlock);
            InitExposure(camera);
        } else {
            DriverLog("usbkm518: exposure block %s shorter than 24 bytes, not used", path.text);
        }
    }

    RegistryKey tables;
    if (SensorKeyPath(camera, "\\Settings", path.text, 256))
        OpenDeviceSubkey(camera, path.text, false, &tables);
    ReadTable(tables.get(), "RJMatrixT", camera->RJMatrixT, sizeof camera->RJMatrixT);
    ReadTable(tables.get(), "MatrixT", camera->MatrixT, sizeof camera->MatrixT);
    ReadTable(tables.get(), "GammaT", camera->GammaT, sizeof camera->GammaT);
    ULONG gamma = 10;
    if (tables)
        QueryDword(tables.get(), "Gamma", &gamma);
    camera->Settings.Gamma = gamma < 1 ? 1 : gamma > 16 ? 16 : gamma;
    ExpandGammaLut(camera->GammaT, camera->GammaLut);

    ApplyAllSettings(camera);
    camera->SensorConfigured = TRUE;
    ChipWriteRegister(camera, 0xB301, 69);
    return STATUS_SUCCESS;
}

BOOLEAN NeedsModeChange(const CameraContext* camera, ULONG a, ULONG b) {
    if (camera->SensorClass == 0) {
        a = a > 640 ? 640 : a;
        b = b > 640 ? 640 : b;
    }
    if (a == b)
        return FALSE;
    if (a < 320)
        return b >= 320;
    if (a < 640)
        return b != 320 && b != 352;
    if (a < 1280)
        return b != 640 && b != 800 && b != 1024;
    if (a < 1600)
        return b != 1280;
    return b != 1600;
}

void SetChipOutputSize(CameraContext* camera, ULONG width) {
    if (camera->Settings.Testmode)
        return;
    struct Window {
        UCHAR high;
        UCHAR regs[10]; // 0xBC02-0xBC06, 0xBC08-0xBC0C
        USHORT out_w, out_h;
        ULONG half_pixels;
        UCHAR level;
    };
    static constexpr Window kSmall = {0xF0, {8, 32, 48, 32, 8, 20, 40, 24, 40, 4}, 160, 120, 9600,
                                      41};
    static constexpr Window kMiddle = {0xD0, {8, 112, 8, 0, 0, 60, 64, 4, 0, 0}, 320, 240, 38400,
                                       61};
    static constexpr Window kLarge = {0x70, {8, 32, 48, 32, 8, 20, 40, 24, 40, 4}, 640, 480, 153600,
                                      101};
    const Window& win = width < 320 ? kSmall : width < 640 ? kMiddle : kLarge;
    UCHAR bc00 = 0;
    ChipReadRegister(camera, 0xBC00, &bc00);
    ChipWriteRegister(camera, 0xBC00, static_cast<UCHAR>((bc00 & 0x0F) | win.high));
    for (int i = 0; i < 5; ++i)
        ChipWriteRegister(camera, static_cast<USHORT>(0xBC02 + i), win.regs[i]);
    for (int i = 0; i < 5; ++i)
        ChipWriteRegister(camera, static_cast<USHORT>(0xBC08 + i), win.regs[5 + i]);
    if (!camera->CompressedMode)
        return;
    ChipWriteRegister(camera, 0xB603, static_cast<UCHAR>(win.out_w >> 8));
    ChipWriteRegister(camera, 0xB602, static_cast<UCHAR>(win.out_w & 0xFF));
    ChipWriteRegister(camera, 0xB605, static_cast<UCHAR>(win.out_h >> 8));
    ChipWriteRegister(camera, 0xB604, static_cast<UCHAR>(win.out_h & 0xFF));
    ChipWriteRegister(camera, 0xB618, static_cast<UCHAR>(win.half_pixels >> 16));
    ChipWriteRegister(camera, 0xB617, static_cast<UCHAR>(win.half_pixels >> 8));
    ChipWriteRegister(camera, 0xB616, static_cast<UCHAR>(win.half_pixels));
    ChipWriteRegister(camera, 0xB613, win.level);
}

void SensorEnable(CameraContext* camera, BOOLEAN on) {
    if (camera->Settings.Testmode)
        return;
    ChipWriteRegister(camera, 0xB301, on ? static_cast<UCHAR>(camera->SensorBusValue) : 1);
}

void SensorStandby(CameraContext* camera) {
    if (camera->Settings.Testmode)
        return;
    ChipWriteRegister(camera, 0xB003, 0x19);
    ChipWriteRegister(camera, 0xB300, 0x08);
}

void ChipWriteRegisterBlock(CameraContext* camera, USHORT first, const UCHAR* bytes, ULONG count) {
    if (camera->Settings.Testmode)
        return;
    for (ULONG i = 0; i < count; ++i)
        ChipWriteRegister(camera, static_cast<USHORT>(first + i), bytes[i]);
}
