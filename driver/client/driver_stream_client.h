// A client of the driver's capture pin as the program's camera source uses it: the format chosen
// by data intersection from the size and kind asked, the pin opened and run, reads kept queued so
// that no frame is discarded for want of one, and each frame handed on with its presentation
// time, RGB24 rows turned top-down.
#pragma once

#include "platform/kernel/stream.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// MJPG: each frame one JPEG picture, as many bytes as it holds.
enum class ClientPixels { RGB24, YUY2, I420, MJPG };

class DriverStreamClient {
public:
    // `frame` is top-down (BGR for RGB24); `pts` in 100 ns units.
    using FrameSink = std::function<void(std::vector<uint8_t> frame, LONGLONG pts)>;

    static constexpr int kQueuedReads = 3;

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

private:
    DriverStreamClient() = default;
    void Queue();
    void Run();

    std::unique_ptr<kernel_host::StreamPin> pin_;
    ClientPixels pixels_ = ClientPixels::RGB24;
    int width_ = 0, height_ = 0;
    ULONG frame_bytes_ = 0;
    FrameSink sink_;

    struct Done {
        std::vector<uint8_t> buffer;
        kernel_host::ReadResult result;
    };
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Done> done_;
    bool stopping_ = false;
    int in_flight_ = 0;
    std::thread thread_;
};
