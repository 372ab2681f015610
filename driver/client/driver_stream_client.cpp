#include "client/driver_stream_client.h"

#include <cstring>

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

void DriverStreamClient::Queue() {
    auto buffer = std::make_shared<std::vector<uint8_t>>(frame_bytes_);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_)
            return;
        ++in_flight_;
    }
    pin_->QueueRead(buffer->data(), frame_bytes_, [this, buffer](const kernel_host::ReadResult& r) {
        std::lock_guard<std::mutex> hold(lock_);
        done_.push_back(Done{std::move(*buffer), r});
        --in_flight_;
        wake_.notify_all();
    });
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
        std::vector<uint8_t> frame(d.buffer.begin(), d.buffer.begin() + d.result.data_used);
        if (pixels_ == ClientPixels::RGB24) {
            // The device-independent bitmap is bottom-up.
            const size_t stride = static_cast<size_t>(width_) * 3;
            for (int y = 0; y < height_ / 2 && frame.size() >= stride * height_; ++y)
                std::swap_ranges(frame.begin() + y * stride, frame.begin() + (y + 1) * stride,
                                 frame.begin() + (height_ - 1 - y) * stride);
        }
        sink_(std::move(frame), d.result.presentation_time);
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
