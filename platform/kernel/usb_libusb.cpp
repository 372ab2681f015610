// A real camera on the USB bus, reached through libusb-1.0.
#include "platform/kernel/usb.h"

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr unsigned kTimeoutMs = 1000;
constexpr int kTransfers = 4; // isochronous transfers kept in flight
constexpr int kPacketsPerTransfer = 32;
constexpr size_t kQueueLimit = 8192; // packets held for the bus before the oldest go

USBD_STATUS StatusOf(int result) {
    switch (result) {
    case LIBUSB_SUCCESS:
        return USBD_STATUS_SUCCESS;
    case LIBUSB_ERROR_PIPE:
        return USBD_STATUS_STALL_PID;
    case LIBUSB_ERROR_NO_DEVICE:
        return USBD_STATUS_DEVICE_GONE;
    case LIBUSB_ERROR_TIMEOUT:
        return USBD_STATUS_DEV_NOT_RESPONDING;
    case LIBUSB_ERROR_OVERFLOW:
        return USBD_STATUS_DATA_OVERRUN;
    default:
        return USBD_STATUS_XACT_ERROR;
    }
}

class LibusbBackend : public UsbBackend {
public:
    LibusbBackend(libusb_context* context, libusb_device_handle* handle)
        : context_(context), handle_(handle) {
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        claimed_ = libusb_claim_interface(handle_, 0) == LIBUSB_SUCCESS;
    }
    ~LibusbBackend() override {
        StopStream();
        if (claimed_)
            libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        libusb_exit(context_);
    }

    bool HighSpeed() const override {
        return libusb_get_device_speed(libusb_get_device(handle_)) >= LIBUSB_SPEED_HIGH;
    }
    std::vector<uint8_t> DeviceDescriptor() override { return Descriptor(LIBUSB_DT_DEVICE, 18); }
    std::vector<uint8_t> ConfigurationDescriptor() override {
        std::vector<uint8_t> head = Descriptor(LIBUSB_DT_CONFIG, 9);
        if (head.size() < 4)
            return {};
        return Descriptor(LIBUSB_DT_CONFIG, static_cast<uint16_t>(head[2] | head[3] << 8));
    }
    UsbOutcome SelectConfiguration(uint8_t value) override {
        std::lock_guard<std::mutex> guard(lock_);
        int current = -1;
        libusb_get_configuration(handle_, &current);
        if (current == value)
            return {};
        return UsbOutcome{StatusOf(libusb_set_configuration(handle_, value ? value : -1))};
    }
    UsbOutcome SelectAlternateSetting(uint8_t interface_number, uint8_t alternate) override {
        StopStream();
        std::lock_guard<std::mutex> guard(lock_);
        return UsbOutcome{
            StatusOf(libusb_set_interface_alt_setting(handle_, interface_number, alternate))};
    }
    UsbOutcome ControlTransfer(const UsbSetup& setup, uint8_t* data, uint32_t& length) override {
        std::lock_guard<std::mutex> guard(lock_);
        int result =
            libusb_control_transfer(handle_, setup.request_type, setup.request, setup.value,
                                    setup.index, data, static_cast<uint16_t>(length), kTimeoutMs);
        if (result < 0) {
            length = 0;
            return UsbOutcome{StatusOf(result)};
        }
        length = static_cast<uint32_t>(result);
        return {};
    }
    UsbOutcome BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t& length) override {
        int moved = 0;
        int result = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &moved,
                                          kTimeoutMs);
        length = static_cast<uint32_t>(moved);
        return UsbOutcome{StatusOf(result)};
    }
    // The device streams on its own clock: packets are received ahead into a queue, and the
    // bus takes them in order at its frame times.
    UsbOutcome IsoPacket(uint8_t endpoint, uint32_t, uint8_t* data, uint32_t& length) override {
        if (!StartStream(endpoint)) {
            length = 0;
            return UsbOutcome{USBD_STATUS_ISO_NOT_ACCESSED_BY_HW};
        }
        std::lock_guard<std::mutex> guard(queue_lock_);
        if (queue_.empty()) {
            length = 0;
            return {};
        }
        Packet packet = std::move(queue_.front());
        queue_.pop_front();
        length = std::min<uint32_t>(length, static_cast<uint32_t>(packet.data.size()));
        std::copy(packet.data.begin(), packet.data.begin() + length, data);
        return UsbOutcome{packet.status};
    }
    UsbOutcome ResetPipe(uint8_t endpoint) override {
        return UsbOutcome{StatusOf(libusb_clear_halt(handle_, endpoint))};
    }
    void AbortPipe(uint8_t) override { StopStream(); }
    bool PortEnabled() override { return true; }
    UsbOutcome ResetPort() override { return UsbOutcome{StatusOf(libusb_reset_device(handle_))}; }
    void Suspend(bool) override {}

