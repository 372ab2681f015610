// Kernel-streaming records as a client sees them: formats, ranges, video-info headers, property
// records, frame information, and the camera's private property record and command. Each is a
// little-endian record of fixed-width fields with its padding spelled out, so that its bytes are
// the same as on the 32-bit system; handles and addresses inside them are 32-bit values.
//
// Addresses that a client puts into a record ("caller addresses") are not pointers here: they are
// numbers the client registered in a CallerMemory table with a length and an access, and the
// driver resolves them with ProbeForRead / ProbeForWrite into checked spans.
#pragma once

#include "platform/com.h"
#include "platform/kernel/wdm.h"
#include "platform/km_control.h" // the camera control command, one definition for all

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little, "records are kept in host order");

// ---------------------------------------------------------------------------------------------
// Identifiers
inline constexpr GUID KSDATAFORMAT_TYPE_VIDEO = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID KSMEDIUMSETID_Standard = {
    0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Connection = {
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP = {
    0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID PROPSETID_VIDCAP_VIDEOCONTROL = {
    0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID PROPSETID_VIDCAP_DROPPEDFRAMES = {
    0xC6E13344, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID KSEVENTSETID_VIDCAPTOSTI = {
    0xDB47DE20, 0xF628, 0x11D1, {0xBA, 0x41, 0x00, 0xA0, 0xC9, 0x0D, 0x2B, 0x05}};
inline constexpr GUID PINNAME_VIDEO_CAPTURE = {
    0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PINNAME_VIDEO_STILL = {
    0xFB6C428A, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// The video subtype whose first word is a four-character code.
constexpr GUID KsFourccSubtype(uint32_t fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr uint32_t KsFourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002
#define KSPROPERTY_TYPE_BASICSUPPORT 0x00000200

// ---------------------------------------------------------------------------------------------
// Records
struct KSPROPERTY { // also KSEVENT, KSMETHOD
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
};

using PKSPROPERTY = KSPROPERTY*;

struct KSMULTIPLE_ITEM {
    uint32_t Size;
    uint32_t Count;
};

struct KSDATAFORMAT { // also KSDATARANGE
    uint32_t FormatSize;
    uint32_t Flags;
    uint32_t SampleSize;
    uint32_t Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
using PKSDATAFORMAT = KSDATAFORMAT*;
using PKSDATARANGE = KSDATAFORMAT*;

struct KS_RECT {
    int32_t left, top, right, bottom;
};
struct KS_SIZE {
    int32_t cx, cy;
};

struct KS_BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct KS_VIDEOINFOHEADER {
    KS_RECT rcSource;
    KS_RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    int64_t AvgTimePerFrame; // 100 ns
    KS_BITMAPINFOHEADER bmiHeader;
};

struct KS_VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    uint32_t VideoStandard;
    KS_SIZE InputSize;
    KS_SIZE MinCroppingSize;
    KS_SIZE MaxCroppingSize;
    int32_t CropGranularityX, CropGranularityY;
    int32_t CropAlignX, CropAlignY;
    KS_SIZE MinOutputSize;
    KS_SIZE MaxOutputSize;
    int32_t OutputGranularityX, OutputGranularityY;
    int32_t StretchTapsX, StretchTapsY;
    int32_t ShrinkTapsX, ShrinkTapsY;
    uint32_t Padding; // the 64-bit intervals start on a multiple of 8
    int64_t MinFrameInterval;
    int64_t MaxFrameInterval;
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
};

struct KS_DATARANGE_VIDEO {
    KSDATARANGE DataRange;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t StreamDescriptionFlags;
    uint32_t MemoryAllocationFlags;
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};

struct KS_DATAFORMAT_VIDEOINFOHEADER {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};

struct KSPROPERTY_VIDEOPROCAMP_S {
    KSPROPERTY Property;
    int32_t Value;
    uint32_t Flags;
    uint32_t Capabilities;
    uint32_t Padding;
};

struct KSPROPERTY_VIDEOCONTROL_CAPS_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t VideoControlCaps;
};

struct KSPROPERTY_VIDEOCONTROL_MODE_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    int32_t Mode;
};

struct KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t RangeIndex;
    KS_SIZE Dimensions;
    int64_t CurrentActualFrameRate;
    int64_t CurrentMaxAvailableFrameRate;
};

struct KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t RangeIndex;
    KS_SIZE Dimensions;
};

struct KSPROPERTY_DROPPEDFRAMES_CURRENT_S {
    KSPROPERTY Property;
    int64_t PictureNumber;
    int64_t DropCount;
    uint32_t AverageFrameSize;
    uint32_t Padding;
};

struct KSALLOCATOR_FRAMING {
    uint32_t OptionsFlags; // RequirementsFlags
    uint32_t PoolType;
    uint32_t Frames;
    uint32_t FrameSize;
    uint32_t FileAlignment;
    uint32_t Reserved;
};

struct KS_FRAME_INFO {
    uint32_t ExtendedHeaderSize;
    uint32_t dwFrameFlags;
    int64_t PictureNumber;
    int64_t DropCount;
    uint32_t hDirectDraw;    // a 32-bit handle
    uint32_t hSurfaceHandle; // a 32-bit handle
    KS_RECT DirectDrawRect;
    uint32_t lSurfacePitch;
    uint32_t Reserved2;
    uint32_t Reserved3;
    uint32_t Reserved4;
};

// The camera's private property record (set, item, flags, then the item's fields).
struct KMCustomProperty {
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
    uint32_t Value;
    uint32_t Mode;
    uint32_t RegisterType;
    uint8_t Unused[32];
    uint16_t PassMode;
    uint16_t PassRequest; // the request code in the low byte
    uint32_t PassData;    // caller address
    uint32_t PassLength;
    uint16_t PassValueRef; // 16-bit caller address
    uint16_t PassIndex;
    uint32_t Unused2;
    uint32_t RecordRef; // caller address
    uint32_t Unused3;
};

// One vendor request as a client spells it.
struct KMVendorBlock {
    uint8_t Request;
    uint8_t Padding0[3];
    uint16_t Value;
    uint16_t Padding1;
    uint16_t Index;
    uint16_t Padding2;
    uint8_t Direction; // non-zero: device to host
    uint8_t Padding3[3];
    uint8_t Data[64];
    uint32_t Length;
};

#define KS_CHECK_RECORD(type, size)                                                                \
    static_assert(sizeof(type) == (size), #type " size");                                          \
    static_assert(std::is_trivially_copyable_v<type>, #type " is plain data")

KS_CHECK_RECORD(KSPROPERTY, 24);
KS_CHECK_RECORD(KSMULTIPLE_ITEM, 8);
KS_CHECK_RECORD(KSDATAFORMAT, 64);
KS_CHECK_RECORD(KS_BITMAPINFOHEADER, 40);
KS_CHECK_RECORD(KS_VIDEOINFOHEADER, 88);
KS_CHECK_RECORD(KS_VIDEO_STREAM_CONFIG_CAPS, 128);
KS_CHECK_RECORD(KS_DATARANGE_VIDEO, 0x128);
KS_CHECK_RECORD(KS_DATAFORMAT_VIDEOINFOHEADER, 152);
KS_CHECK_RECORD(KSPROPERTY_VIDEOPROCAMP_S, 40);
KS_CHECK_RECORD(KSPROPERTY_VIDEOCONTROL_CAPS_S, 32);
KS_CHECK_RECORD(KSPROPERTY_VIDEOCONTROL_MODE_S, 32);
KS_CHECK_RECORD(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, 56);
KS_CHECK_RECORD(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S, 40);
KS_CHECK_RECORD(KSPROPERTY_DROPPEDFRAMES_CURRENT_S, 48);
KS_CHECK_RECORD(KSALLOCATOR_FRAMING, 24);
KS_CHECK_RECORD(KS_FRAME_INFO, 64);
KS_CHECK_RECORD(KMCustomProperty, 96);
KS_CHECK_RECORD(KMVendorBlock, 84);
KS_CHECK_RECORD(KMControlCommand, 52);

static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinBitsPerSecond) == 120);
static_assert(offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80);
static_assert(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == 208);
static_assert(offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader.bmiHeader) == 112);
static_assert(offsetof(KS_FRAME_INFO, PictureNumber) == 8);
static_assert(offsetof(KS_FRAME_INFO, DirectDrawRect) == 32);
static_assert(offsetof(KMCustomProperty, Value) == 24);
static_assert(offsetof(KMCustomProperty, PassMode) == 68);
static_assert(offsetof(KMCustomProperty, PassRequest) == 70);
static_assert(offsetof(KMCustomProperty, PassData) == 72);
static_assert(offsetof(KMCustomProperty, PassLength) == 76);
static_assert(offsetof(KMCustomProperty, PassValueRef) == 80);
static_assert(offsetof(KMCustomProperty, PassIndex) == 82);
static_assert(offsetof(KMCustomProperty, RecordRef) == 88);
static_assert(offsetof(KMVendorBlock, Value) == 4);
static_assert(offsetof(KMVendorBlock, Index) == 8);
static_assert(offsetof(KMVendorBlock, Direction) == 12);
static_assert(offsetof(KMVendorBlock, Data) == 16);
static_assert(offsetof(KMVendorBlock, Length) == 80);
static_assert(offsetof(KMControlCommand, Status) == 16);
static_assert(offsetof(KMControlCommand, Payload) == 20);

// ---------------------------------------------------------------------------------------------
// Caller memory

enum class CallerAccess : uint32_t { Read = 1, Write = 2, ReadWrite = 3 };

#define STATUS_ACCESS_VIOLATION ((NTSTATUS)0xC0000005)

// The client's memory regions that records may name. Addresses are handed out from 0x100 upwards
// with gaps between regions, so the first regions also have 16-bit addresses.
class PLATFORM_KERNEL_API CallerMemory {
public:
    // The caller address of the region's first byte.
    uint32_t Register(void* data, uint32_t length, CallerAccess access);

    // The span [address, address + length) when it lies inside one region with that access;
    // a zero-length span of a valid region is allowed.
    NTSTATUS Resolve(uint32_t address, uint32_t length, CallerAccess access, void** span) const;

private:
    struct Region {
        uint32_t base;
        uint32_t length;
        CallerAccess access;
        uint8_t* data;
    };
    mutable std::mutex lock_;
    std::vector<Region> regions_;
    uint32_t next_ = 0x100;
};

extern "C" {
// Stand-ins for the kernel's probes of user memory: a status in place of an exception.
PLATFORM_KERNEL_API NTSTATUS ProbeForRead(const CallerMemory* memory, uint32_t address,
                                          uint32_t length, const void** span);
PLATFORM_KERNEL_API NTSTATUS ProbeForWrite(const CallerMemory* memory, uint32_t address,
                                           uint32_t length, void** span);
}
