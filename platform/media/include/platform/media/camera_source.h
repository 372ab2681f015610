// What the program hands the media layer at start-up: the cameras it runs itself (a source of
// devices whose frames it pushes) and the Motion-JPEG decoder behind the `framedec` element. The
// media layer knows neither: without them it lists no such camera and no such decoder.
#pragma once

#include <platform/media/dshow.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

// One layout a source camera sends: uncompressed (RGB24, YUY2 or I420), bottom-up or top-down as
// the media library expects it for that subtype, or MJPG, one JPEG picture a frame.
struct SourceFormat {
    GUID subtype{};
    LONG width = 0, height = 0;
    REFERENCE_TIME interval = 0;     // shortest frame interval
    REFERENCE_TIME max_interval = 0; // longest; 0 when only one is offered
};

// A camera's stream while it runs.
class SourceStream {
public:
    virtual ~SourceStream() = default;
    // No frame is handed on after this returns.
    virtual void Stop() = 0;
};

// A frame's bytes as the source lends them: they stay valid and unchanged for as long as `keep`
// (or a copy of it) lives. The media layer holds it while any element still uses the frame, so a
// source can read its next frames into buffers given back this way.
struct SourceFrame {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::shared_ptr<const void> keep;
};

// Frames with their presentation times (100 ns units; only their spacing counts).
using SourceFrames = std::function<void(SourceFrame frame, LONGLONG time)>;
// The device went away while running: the stream ends in an error naming `why`.
using SourceLost = std::function<void(const std::string& why)>;

struct SourceCamera {
    std::string interface_name; // the device interface path, as the device change messages give it
    std::string name;
    bool simulated = false; // brings a microphone of its kind
    std::vector<SourceFormat> formats;
    // The property page classes the camera's filter lists.
    std::vector<CLSID> pages;
    // Starts the stream in `format`; null with the reason in `error` when it cannot run.
    std::function<std::unique_ptr<SourceStream>(const SourceFormat& format, SourceFrames frames,
                                                SourceLost lost, std::string* error)>
        start;
    // Interfaces of the device's own the filter answers beside its own (null: none).
    std::function<HRESULT(REFIID riid, void** ppv)> query;
};

// Lists the cameras now; called whenever the program enumerates video devices.
using CameraSourceList = std::function<std::vector<SourceCamera>()>;

// Adds a source of cameras; sources are asked in the order they were added.
PLATFORM_MEDIA_API void RegisterCameraSource(CameraSourceList source);
// Takes every source away again (a test's own).
PLATFORM_MEDIA_API void ClearCameraSources();

// The decoder's one entry: decodes a frame into the layout a FOURCC names; 1 when the whole
// picture was written.
using FrameDecoder = int32_t (*)(const uint8_t* input, uint32_t length, uint8_t* output,
                                 int32_t stride, int32_t width, int32_t height, uint32_t flags,
                                 uint32_t fourcc, uint32_t reserved, uint32_t* state);
// Makes the `framedec` element (and the decoder filter built on it) available.
PLATFORM_MEDIA_API void RegisterFrameDecoder(FrameDecoder decoder);

// QK318_MEDIA_DEVICES=simulated: the machine's own cameras and sound sources stay unlisted.
PLATFORM_MEDIA_API bool RealDevicesHidden();

} // namespace media
