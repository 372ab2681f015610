// Picture files (JPEG, BMP, PNG) read and written through the image library, as plain rows of
// red, green and blue bytes, top row first, without padding. Paths are native or stored.
#pragma once

#include <platform/ui/file_dialog.h>

#include <cstdint>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// False when the file cannot be read as a picture.
bool ReadPictureFile(const std::string& path, RgbPicture& picture);
// The format follows the file's extension (jpg, jpeg, bmp, png, in any case); false when there
// is no such format or the file cannot be written. A failed write leaves no file behind.
bool WritePictureFile(const std::string& path, const RgbPicture& picture);
// A quarter turn clockwise.
RgbPicture TurnRight(const RgbPicture& picture);
// Asks for pictures to open, several at once, titled by string 2152 and starting at "*.jpg";
// `filter` lists the kinds offered.
ui::FileDialogResult AskForPictureFiles(const char* filter);
