// The test picture shown when the camera cannot deliver (a 640 x 480 bitmap file turned into a
// YUY2 frame), and the frame dump files.
#include "chip/chip_io.h"

#include "image/image_library.h"

#include <cstring>

namespace {

HANDLE OpenFile(const char16_t* name, bool write) {
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    NTSTATUS status = ZwCreateFile(
        &file, write ? GENERIC_WRITE : GENERIC_READ, &attributes, &io, nullptr,
        FILE_ATTRIBUTE_NORMAL, write ? 0 : FILE_SHARE_READ, write ? FILE_OVERWRITE_IF : FILE_OPEN,
        FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
    return NT_SUCCESS(status) ? file : nullptr;
}

bool ReadExactly(HANDLE file, PVOID buffer, ULONG length) {
    IO_STATUS_BLOCK io{};
    return NT_SUCCESS(ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, length, nullptr,
                                 nullptr)) &&
           io.Information == length;
}

} // namespace

BOOLEAN LoadTestPicture(PUCHAR raw, PUCHAR work) {
    bool loaded = false;
    if (HANDLE file = OpenFile(u"\\SystemRoot\\System32\\VGA.raw", false)) {
        UCHAR header[54];
        // Read into a scratch copy first, so a short file leaves the picture as it was.
        auto* pixels = static_cast<PUCHAR>(
            ExAllocatePoolWithTag(PagedPool, kTestPictureBytes, kUsbCamPoolTag));
        if (pixels && ReadExactly(file, header, sizeof header) &&
            ReadExactly(file, pixels, kTestPictureBytes)) {
            std::memcpy(raw, pixels, kTestPictureBytes);
            loaded = true;
        }
        if (pixels)
            ExFreePool(pixels);
        ZwClose(file);
    }
    const ImageSize size{static_cast<int32_t>(kTestPictureWidth),
                         static_cast<int32_t>(kTestPictureHeight)};
    const int32_t bgr_to_rgb[3] = {2, 1, 0};
    ippiMirror_8u_C3IR(raw, 1920, size, 0);
    ippiSwapChannels_8u_C3IR(raw, 1920, size, bgr_to_rgb);
    ippiRGBToYUV422_8u_C3C2R(raw, 1920, work, 1280, size);
    return loaded ? TRUE : FALSE;
}

void BuildDumpRecord(PUCHAR record, ULONG width, ULONG height, ULONG tag, const UCHAR* rgb) {
    const uint32_t words[6] = {kDumpMagic, tag, 0, 0, width, height};
    for (int i = 0; i < 6; ++i) {
        for (int b = 0; b < 4; ++b)
            record[4 * i + b] = static_cast<UCHAR>(words[i] >> (8 * b));
    }
    std::memcpy(record + kDumpHeaderBytes, rgb, static_cast<size_t>(width) * height * 3);
}

NTSTATUS DumpFrameToFile(const FrameDumpTarget* target, const void* buffer, ULONG length,
                         ULONG tag) {
    char16_t name[] = u"\\SystemRoot\\Temp\\00000000.raw";
    if (target->Requested) {
        static const char16_t requested[] = u"\\SystemRoot\\Temp\\kmimg.raw";
        std::memcpy(name, requested, sizeof requested);
    } else {
        const size_t digits = 17; // after "\SystemRoot\Temp\"
        for (int i = 0; i < 8; ++i)
            name[digits + i] = u"0123456789ABCDEF"[(tag >> (28 - 4 * i)) & 0xF];
        const char16_t* extension = target->CompressedMode == 4   ? u"jpg"
                                    : target->CompressedMode == 5 ? u"dat"
                                                                  : u"raw";
        std::memcpy(name + digits + 9, extension, 3 * sizeof(char16_t));
    }
    HANDLE file = OpenFile(name, true);
    if (!file)
        return STATUS_OBJECT_PATH_NOT_FOUND;
    IO_STATUS_BLOCK io{};
    NTSTATUS status = ZwWriteFile(file, nullptr, nullptr, nullptr, &io, const_cast<PVOID>(buffer),
                                  length, nullptr, nullptr);
    ZwClose(file);
    return status;
}
