// Picture files (JPEG, BMP, PNG) read and written through the image library, as plain rows of
// red, green and blue bytes, top row first, without padding. Paths are native or stored.
#pragma once

#include <platform/ui/file_dialog.h>

#include <cstdint>
#include <string>
#include <vector>

class wxImage;
namespace Vudaviz {
class Image;
}

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// False when the file cannot be read as a picture.
bool ReadPictureFile(const std::string& path, RgbPicture& picture);
// Why a file was not written, for the user: the system's words for the error number (a full
// disk, a folder that takes no writing), or a plain sentence when there is none.
std::string WriteFailureText(int error);
// The format follows the file's extension (jpg, jpeg, bmp, png, in any case); false when there
// is no such format or the file cannot be written. A failed write leaves no file behind; `why`,
// when given, gets the reason in words.
bool WritePictureFile(const std::string& path, const RgbPicture& picture,
                      std::string* why = nullptr);
// The picture file through the image library in the file's own format; the library's result
// (0 when it read).
unsigned long ReadImageFile(const std::string& path, Vudaviz::Image& image);
// The picture to a file of the path's format, JPEG at the given quality; the library's result.
// A failed write leaves no file behind and puts its reason in words into `why`, when given.
unsigned long WriteImageFile(const std::string& path, const Vudaviz::Image& image, double quality,
                             std::string* why = nullptr);
// The picture file through the toolkit; false when there is no such file or it does not load.
bool LoadPictureImage(const std::string& path, wxImage& image);
// How a picture came into the project (CopyPictureFile).
enum class PictureCopy {
    Copied,      // byte for byte
    Reduced,     // too large to hold: written smaller, in the same proportions
    NotAPicture, // nothing was written
    TooLarge,    // too large even reduced: nothing was written
    NotCopied,   // the file could not be opened
    NotWritten,  // the copy could not be written (a full disk): nothing was left of it
};

// The largest picture the program holds: no side above kMaxPictureSide and at most
// kMaxPictureBytes in rows of red, green and blue (the image library's own bounds).
constexpr int kMaxPictureSide = 1 << 15;
constexpr uint64_t kMaxPictureBytes = uint64_t(1) << 27;

// Copies the picture file `source` to `target` (both in stored form) when it reads whole as a
// picture. A JPEG too large to hold is written to `target` reduced to the largest size that
// fits. Nothing is left at `target` unless the result is Copied or Reduced; for NotWritten,
// `why` (when given) gets the reason in words.
PictureCopy CopyPictureFile(const std::string& source, const std::string& target,
                            std::string* why = nullptr);

// The pictures an import did not take, by why; told to the user together at its end.
struct RefusedPictures {
    std::vector<std::string> notCopied, notPictures, tooLarge;
    // "name: why" for each picture whose copy could not be written.
    std::vector<std::string> notWritten;
    // Keeps the name (with why it was not written) unless the result made a page.
    void Add(PictureCopy result, const std::string& name, const std::string& why = {});
    // One message for each reason that has names (nothing when none).
    void Report() const;
};

// A quarter turn clockwise.
RgbPicture TurnRight(const RgbPicture& picture);
// Asks for pictures to open, several at once, titled by string 2152 and starting at "*.jpg" in
// the user's Pictures folder (home when there is none); `filter` lists the kinds offered.
ui::FileDialogResult AskForPictureFiles(const char* filter);
