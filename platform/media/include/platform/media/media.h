// What the program and its tests need of the media layer beyond the graph interfaces: the USB
// ids of the program's cameras, text in the interfaces' UTF-16, and picture cameras.
#pragma once

#include <platform/media/dshow.h>

#include <string>
#include <utility>
#include <vector>

namespace media {

// The program's cameras, as the capture device's display name holds their USB ids (lower case).
// The camera model follows from the first of these found.
inline constexpr const char* kCameraProductIds[6] = {
    "vid_0518&pid_0518", "vid_0518&pid_2818", "vid_0518&pid_2918",
    "vid_0518&pid_3318", "vid_0518&pid_3418", "vid_0518&pid_3518",
};
// The id a picture camera gets unless it is given another one.
inline constexpr int kPictureCameraProductIndex = 3;

inline constexpr const char* kPictureCameraName = "QK318 Picture Camera";
// Our driver's cameras: a real one, and the simulated chip QK318_SIMULATED_CAMERA's picture makes.
inline constexpr const char* kDriverCameraName = "QK318 Document Camera";
inline constexpr const char* kSimulatedCameraName = "QK318 Simulated Camera";
inline constexpr const char* kPictureMicrophoneName = "QK318 Picture Camera Microphone";

PLATFORM_MEDIA_API std::u16string Utf16(const std::string& text);
PLATFORM_MEDIA_API std::string Utf8(const char16_t* text);

// A picture file shown as a camera, for tests (QK318_SIMULATED_CAMERA=<picture file> makes the
// driver's simulated camera instead). `usb_ids` is "vid_vvvv&pid_pppp". Returns a number for
// RemovePictureCamera. A picture that cannot be read lists no device (and is reported on
// standard error when the device list is made).
// `extra_sizes` (width, height pairs) are offered after the usual seven, in both formats.
PLATFORM_MEDIA_API int AddPictureCamera(const std::string& path, const std::string& usb_ids,
                                        const std::string& name = kPictureCameraName,
                                        const std::vector<std::pair<int, int>>& extra_sizes = {});
PLATFORM_MEDIA_API void RemovePictureCamera(int id);

// Whether the picture cameras' microphone is listed while there is a picture camera (it is by
// default); tests of a camera without sound turn it off.
PLATFORM_MEDIA_API void ShowPictureMicrophone(bool shown);

// The display name a picture camera's moniker gives, by its number.
PLATFORM_MEDIA_API std::string PictureCameraDisplayName(int id);

// Loads the film writer's encoders on a thread of their own, once a process: their library's
// first load takes most of a second, which the first recording would otherwise wait for.
PLATFORM_MEDIA_API void LoadFilmWriterAhead();

} // namespace media
