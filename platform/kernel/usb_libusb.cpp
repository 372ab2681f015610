// A real camera on the USB bus, reached through libusb-1.0.
#include "platform/kernel/usb.h"

#include <libusb-1.0/libusb.h>

#include <mutex>

namespace {

constexpr unsigned kTimeoutMs = 1000;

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
    UsbOutcome IsoPacket(uint8_t, uint32_t, uint8_t*, uint32_t& length) override {
        // Isochronous streaming from a real device is not carried yet.
        length = 0;
        return UsbOutcome{USBD_STATUS_ISO_NOT_ACCESSED_BY_HW};
    }
    UsbOutcome ResetPipe(uint8_t endpoint) override {
        return UsbOutcome{StatusOf(libusb_clear_halt(handle_, endpoint))};
    }
    void AbortPipe(uint8_t) override {}
    bool PortEnabled() override { return true; }
    UsbOutcome ResetPort() override { return UsbOutcome{StatusOf(libusb_reset_device(handle_))}; }
    void Suspend(bool) override {}

private:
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
