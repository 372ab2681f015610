#include "client/driver_stream_client.h"

#include <algorithm>
#include <cstring>

// Buffers of one frame's size. A buffer lent goes back when the last frame using it is gone; the
// lent frames share the pool, so that one given back after the client has gone finds it still.
class DriverStreamClient::Pool {
public:
    explicit Pool(size_t bytes) : bytes_(bytes) {}

    // A buffer given back earlier if there is one, else a new one.
    static std::shared_ptr<uint8_t> Take(const std::shared_ptr<Pool>& pool) {
        std::unique_ptr<uint8_t[]> bytes;
        {
            std::lock_guard<std::mutex> hold(pool->lock_);
            if (!pool->free_.empty()) {
                bytes = std::move(pool->free_.back());
                pool->free_.pop_back();
            } else {
                ++pool->made_;
            }
        }
        if (!bytes)
            bytes = std::make_unique_for_overwrite<uint8_t[]>(pool->bytes_);
        return std::shared_ptr<uint8_t>(bytes.release(),
                                        [pool](uint8_t* given) { pool->GiveBack(given); });
    }

    size_t Made() const {
        std::lock_guard<std::mutex> hold(lock_);
        return made_;
    }

private:
    void GiveBack(uint8_t* given) {
        std::unique_ptr<uint8_t[]> bytes(given);
        std::lock_guard<std::mutex> hold(lock_);
        if (free_.size() < kKeptBuffers)
            free_.push_back(std::move(bytes));
    }

    const size_t bytes_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<uint8_t[]>> free_;
    size_t made_ = 0;
};

namespace {

uint32_t SubtypeWord(ClientPixels pixels) {
    switch (pixels) {
    case ClientPixels::YUY2:
        return KsFourcc('Y', 'U', 'Y', '2');
    case ClientPixels::I420:
        return KsFourcc('I', '4', '2', '0');
    case ClientPixels::MJPG:
        return KsFourcc('M', 'J', 'P', 'G');
    case ClientPixels::RGB24:
    default:
        return 0xE436EB7D; // the RGB24 subtype
    }
}

} // namespace

std::unique_ptr<DriverStreamClient> DriverStreamClient::Open(kernel_host::StreamAdapter& adapter,
                                                             ClientPixels pixels, int width,
                                                             int height, std::string* error) {
    const HW_STREAM_INFORMATION* info = adapter.StreamInfo(0);
    if (!info) {
        *error = "the camera has no capture pin";
        return nullptr;
    }
    // The pin's own range of that kind and size is what is asked for.
    const KSDATAFORMAT* range = nullptr;
    for (ULONG i = 0; i < info->NumberOfFormatArrayEntries && !range; ++i) {
        const auto* r = reinterpret_cast<const KS_DATARANGE_VIDEO*>(info->StreamFormatsArray[i]);
        if (r->DataRange.SubFormat.Data1 == SubtypeWord(pixels) &&
            r->VideoInfoHeader.bmiHeader.biWidth == width &&
            r->VideoInfoHeader.bmiHeader.biHeight == height)
            range = info->StreamFormatsArray[i];
    }
    if (!range) {
        *error = "the camera offers no " + std::to_string(width) + "x" + std::to_string(height) +
                 " format of that kind";
        return nullptr;
    }
    std::vector<uint8_t> format(512);
    ULONG returned = 0;
    NTSTATUS status = adapter.DataIntersection(0, range, format.data(),
                                               static_cast<ULONG>(format.size()), &returned);
    if (!NT_SUCCESS(status) || returned < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
        *error = "the camera refused the format (data intersection)";
        return nullptr;
    }
    std::unique_ptr<DriverStreamClient> client(new DriverStreamClient());
    client->pin_ = adapter.OpenPin(0, format.data(), returned, true, &status);
    if (!client->pin_) {
        *error = "the capture pin did not open";
        return nullptr;
    }
    const auto* v = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
    client->pixels_ = pixels;
    client->width_ = width;
    client->height_ = height;
    client->frame_bytes_ = v->VideoInfoHeader.bmiHeader.biSizeImage;
    client->pool_ = std::make_shared<Pool>(client->frame_bytes_);
    return client;
}

DriverStreamClient::~DriverStreamClient() {
    Stop();
}

NTSTATUS DriverStreamClient::Start(FrameSink sink) {
    sink_ = std::move(sink);
    NTSTATUS status = pin_->SetState(KSSTATE_ACQUIRE);
    if (NT_SUCCESS(status))
        status = pin_->SetState(KSSTATE_RUN);
    if (!NT_SUCCESS(status))
        return status;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = false;
    }
    for (int i = 0; i < kQueuedReads; ++i)
        Queue();
    thread_ = std::thread([this] { Run(); });
    return STATUS_SUCCESS;
}

size_t DriverStreamClient::BuffersMade() const {
    return pool_->Made();
}

void DriverStreamClient::Queue() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_)
            return;
        ++in_flight_;
    }
    std::shared_ptr<uint8_t> buffer = Pool::Take(pool_);
    uint8_t* bytes = buffer.get();
    pin_->QueueRead(bytes, frame_bytes_,
                    [this, buffer = std::move(buffer)](const kernel_host::ReadResult& r) {
                        std::lock_guard<std::mutex> hold(lock_);
                        done_.push_back(Done{buffer, r});
                        --in_flight_;
                        wake_.notify_all();
                    });
}

// The device-independent bitmap is bottom-up: its rows are swapped in place, pair by pair.
void DriverStreamClient::TurnTopDown(uint8_t* frame) {
    const size_t stride = static_cast<size_t>(width_) * 3;
    row_.resize(stride);
    for (int y = 0; y < height_ / 2; ++y) {
        uint8_t* top = frame + y * stride;
        uint8_t* bottom = frame + (height_ - 1 - y) * stride;
        std::memcpy(row_.data(), top, stride);
        std::memcpy(top, bottom, stride);
        std::memcpy(bottom, row_.data(), stride);
    }
}

void DriverStreamClient::Run() {
    for (;;) {
        Done d;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !done_.empty(); });
            if (stopping_)
                return;
            d = std::move(done_.front());
            done_.pop_front();
        }
        Queue(); // a read is waiting again before this frame is handled
        if (d.result.status != STATUS_SUCCESS || d.result.data_used == 0)
            continue;
        const size_t used = std::min<size_t>(d.result.data_used, frame_bytes_);
        if (pixels_ == ClientPixels::RGB24 &&
            used >= static_cast<size_t>(width_) * 3 * static_cast<size_t>(height_))
            TurnTopDown(d.buffer.get());
        sink_(ClientFrame(std::move(d.buffer), used), d.result.presentation_time);
    }
}

void DriverStreamClient::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    if (pin_) {
        pin_->SetState(KSSTATE_STOP);
        pin_->Close(); // completes what is still queued
        pin_.reset();
    }
}