private:
    struct Packet {
        USBD_STATUS status;
        std::vector<uint8_t> data;
    };

    bool StartStream(uint8_t endpoint) {
        std::lock_guard<std::mutex> guard(stream_lock_);
        if (streaming_)
            return stream_endpoint_ == endpoint;
        int size = libusb_get_max_iso_packet_size(libusb_get_device(handle_), endpoint);
        if (size <= 0)
            return false;
        stream_endpoint_ = endpoint;
        packet_size_ = size;
        stopping_ = false;
        for (int i = 0; i < kTransfers; ++i) {
            libusb_transfer* t = libusb_alloc_transfer(kPacketsPerTransfer);
            if (!t)
                break;
            buffers_[i].assign(static_cast<size_t>(size) * kPacketsPerTransfer, 0);
            libusb_fill_iso_transfer(t, handle_, endpoint, buffers_[i].data(),
                                     static_cast<int>(buffers_[i].size()), kPacketsPerTransfer,
                                     OnTransfer, this, 0);
            libusb_set_iso_packet_lengths(t, static_cast<unsigned>(size));
            if (libusb_submit_transfer(t) != LIBUSB_SUCCESS) {
                libusb_free_transfer(t);
                break;
            }
            transfers_[i] = t;
            ++in_flight_;
        }
        if (in_flight_ == 0)
            return false;
        streaming_ = true;
        events_ = std::thread([this] {
            while (in_flight_ > 0) {
                timeval tv{0, 100000};
                libusb_handle_events_timeout_completed(context_, &tv, nullptr);
            }
        });
        return true;
    }

    void StopStream() {
        std::lock_guard<std::mutex> guard(stream_lock_);
        if (!streaming_)
            return;
        stopping_ = true;
        for (libusb_transfer*& t : transfers_) {
            if (t)
                libusb_cancel_transfer(t);
        }
        events_.join();
        for (libusb_transfer*& t : transfers_) {
            if (t)
                libusb_free_transfer(t);
            t = nullptr;
        }
        streaming_ = false;
        std::lock_guard<std::mutex> queue_guard(queue_lock_);
        queue_.clear();
    }

    static void LIBUSB_CALL OnTransfer(libusb_transfer* t) {
        auto* self = static_cast<LibusbBackend*>(t->user_data);
        if (t->status == LIBUSB_TRANSFER_COMPLETED) {
            std::lock_guard<std::mutex> guard(self->queue_lock_);
            for (int i = 0; i < t->num_iso_packets; ++i) {
                const libusb_iso_packet_descriptor& d = t->iso_packet_desc[i];
                const uint8_t* p = libusb_get_iso_packet_buffer_simple(t, static_cast<unsigned>(i));
                self->queue_.push_back(Packet{d.status == LIBUSB_TRANSFER_COMPLETED
                                                  ? USBD_STATUS_SUCCESS
                                                  : USBD_STATUS_XACT_ERROR,
                                              std::vector<uint8_t>(p, p + d.actual_length)});
                if (self->queue_.size() > kQueueLimit)
                    self->queue_.pop_front();
            }
        }
        bool again = !self->stopping_ &&
                     (t->status == LIBUSB_TRANSFER_COMPLETED || t->status == LIBUSB_TRANSFER_ERROR);
        if (!again || libusb_submit_transfer(t) != LIBUSB_SUCCESS)
            --self->in_flight_;
    }

    std::vector<uint8_t> Descriptor(uint8_t type, uint16_t length) {
        std::vector<uint8_t> data(length);
        int got = libusb_get_descriptor(handle_, type, 0, data.data(), length);
        if (got < 0)
            return {};
        data.resize(static_cast<size_t>(got));
        return data;
    }

    std::mutex lock_;
    libusb_context* context_;
    libusb_device_handle* handle_;
    bool claimed_ = false;

    std::mutex stream_lock_;
    bool streaming_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> in_flight_{0};
    uint8_t stream_endpoint_ = 0;
    int packet_size_ = 0;
    libusb_transfer* transfers_[kTransfers] = {};
    std::vector<uint8_t> buffers_[kTransfers];
    std::thread events_;
    std::mutex queue_lock_;
    std::deque<Packet> queue_;
};

} // namespace

std::unique_ptr<UsbBackend> OpenLibusbDevice(uint16_t vendor, uint16_t product,
                                             std::string* error) {
    libusb_context* context = nullptr;
    int result = libusb_init(&context);
    if (result != LIBUSB_SUCCESS) {
        if (error)
            *error = std::string("no USB access: ") + libusb_error_name(result);
        return nullptr;
    }
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, vendor, product);
    if (!handle) {
        libusb_exit(context);
        if (error)
            *error = "no device";
        return nullptr;
    }
    return std::make_unique<LibusbBackend>(context, handle);
}
