// The camera's controller chip in software, standing behind the USB bus when no camera is
// attached (tests, and the default camera of a machine without one).
//
// The chip answers the driver's vendor requests: 64 K chip registers, four register banks, the
// 16-bit registers of type 7, the two start-up words, the bus-speed reply and the status word. An
// image sensor of any of the 24 known kinds sits on the chip's serial bus, reached through the
// bus registers 0xB33A-0xB33F. The picture (a JPEG or PNG file, or a test pattern) leaves as
// isochronous packets: a JPEG frame (4:2:2) starts with FF D8 and its last packet ends with
// FF D9, and each packet after it carries the frame's packet count (low byte first) in its first
// two bytes; an uncompressed frame is FF D8, a header and YUY2 pixels.
//
// Registers that act on the picture: 0xB016 bit 0 (uncompressed output), 0xB602-0xB605 (output
// width and height, low byte first), 0xB613 (compression level: higher is smaller), 0xBFEC-0xBFEF
// (frame mask: bit n of 0xBFEC:0xBFED passes frame n of 16), the sensor's mirror and flip
// registers. Registers it keeps up to date: 0xBFFF (still button latch), 0xBFD4 (1 after a frame
// larger than the chip's buffer; cleared when read), 0xB895 (average luminance of the last
// frame, from the picture, the sensor's exposure lines and the gain in 0xB826), 0xBFCF (header
// length of an uncompressed frame).
#pragma once

#include "platform/kernel/usb.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef USBKM518_SIM_API
#define USBKM518_SIM_API __attribute__((visibility("default")))
#endif

namespace usbkm518_sim {

#define USBD_STATUS_NO_BANDWIDTH ((USBD_STATUS)0xC0000C00L)

// One picture in RGB, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The picture from a JPEG or PNG file; an empty picture when the file cannot be read.
USBKM518_SIM_API Picture LoadPicture(const std::string& path);
// Colour bars over a grey ramp, with a mark in the top-left corner so that turns show.
USBKM518_SIM_API Picture TestPattern(int width, int height);
// The picture scaled to the size (bilinear).
USBKM518_SIM_API Picture Scaled(const Picture& picture, int width, int height);
USBKM518_SIM_API std::vector<uint8_t> EncodeJpeg422(const Picture& picture, int quality);
// The same with the encoder's choices open: one grey component, Huffman tables made for the
// picture, quantisation tables of its own (natural order).
struct JpegOptions {
    int quality = 90;
    bool grey = false;
    bool optimize = false;
    const unsigned int* luma_quant = nullptr;
    const unsigned int* chroma_quant = nullptr;
};
USBKM518_SIM_API std::vector<uint8_t> EncodeJpeg(const Picture& picture,
                                                 const JpegOptions& options);
// The camera sends both quantisation tables in one segment, where an encoder writes one each.
USBKM518_SIM_API std::vector<uint8_t> MergeQuantTables(const std::vector<uint8_t>& frame);

struct SensorKind {
    const char* name;
    uint8_t bus_address; // chip register 0xB335
    uint8_t id_register;
    uint16_t id;
    int sensor_class;
};
// The 24 sensors the chip can carry, by index.
USBKM518_SIM_API const std::array<SensorKind, 24>& SensorKinds();

enum class PipeLayout {
    Isochronous, // bulk OUT (unused), isochronous data IN, isochronous sync IN
    Bulk,        // the data pipe is bulk
    FourPipes,   // a second isochronous data pipe after the three
};

enum class StreamMode {
    Chip,     // JPEG or uncompressed, as register 0xB016 says
    Sequence, // frames that start 00 00 01 B3 (the chip's mode 5)
};

struct Config {
    uint16_t vendor = 0x0518;
    uint16_t product = 0x3518;
    bool high_speed = true;
    PipeLayout pipes = PipeLayout::Isochronous;
    int sensor = 8;             // index into SensorKinds()
    bool alternate_id = false;  // index 4 answers 0x8221
    bool no_sensor = false;     // nothing answers on the serial bus
    int handshake_failures = 0; // start handshakes that fail before one succeeds
    int uxga_polls = 2;         // reads of the sequencer state before it reads 3
    uint8_t frame_header_length = 16;
    int frames_per_second = 30;
    uint32_t failing_alternates = 0; // bit n: alternate setting n cannot be selected
    // An interrupt IN pipe (endpoint 0x84, 8-byte packets) after the others, on which the chip
    // reports its buttons (see kReport*).
    bool interrupt_pipe = false;
};

// The interrupt pipe's reports: two bytes, what happened and then status byte s0 after it.
// A read while nothing is to report stays pending, as the device answers NAK.
constexpr uint8_t kInterruptEndpoint = 0x84;
constexpr uint8_t kReportStillButton = 1;
constexpr uint8_t kReportOptionButton = 2;
constexpr uint8_t kReportFlipSwitch = 3;

struct TraceEntry {
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    bool device_to_host;
    std::vector<uint8_t> data; // bytes sent, or bytes answered
    USBD_STATUS status;
};

class USBKM518_SIM_API SimulatedCamera : public UsbBackend {
public:
    explicit SimulatedCamera(Config config = Config());
    ~SimulatedCamera() override;

