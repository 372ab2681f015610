#include "launcher_resources.h"

#include <cstdint>

// The generator's blob of packed pictures, taken into the program as it is.
asm(".section .rodata\n"
    ".balign 16\n"
    "launcher_art_blob:\n"
    ".incbin \"" LAUNCHER_ART_BLOB "\"\n"
    ".previous\n");
extern "C" const uint8_t launcher_art_blob[] __attribute__((visibility("hidden")));

namespace launcher {
namespace {

struct Picture {
    UINT id;
    uint32_t size, offset;
};

const Picture kPictures[] = {
#include "launcher_art_index.inc"
};

struct String {
    UINT id;
    const char* text;
};

const String kStrings[] = {
    {133, "Install QK318"},
    {134, "Install Sample File"},
    {135, "User's Manual "},
    {136, "Get Acrobat Reader"},
    {137, "Exit"},
    {138, "Create sample file."},
    {139, "View User Manual (Acrobat Reader needs to be installed.)"},
    {140, "The program QK318 needs to be installed first for the Samples to exist.\nPlease install "
          "QK318."},
    {141, "The creation of sample files was canceled."},
    {142, "Sample files were created."},
    {143, "Click on \"Get Acrobat Reader\" button below to view the manual."},
};

} // namespace

std::string LoadString(UINT id) {
    for (const String& s : kStrings)
        if (s.id == id)
            return s.text;
    return {};
}

ui::Dib LoadBitmap(UINT id) {
    for (const Picture& p : kPictures)
        if (p.id == id)
            return ui::Dib::FromPacked(launcher_art_blob + p.offset, p.size);
    return {};
}

} // namespace launcher
