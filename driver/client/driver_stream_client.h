// A client of the driver's capture pin as the program's camera source uses it: the format chosen
// by data intersection from the size and kind asked, the pin opened and run, reads kept queued so
// that no frame is discarded for want of one, and each frame handed on with its presentation
// time, RGB24 rows turned top-down.
//
// Frames are read into a small pool of buffers and handed on in the buffer they were read into:
// a frame is lent, and its buffer goes back to the pool once the last copy of the frame is gone.
// A frame's buffer of 1.4 MB fresh from the allocator would be mapped and unmapped anew for each
// frame.
#pragma once

#include "platform/kernel/stream.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// MJPG: each frame one JPEG picture, as many bytes as it holds.
enum class ClientPixels { RGB24, YUY2, I420, MJPG };

// One frame lent by the stream client: its bytes stay as they are for as long as any copy of it
// (or of its keeper) lives; no later frame is read into them before.
class ClientFrame {
public:
    ClientFrame() = default;

    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    // What holds the bytes lent: the media layer keeps it as long as it uses them.
    std::shared_ptr<const void> Keeper() const { return bytes_; }
    // The bytes as a vector of their own, for a receiver that keeps frames: the pool lends only a
    // few buffers.
    std::vector<uint8_t> Copy() const { return {data(), data() + size_}; }

private:
    friend class DriverStreamClient;
    ClientFrame(std::shared_ptr<uint8_t> bytes, size_t size)
        : bytes_(std::move(bytes)), size_(size) {}

    std::shared_ptr<uint8_t> bytes_;
    size_t size_ = 0;
};

class DriverStreamClient {
public:
    // `frame` is top-down (BGR for RGB24); `pts` in 100 ns units.
    using FrameSink = std::function<void(ClientFrame frame, LONGLONG pts)>;

    static constexpr int kQueuedReads = 3;
    // Buffers given back and kept for later frames; more than reads and frames on their way
    // downstream ever need at once.
    static constexpr size_t kKeptBuffers = 8;

    // Null with `error` set when the capture pin offers no such format or does not open.
    static std::unique_ptr<DriverStreamClient> Open(kernel_host::StreamAdapter& adapter,
                                                    ClientPixels pixels, int width, int height,
                                                    std::string* error);
    ~DriverStreamClient();
    DriverStreamClient(const DriverStreamClient&) = delete;
    DriverStreamClient& operator=(const DriverStreamClient&) = delete;

    NTSTATUS Start(FrameSink sink);
    // No frame reaches the sink once Stop has returned.
    void Stop();

    ULONG FrameBytes() const { return frame_bytes_; }
    // How many frame buffers the client has allocated so far.
    size_t BuffersMade() const;

private:
    class Pool;

    DriverStreamClient() = default;
    void Queue();
    void Run();
    void TurnTopDown(uint8_t* frame);

    std::unique_ptr<kernel_host::StreamPin> pin_;
    ClientPixels pixels_ = ClientPixels::RGB24;
    int width_ = 0, height_ = 0;
    ULONG frame_bytes_ = 0;
    FrameSink sink_;
    // Shared with the frames lent: it outlives the client while one is still held downstream.
    std::shared_ptr<Pool> pool_;
    std::vector<uint8_t> row_; // one row, for turning a frame in place

    struct Done {
        std::shared_ptr<uint8_t> buffer;
        kernel_host::ReadResult result;
    };
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Done> done_;
    bool stopping_ = false;
    int in_flight_ = 0;
    std::thread thread_;
};