    // --- the device on the bus ---
    bool HighSpeed() const override;
    std::vector<uint8_t> DeviceDescriptor() override;
    std::vector<uint8_t> ConfigurationDescriptor() override;
    UsbOutcome SelectConfiguration(uint8_t value) override;
    UsbOutcome SelectAlternateSetting(uint8_t interface_number, uint8_t alternate) override;
    UsbOutcome ControlTransfer(const UsbSetup& setup, uint8_t* data, uint32_t& length) override;
    UsbOutcome BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t& length) override;
    UsbOutcome IsoPacket(uint8_t endpoint, uint32_t frame, uint8_t* data,
                         uint32_t& length) override;
    UsbOutcome ResetPipe(uint8_t endpoint) override;
    void AbortPipe(uint8_t endpoint) override;
    bool PortEnabled() override;
    UsbOutcome ResetPort() override;
    void Suspend(bool suspended) override;

    // --- what a test or the host sets ---
    void SetPicture(Picture picture);
    void SetStreamMode(StreamMode mode);
    void PressStillButton();              // latches 0xBFFF
    void SetOptionButton(bool pressed);   // status byte s0 bit 0 (0 = pressed)
    void SetFlipSwitch(bool flipped);     // status byte s0 bit 1 (0 = flipped)
    void SetExposureReference(int lines); // the exposure at which the picture is as it is
    // The sensor takes one picture without sending it: only the luminance register changes.
    void ExposeFrame();

    // Faults, each for the next occurrence(s).
    void DropNextEndOfImage();       // the next JPEG frame lacks FF D9
    void OversizeNextFrame();        // the next frame exceeds the chip's buffer
    void FailNextPackets(int count); // isochronous packets with an error status
    void StallRequest(uint8_t request, int count = 1);
    void HoldRequest(uint8_t request); // control requests with this code never answer
    void HoldIsochronous(bool hold);
    void Unplug(); // every request fails as from a gone device

    // --- what a test reads ---
    std::vector<TraceEntry> Trace() const;
    void ClearTrace();
    uint8_t ChipRegister(uint16_t address) const;
    void SetChipRegister(uint16_t address, uint8_t value);
    uint16_t SensorRegister(uint8_t address) const;
    uint16_t SensorVariable(uint16_t address) const;
    int AlternateSetting() const;
    bool Suspended() const;
    bool LedOn() const;          // status byte s0 bit 3
    int NoticesReceived() const; // request 0xAD
    // The picture the sensor would send now: scaled to the output size and turned.
    Picture CurrentPicture() const;
    // Flip and mirror as the sensor's registers now say.
    bool Flipped() const;
    bool Mirrored() const;
    int FramesSent() const;
    // The bytes the host wrote to the bulk OUT pipe (endpoint 0x01), oldest first.
    std::vector<uint8_t> BulkReceived() const;
    // The JPEG frames the chip encoded last (oldest first, at most kKeptJpegFrames), as the
    // encoder wrote them.
    static constexpr size_t kKeptJpegFrames = 8;
    std::vector<std::vector<uint8_t>> SentJpegFrames() const;

private:
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
    struct Frame {
        Bytes bytes; // shared with the encoded cache unless a fault changed this frame
        size_t sent = 0;
        int packets = 0;
        size_t Size() const { return bytes ? bytes->size() : 0; }
    };
    // The page as the sensor sees it now (scaled, turned) and its mean luma: made again only
    // when the page, the output size or the orientation changes.
    struct Rendered {
        uint64_t page = 0;
        int width = 0, height = 0;
        bool flip = false, mirror = false;
        bool valid = false;
        uint64_t generation = 0;
        Picture picture;
        double mean_luma = 0;
    };
    // The frame the chip sends for the rendered page: made again when the page or the encoding
    // registers change.
    struct Encoded {
        uint64_t rendered = 0;
        bool uncompressed = false;
        int quality = 0;
        size_t header = 0;
        Bytes bytes;
    };

