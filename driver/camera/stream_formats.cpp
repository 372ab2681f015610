#include "camera/stream_formats.h"

#include <cstring>

namespace {

constexpr uint32_t kYuy2 = 0x32595559, kI420 = 0x30323449, kMjpg = 0x47504A4D, kY411 = 0x31313459;
constexpr uint32_t kRgb24 = 1, kRgb565 = 2; // no four-character code

struct Row {
    uint32_t subtype;
    int32_t width, height;
    uint16_t bits;
    uint32_t sample;
    int64_t interval, min_interval, max_interval;
    int32_t min_bps, max_bps;
};

constexpr int64_t kMin = 100000, kMax = 10000000;
constexpr Row kRows[kFormatRows] = {
    {kYuy2, 160, 120, 16, 38400, 333333, kMin, kMax, 307200, 30720000},
    {kYuy2, 320, 240, 16, 153600, 333333, kMin, kMax, 1228800, 122880000},
    {kYuy2, 640, 480, 16, 614400, 333333, kMin, kMax, 4915200, 491520000},
    {kYuy2, 176, 144, 16, 50688, 333333, kMin, kMax, 405504, 40550400},
    {kYuy2, 352, 288, 16, 202752, 333333, kMin, kMax, 1622016, 162201600},
    {kYuy2, 640, 480, 16, 614400, 333333, kMin, kMax, 4915200, 147456000},
    {kYuy2, 1280, 1024, 16, 2621440, 333333, kMin, kMax, 20971520, 629145600},
    {kYuy2, 1280, 960, 16, 2457600, 666666, kMin, kMax, 19660800, 589824000},
    {kYuy2, 800, 600, 16, 960000, 333333, kMin, kMax, 7680000, 230400000},
    {kYuy2, 1024, 768, 16, 1572864, 333333, kMin, kMax, 12582912, 377487360},
    {kYuy2, 1600, 1200, 16, 3840000, 1666666, kMin, kMax, 30720000, 460800000},
    {kYuy2, 480, 360, 16, 345600, 333333, kMin, kMax, 2764800, 165888000},
    {kRgb24, 640, 480, 24, 921600, 333333, kMin, kMax, 7372800, 737280000},
    {kRgb24, 800, 600, 24, 1440000, 333333, kMin, kMax, 11520000, 1152000000},
    {kRgb24, 1024, 768, 24, 2359296, 333333, kMin, kMax, 18874368, 1887436800},
    {kRgb24, 352, 288, 24, 304128, 333333, kMin, kMax, 2433024, 243302400},
    {kRgb24, 1280, 1024, 24, 3932160, 333333, kMin, kMax, 31457280, 943718400},
    {kRgb24, 1440, 900, 24, 3888000, 333333, kMin, kMax, 31104000, 933120000},
    {kRgb24, 1280, 960, 24, 3686400, 666666, kMin, kMax, 29491200, 884736000},
    {kRgb24, 320, 240, 24, 230400, 333333, kMin, kMax, 1843200, 184320000},
    {kRgb24, 160, 120, 24, 57600, 333333, kMin, kMax, 460800, 46080000},
    {kRgb24, 176, 144, 24, 76032, 333333, kMin, kMax, 608256, 60825600},
    {kRgb24, 1600, 1200, 24, 5760000, 1666666, kMin, kMax, 46080000, 1382400000},
    {kI420, 1024, 768, 12, 1179648, 333333, kMin, kMax, 9437184, 943718400},
    {kI420, 640, 480, 12, 460800, 333333, kMin, kMax, 3686400, 368640000},
    {kI420, 320, 240, 12, 115200, 333333, kMin, kMax, 921600, 92160000},
    {kI420, 160, 120, 12, 28800, 333333, kMin, kMax, 230400, 23040000},
    {kI420, 176, 144, 12, 38016, 333333, kMin, kMax, 304128, 30412800},
    {kI420, 352, 288, 12, 152064, 333333, kMin, kMax, 1216512, 121651200},
    {kRgb24, 320, 240, 24, 230400, 333333, kMin, kMax, 1843200, 184320000},
    {kRgb24, 352, 288, 24, 304128, 333333, kMin, kMax, 2433024, 243302400},
    {kRgb24, 160, 120, 24, 57600, 333333, kMin, kMax, 460800, 46080000},
    {kRgb24, 176, 144, 24, 76032, 333333, kMin, kMax, 608256, 60825600},
    {kRgb24, 640, 480, 24, 921600, 333333, kMin, kMax, 7372800, 737280000},
    {kRgb24, 800, 600, 24, 1440000, 333333, kMin, kMax, 11520000, 1152000000},
    {kRgb24, 1024, 768, 24, 2359296, 333333, kMin, kMax, 18874368, 1887436800},
    {kRgb24, 1280, 960, 24, 3686400, 666666, kMin, kMax, 29491200, 884736000},
    {kRgb24, 1280, 1024, 24, 3932160, 333333, kMin, kMax, 31457280, 943718400},
    {kRgb24, 1600, 1200, 24, 5760000, 333333, kMin, 1000000, 46080000, 460800000},
    {kMjpg, 640, 480, 24, 2457600, 1111111, 666667, 3333333, 2764800, 13824000},
    {kMjpg, 800, 600, 24, 3840000, 1111111, 666667, 3333333, 4320000, 21600000},
    {kMjpg, 320, 240, 24, 0, 400000, 333333, 3333333, 691200, 6912000},
    {kMjpg, 1280, 960, 24, 9830400, 1111111, 666667, 3333333, 11059200, 55296000},
    {kMjpg, 1280, 1024, 24, 10485760, 1111111, 666667, 3333333, 11796480, 58982400},
    {kMjpg, 160, 120, 24, 153600, 1111111, 666667, 3333333, 172800, 864000},
    {kMjpg, 720, 486, 24, 0, 333333, kMin, kMax, 5598720, 559872000},
    {kMjpg, 720, 576, 24, 0, 333333, kMin, kMax, 6635520, 663552000},
    {kRgb565, 640, 480, 16, 614400, 333333, kMin, kMax, 4915200, 491520000},
    {kRgb565, 320, 240, 16, 153600, 333333, kMin, kMax, 1228800, 122880000},
    {kRgb565, 160, 120, 16, 38400, 333333, kMin, kMax, 307200, 30720000},
    {kRgb565, 1280, 1024, 16, 2621440, 333333, kMin, kMax, 20971520, 2097152000},
    {kRgb565, 1280, 960, 16, 2457600, 333333, kMin, kMax, 19660800, 1966080000},
    {kY411, 640, 480, 12, 460800, 333333, kMin, kMax, 3686400, 368640000},
};

constexpr GUID kRgb24Subtype = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kRgb565Subtype = {
    0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct Ranges {
    KS_DATARANGE_VIDEO row[kFormatRows];
};

const Ranges& AllRanges() {
    static const Ranges ranges = [] {
        Ranges r{};
        for (ULONG i = 0; i < kFormatRows; ++i) {
            const Row& s = kRows[i];
            KS_DATARANGE_VIDEO& v = r.row[i];
            v.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
            v.DataRange.SampleSize = s.sample;
            v.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
            v.DataRange.SubFormat = s.subtype == kRgb24    ? kRgb24Subtype
                                    : s.subtype == kRgb565 ? kRgb565Subtype
                                                           : KsFourccSubtype(s.subtype);
            v.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
            v.bFixedSizeSamples = i == 41 ? 0 : 1;
            v.bTemporalCompression = 1;
            KS_VIDEO_STREAM_CONFIG_CAPS& caps = v.ConfigCaps;
            caps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
            caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = {s.width, s.height};
            caps.MinOutputSize = caps.MaxOutputSize = {s.width, s.height};
            caps.MinFrameInterval = s.min_interval;
            caps.MaxFrameInterval = s.max_interval;
            caps.MinBitsPerSecond = s.min_bps;
            caps.MaxBitsPerSecond = s.max_bps;
            KS_VIDEOINFOHEADER& h = v.VideoInfoHeader;
            h.rcSource = h.rcTarget = {0, 0, s.width, s.height};
            h.dwBitRate = static_cast<uint32_t>(s.min_bps);
            h.AvgTimePerFrame = s.interval;
            h.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
            h.bmiHeader.biWidth = s.width;
            h.bmiHeader.biHeight = s.height;
            h.bmiHeader.biPlanes = 1;
            h.bmiHeader.biBitCount = s.bits;
            h.bmiHeader.biCompression = s.subtype == kRgb24 || s.subtype == kRgb565 ? 0 : s.subtype;
            h.bmiHeader.biSizeImage = s.subtype == kMjpg
                                          ? static_cast<uint32_t>(s.width * s.height * 3)
                                          : static_cast<uint32_t>(s.width * s.height * s.bits / 8);
        }
        return r;
    }();
    return ranges;
}

struct List {
    const ULONG* rows;
    ULONG count;
};

template <size_t N> constexpr List Of(const ULONG (&rows)[N]) {
    return {rows, N};
}

constexpr ULONG kTestCapture[] = {2,  1,  0,  6,  7,  8,  11, 10, 39, 41, 42, 43, 44, 45,
                                  46, 40, 18, 12, 19, 20, 16, 22, 24, 25, 26, 52, 3,  4};
constexpr ULONG kTestStill[] = {33, 29, 31, 35, 36, 37};
constexpr ULONG kDefaultCapture[] = {12, 15, 19, 21, 20, 13, 2, 4, 1, 3, 0, 8};
constexpr ULONG kDefaultStill[] = {33, 29, 30, 31, 32, 34};
constexpr ULONG kHsCapture[] = {12, 15, 19, 21, 20, 13, 14, 18, 2, 4, 1, 3, 0, 8, 9, 7};
constexpr ULONG kHsSmallCapture[] = {19, 12, 15, 21, 20, 13, 14, 18, 1, 2, 4, 3, 0, 8, 9, 7};
constexpr ULONG kHsStill[] = {33, 29, 30, 31, 32, 34, 35, 36};
constexpr ULONG kLargeCapture[] = {22, 13, 12, 15, 19, 21, 20, 18, 10, 8, 2, 4, 1, 3, 0, 7};
constexpr ULONG kLargeStill[] = {34, 33, 29, 30, 31, 32, 36, 38};
constexpr ULONG kFsCapture[] = {12, 15, 19, 21, 20, 13, 18, 2, 4, 1, 3, 0, 8, 7};
constexpr ULONG kFsSmallCapture[] = {19, 12, 15, 21, 20, 13, 18, 1, 2, 4, 3, 0, 8, 7};
constexpr ULONG kFsStill[] = {33, 29, 30, 31, 32, 34, 36};
// Only the sizes the chip's JPEG window can send (it encodes at most 640 x 480); stills stay
// uncompressed.
constexpr ULONG kMjpgCapture[] = {39, 41, 44};
constexpr ULONG kMjpgStill[] = {33, 29, 31};

constexpr List kLists[8][2] = {
    {Of(kTestCapture), Of(kTestStill)},   {Of(kDefaultCapture), Of(kDefaultStill)},
    {Of(kHsCapture), Of(kHsStill)},       {Of(kHsSmallCapture), Of(kHsStill)},
    {Of(kLargeCapture), Of(kLargeStill)}, {Of(kFsCapture), Of(kFsStill)},
    {Of(kFsSmallCapture), Of(kFsStill)},  {Of(kMjpgCapture), Of(kMjpgStill)},
};

// One table for the whole driver.
volatile LONG g_table = static_cast<LONG>(StreamTable::Default);

const List& ListOf(ULONG pin) {
    return kLists[static_cast<ULONG>(CurrentStreamTable())][pin ? 1 : 0];
}

struct Pointers {
    const KSDATAFORMAT* list[8][2][28];
};

const Pointers& AllPointers() {
    static const Pointers pointers = [] {
        Pointers p{};
        for (int t = 0; t < 8; ++t)
            for (int pin = 0; pin < 2; ++pin)
                for (ULONG i = 0; i < kLists[t][pin].count; ++i)
                    p.list[t][pin][i] = &AllRanges().row[kLists[t][pin].rows[i]].DataRange;
        return p;
    }();
    return pointers;
}

bool Same(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

} // namespace

const KS_DATARANGE_VIDEO& FormatRow(ULONG row) {
    return AllRanges().row[row < kFormatRows ? row : 0];
}

StreamTable ChooseStreamTable(const CameraContext* c) {
    StreamTable t;
    const USHORT s = c->SensorIndex;
    const bool listed =
        s == 2 || s == 4 || s == 9 || s == 11 || s == 12 || (s >= 17 && s <= 21) || s == 23;
    if (c->Settings.Testmode)
        t = StreamTable::Test;
    else if (c->Settings.DeviceModel == kMotionJpegDeviceModel)
        t = StreamTable::MotionJpeg;
    else if (!c->LargeFrameSupport)
        t = c->Settings.VideoFMT ? StreamTable::FullSpeedSmall : StreamTable::FullSpeed;
    else if (s == 14 || s == 22)
        t = StreamTable::Large;
    else if (listed)
        t = c->Settings.VideoFMT ? StreamTable::HighSpeedSmall : StreamTable::HighSpeed;
    else
        t = StreamTable::Default;
    InterlockedExchange(&g_table, static_cast<LONG>(t));
    return t;
}

StreamTable CurrentStreamTable() {
    return static_cast<StreamTable>(g_table);
}

ULONG StreamRows(ULONG pin, const ULONG** rows) {
    *rows = ListOf(pin).rows;
    return ListOf(pin).count;
}

ULONG StreamFormats(ULONG pin, const KSDATAFORMAT* const** formats) {
    *formats = AllPointers().list[static_cast<ULONG>(CurrentStreamTable())][pin ? 1 : 0];
    return ListOf(pin).count;
}

LONG CameraCheckFormat(ULONG pin, const void* format, ULONG length) {
    if (pin > 1 || !format || length < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER))
        return -1;
    KS_DATAFORMAT_VIDEOINFOHEADER f;
    std::memcpy(&f, format, sizeof f);
    const KS_BITMAPINFOHEADER& bmi = f.VideoInfoHeader.bmiHeader;
    if (f.DataFormat.FormatSize < sizeof f || f.DataFormat.FormatSize > length ||
        bmi.biSize >= 0xFFFFFFD0u || bmi.biSize + 112 > f.DataFormat.FormatSize ||
        !Same(f.DataFormat.Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO))
        return -1;
    const List& list = ListOf(pin);
    for (ULONG i = 0; i < list.count; ++i) {
        const KS_DATARANGE_VIDEO& r = AllRanges().row[list.rows[i]];
        const KS_BITMAPINFOHEADER& rb = r.VideoInfoHeader.bmiHeader;
        if (Same(f.DataFormat.MajorFormat, r.DataRange.MajorFormat) &&
            Same(f.DataFormat.SubFormat, r.DataRange.SubFormat) &&
            Same(f.DataFormat.Specifier, r.DataRange.Specifier) && bmi.biWidth == rb.biWidth &&
            bmi.biHeight == rb.biHeight && bmi.biSizeImage == rb.biSizeImage &&
            f.DataFormat.SampleSize >= bmi.biSizeImage)
            return static_cast<LONG>(list.rows[i]);
    }
    return -1;
}

NTSTATUS CameraDataIntersection(ULONG pin, const void* range, ULONG range_length, PVOID out,
                                ULONG out_length, PULONG returned) {
    *returned = 0;
    if (pin > 1)
        return STATUS_INVALID_PARAMETER;
    if (!range || range_length < sizeof(KS_DATARANGE_VIDEO))
        return STATUS_NOT_FOUND;
    KS_DATARANGE_VIDEO caller;
    std::memcpy(&caller, range, sizeof caller);
    const List& list = ListOf(pin);
    for (ULONG i = 0; i < list.count; ++i) {
        const KS_DATARANGE_VIDEO& r = AllRanges().row[list.rows[i]];
        if (caller.DataRange.FormatSize != r.DataRange.FormatSize ||
            !Same(caller.DataRange.MajorFormat, r.DataRange.MajorFormat) ||
            !Same(caller.DataRange.SubFormat, r.DataRange.SubFormat) ||
            !Same(caller.DataRange.Specifier, r.DataRange.Specifier) ||
            !Same(caller.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO) ||
            caller.bFixedSizeSamples != r.bFixedSizeSamples ||
            caller.bTemporalCompression != r.bTemporalCompression ||
            caller.StreamDescriptionFlags != r.StreamDescriptionFlags ||
            caller.MemoryAllocationFlags != r.MemoryAllocationFlags ||
            std::memcmp(&caller.ConfigCaps, &r.ConfigCaps, sizeof r.ConfigCaps) != 0 ||
            caller.VideoInfoHeader.bmiHeader.biWidth != r.VideoInfoHeader.bmiHeader.biWidth ||
            caller.VideoInfoHeader.bmiHeader.biHeight != r.VideoInfoHeader.bmiHeader.biHeight)
            continue;
        const ULONG bi_size = caller.VideoInfoHeader.bmiHeader.biSize;
        if (bi_size >= 0xFFFFFFD0u || caller.DataRange.FormatSize < bi_size + 256 ||
            range_length < bi_size + 256)
            return STATUS_INVALID_PARAMETER;
        const ULONG size = bi_size + 112;
        if (out_length == 0) {
            *returned = size;
            return STATUS_BUFFER_OVERFLOW;
        }
        if (out_length < size)
            return STATUS_BUFFER_TOO_SMALL;
        auto* bytes = static_cast<PUCHAR>(out);
        std::memcpy(bytes, range, sizeof(KSDATAFORMAT));
        // The caller's video-info header and bitmap header, as far as biSize says.
        std::memcpy(bytes + sizeof(KSDATAFORMAT),
                    static_cast<const UCHAR*>(range) +
                        offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader),
                    48 + bi_size);
        auto* f = static_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(out);
        f->DataFormat.FormatSize = size;
        KS_BITMAPINFOHEADER& bmi = f->VideoInfoHeader.bmiHeader;
        const int32_t height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
        bmi.biSizeImage =
            static_cast<uint32_t>(((bmi.biWidth * bmi.biBitCount + 31) / 32) * 4 * height);
        f->DataFormat.SampleSize = bmi.biSizeImage;
        KS_VIDEOINFOHEADER& h = f->VideoInfoHeader;
        if (h.AvgTimePerFrame > r.ConfigCaps.MaxFrameInterval) {
            h.AvgTimePerFrame = r.ConfigCaps.MaxFrameInterval;
            h.dwBitRate = static_cast<uint32_t>(r.ConfigCaps.MinBitsPerSecond);
        } else if (h.AvgTimePerFrame < r.ConfigCaps.MinFrameInterval) {
            h.AvgTimePerFrame = r.ConfigCaps.MinFrameInterval;
            h.dwBitRate = static_cast<uint32_t>(r.ConfigCaps.MaxBitsPerSecond);
        }
        *returned = size;
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_FOUND;
}