    USBD_STATUS VendorRequest(const UsbSetup& setup, uint8_t* data, uint32_t& length);
    void WriteChip(uint16_t address, uint8_t value);
    uint8_t ReadChip(uint16_t address);
    void SensorWrite(uint8_t address, uint32_t value);
    uint16_t SensorRead(uint8_t address);
    bool SensorPresent() const;
    int OutputWidth() const;
    int OutputHeight() const;
    int ExposureLines() const;
    void StartFrame(uint32_t usb_frame);
    void MeasureLuminance();
    void Report(uint8_t what);
    void Orientation(bool* flip, bool* mirror) const;
    const Rendered& RenderLocked() const;
    Bytes EncodeLocked(const Rendered& rendered, bool uncompressed);
    uint16_t MaxPacket(uint8_t endpoint) const;

    mutable std::mutex lock_;
    Config config_;
    Picture source_;
    uint64_t source_generation_ = 1;
    mutable Rendered rendered_;
    Encoded encoded_;
    StreamMode mode_ = StreamMode::Chip;
    std::vector<uint8_t> chip_;                     // 64 K registers
    std::map<uint8_t, std::vector<uint8_t>> banks_; // 0x25, 0x26, 0xA0, 0x4A
    std::map<uint16_t, uint16_t> type7_;
    std::map<uint8_t, uint32_t> sensor_;
    std::map<uint16_t, uint16_t> variables_;
    std::array<uint8_t, 3> word_a_{0x12, 0x34, 0x56};
    std::array<uint8_t, 3> word_b_{0xA5, 0xFF, 0xFF};
    std::array<uint8_t, 3> status_{0x07, 0x00, 0x00};
    bool handshake_armed_ = false;
    int handshake_failures_left_ = 0;
    int uxga_polls_left_ = 0;
    int alternate_ = 0;
    bool configured_ = false;
    bool suspended_ = false;
    bool unplugged_ = false;
    int notices_ = 0;
    int exposure_reference_ = 100;
    std::vector<TraceEntry> trace_;
    std::map<uint8_t, int> stalls_;
    std::map<uint8_t, bool> holds_;
    bool hold_iso_ = false;
    bool drop_eoi_ = false;
    bool oversize_ = false;
    int failing_packets_ = 0;
    Frame frame_;
    bool streaming_ = false;
    uint32_t next_frame_due_ = 0;
    int frame_counter_ = 0;
    int frames_sent_ = 0;
    std::deque<Bytes> sent_jpeg_;
    std::deque<std::array<uint8_t, 2>> reports_;
    std::vector<uint8_t> bulk_received_;
};

// Writes what the camera's installation leaves in the registry and under \SystemRoot: each
// sensor's (or, with `sensor`, one sensor's) register scripts for each mode (each setting the
// chip's output size), exposure blocks, tables and factory defaults under the driver key (a path
// under HKEY_LOCAL_MACHINE), the device's Settings (its hardware id naming `product`, by default
// the driver's own chip, which no product model is known by), and System32\VGA.raw made from the
// picture.
USBKM518_SIM_API bool InstallDeviceData(const std::string& driver_key_path,
                                        const std::string& system_root, const Picture& picture,
                                        int sensor = -1, uint16_t product = 0x0518);

} // namespace usbkm518_sim

// For hosts that load the simulator as a shared object: a chip of the default configuration whose
// sensor shows the picture file (a test pattern when the file cannot be read). Deleted through
// the backend's virtual destructor.
extern "C" USBKM518_SIM_API UsbBackend* CreateSimulatedCamera(const char* picture_path);
