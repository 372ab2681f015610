// The simulated controller chip: its vendor requests, registers, sensor bus and picture stream.
#include "usbkm518/simulated_camera.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace usbkm518_sim {

namespace {

// Maximum packet sizes of the data pipe in alternate settings 0-7, as wMaxPacketSize (high speed
// setting 7 moves three 1024-byte transactions a microframe).
constexpr uint16_t kHighSpeedPackets[8] = {0, 128, 256, 384, 512, 680, 800, 0x1400};
constexpr uint16_t kFullSpeedPackets[8] = {0, 128, 256, 384, 512, 680, 800, 1023};

// Tests read the requests of a few steps; a camera left running (the program's simulated camera
// answers its status polls for hours) would otherwise keep every request it was ever sent.
constexpr size_t kTraceLimit = 16384;

void Keep(std::vector<TraceEntry>& trace, TraceEntry entry) {
    if (trace.size() >= kTraceLimit)
        trace.erase(trace.begin(), trace.begin() + kTraceLimit / 2); // the older half
    trace.push_back(std::move(entry));
}

uint16_t PacketBytes(uint16_t w_max_packet) {
    return static_cast<uint16_t>((w_max_packet & 0x7FF) * (1 + ((w_max_packet >> 11) & 3)));
}

// Each sensor's mirror and flip register: the values for (flip, mirror) = 00, 01, 10, 11 and
// the bits that carry them.
struct OrientationRegister {
    uint8_t reg;
    uint16_t mask;
    uint16_t values[4];
};

const OrientationRegister* OrientationOf(int sensor) {
    static const OrientationRegister table[24] = {
        {30, 0x30, {48, 16, 32, 0}},                    // 0
        {0, 0, {0, 0, 0, 0}},                           // 1: none
        {30, 0xC0, {202, 74, 138, 10}},                 // 2
        {32, 0x03, {527, 525, 526, 524}},               // 3
        {32, 0xC000, {0x1000, 0x5000, 0x9000, 0xD000}}, // 4
        {1, 0x03, {12, 14, 13, 15}},                    // 5
        {0, 0, {0, 0, 0, 0}},                           // 6: none
        {0, 0, {0, 0, 0, 0}},                           // 7: none
        {30, 0x30, {49, 17, 33, 1}},                    // 8
        {30, 0xC0, {198, 70, 134, 6}},                  // 9
        {0, 0, {0, 0, 0, 0}},                           // 10: none
        {32, 0x03, {15, 13, 14, 12}},                   // 11
        {30, 0x30, {48, 16, 32, 0}},                    // 12
        {0, 0, {0, 0, 0, 0}},                           // 13: none
        {30, 0xC0, {6, 134, 70, 198}},                  // 14
        {31, 0xC0, {4, 132, 68, 196}},                  // 15
        {30, 0xC0, {6, 134, 70, 198}},                  // 16
        {36, 0x30, {0x00, 0x10, 0x20, 0x30}},           // 17
        {32, 0x03, {0, 2, 1, 3}},                       // 18
        {32, 0x03, {1792, 1794, 1793, 1795}},           // 19
        {36, 0x30, {0x00, 0x10, 0x20, 0x30}},           // 20
        {32, 0xC000, {0x2000, 0x6000, 0xA000, 0xE000}}, // 21
        {32, 0x03, {3, 1, 2, 0}},                       // 22
        {36, 0x30, {16, 48, 0, 32}},                    // 23
    };
    const OrientationRegister* r = &table[sensor];
    return r->mask ? r : nullptr;
}

} // namespace

const std::array<SensorKind, 24>& SensorKinds() {
    static const std::array<SensorKind, 24> kinds = {{
        {"OV9640", 0xB0, 0x0A, 0x9649, 0},     {"ICM108T", 0xA0, 0x82, 0x80D0, 0},
        {"PO2130N", 0xF6, 0x00, 0x2130, 0},    {"MI1310", 0xDD, 0x00, 0x1422, 0},
        {"MI360", 0xDD, 0x00, 0x8243, 0},      {"7131R", 0x91, 0x00, 0x0209, 0},
        {"OV7649", 0xA1, 0x0A, 0x7648, 0},     {"PAS302BCW", 0xC0, 0x00, 0x0300, 0},
        {"OV7660", 0xA1, 0x0A, 0x7660, 0},     {"PO3130NC", 0xF6, 0x00, 0x3130, 1},
        {"PO1030KC", 0xEE, 0x00, 0x1030, 0},   {"MI1310_SOC", 0xDD, 0x00, 0x143A, 1},
        {"OV9650", 0xB0, 0x0A, 0x9652, 1},     {"S5K532", 0x91, 0x39, 0x1A1A, 0},
        {"PO1200", 0xDC, 0x00, 0x1200, 4},     {"GC0303", 0xAD, 0x00, 0xFF7F, 0},
        {"PO3030", 0xEE, 0x00, 0x3030, 0},     {"ADCM3800", 0xD6, 0x01, 0x6800, 0},
        {"MI1320_SOC", 0xC8, 0x00, 0x148C, 1}, {"MI366_SOC", 0xDD, 0x00, 0x1229, 0},
        {"ADCM3960", 0xD6, 0x01, 0x7400, 0},   {"MI3100", 0xDD, 0x00, 0x1621, 0},
        {"MI2010_SOC", 0xDD, 0x00, 0x1519, 4}, {"GC1303", 0xA8, 0x00, 0x1187, 0},
    }};
    return kinds;
}

SimulatedCamera::SimulatedCamera(Config config) : config_(config), chip_(65536, 0) {
    config_.sensor = std::clamp(config_.sensor, 0, 23);
    for (uint8_t bank : {0x25, 0x26, 0xA0, 0x4A})
        banks_[bank].assign(65536, 0);
    const SensorKind& kind = SensorKinds()[config_.sensor];
    if (config_.sensor == 1) {
        sensor_[0x82] = 0x80;
        sensor_[0x83] = 0xD0;
    } else {
        sensor_[kind.id_register] = config_.sensor == 4 && config_.alternate_id ? 0x8221 : kind.id;
    }
    if (const OrientationRegister* o = OrientationOf(config_.sensor))
        sensor_[o->reg] = o->values[0];
    handshake_failures_left_ = config_.handshake_failures;
    uxga_polls_left_ = config_.uxga_polls;
    chip_[0xB33F] = 0x02; // serial bus ready
    chip_[0xBFCF] = config_.frame_header_length;
    chip_[0xB306] = 1;
    chip_[0xB602] = 640 & 0xFF;
    chip_[0xB603] = 640 >> 8;
    chip_[0xB604] = 480 & 0xFF;
    chip_[0xB605] = 480 >> 8;
    chip_[0xB613] = 129;
    chip_[0xB826] = 64;
    chip_[0xBFEC] = chip_[0xBFED] = chip_[0xBFEE] = chip_[0xBFEF] = 0xFF;
}

SimulatedCamera::~SimulatedCamera() = default;

bool SimulatedCamera::HighSpeed() const {
    return config_.high_speed;
}

std::vector<uint8_t> SimulatedCamera::DeviceDescriptor() {
    return {18,
            USB_DEVICE_DESCRIPTOR_TYPE,
            0x00,
            static_cast<uint8_t>(config_.high_speed ? 0x02 : 0x01),
            0xFF,
            0xFF,
            0xFF,
            64,
            static_cast<uint8_t>(config_.vendor & 0xFF),
            static_cast<uint8_t>(config_.vendor >> 8),
            static_cast<uint8_t>(config_.product & 0xFF),
            static_cast<uint8_t>(config_.product >> 8),
            0x00,
            0x01,
            1,
            2,
            0,
            1};
}

std::vector<uint8_t> SimulatedCamera::ConfigurationDescriptor() {
    const uint16_t* sizes = config_.high_speed ? kHighSpeedPackets : kFullSpeedPackets;
    uint16_t bulk = config_.high_speed ? 512 : 64;
    int endpoints =
        (config_.pipes == PipeLayout::FourPipes ? 4 : 3) + (config_.interrupt_pipe ? 1 : 0);
    std::vector<uint8_t> d = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 1, 1, 0, 0x80, 250};
    auto endpoint = [&](uint8_t address, uint8_t type, uint16_t size) {
        const uint8_t interval = type == USB_ENDPOINT_TYPE_ISOCHRONOUS ? 1
                                 : type == USB_ENDPOINT_TYPE_INTERRUPT ? 8
                                                                       : 0;
        d.insert(d.end(),
                 {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, type, static_cast<uint8_t>(size & 0xFF),
                  static_cast<uint8_t>(size >> 8), interval});
    };
    for (uint8_t alt = 0; alt < 8; ++alt) {
        d.insert(d.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, alt,
                           static_cast<uint8_t>(endpoints), 0xFF, 0xFF, 0xFF, 0});
        endpoint(0x01, USB_ENDPOINT_TYPE_BULK, bulk);
        if (config_.pipes == PipeLayout::Bulk)
            endpoint(0x81, USB_ENDPOINT_TYPE_BULK, bulk);
        else
            endpoint(0x81, USB_ENDPOINT_TYPE_ISOCHRONOUS, sizes[alt]);
        endpoint(0x82, USB_ENDPOINT_TYPE_ISOCHRONOUS, alt ? 16 : 0);
        if (config_.pipes == PipeLayout::FourPipes)
            endpoint(0x83, USB_ENDPOINT_TYPE_ISOCHRONOUS, sizes[alt]);
        if (config_.interrupt_pipe)
            endpoint(kInterruptEndpoint, USB_ENDPOINT_TYPE_INTERRUPT, 8);
    }
    d[2] = static_cast<uint8_t>(d.size() & 0xFF);
    d[3] = static_cast<uint8_t>(d.size() >> 8);
    return d;
}

UsbOutcome SimulatedCamera::SelectConfiguration(uint8_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_)
        return UsbOutcome{USBD_STATUS_DEVICE_GONE};
    configured_ = value != 0;
    alternate_ = 0;
    return {};
}

UsbOutcome SimulatedCamera::SelectAlternateSetting(uint8_t interface_number, uint8_t alternate) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_)
        return UsbOutcome{USBD_STATUS_DEVICE_GONE};
    if (interface_number != 0 || alternate > 7)
        return UsbOutcome{USBD_STATUS_INVALID_PARAMETER};
    if (config_.failing_alternates & (1u << alternate))
        return UsbOutcome{USBD_STATUS_NO_BANDWIDTH};
    alternate_ = alternate;
    frame_ = Frame{};
    next_frame_due_ = 0;
    return {};
}

UsbOutcome SimulatedCamera::ControlTransfer(const UsbSetup& setup, uint8_t* data,
                                            uint32_t& length) {
    std::lock_guard<std::mutex> guard(lock_);
    bool in = (setup.request_type & 0x80) != 0;
    TraceEntry entry{
        setup.request,      setup.value, setup.index, static_cast<uint16_t>(length), in, {},
        USBD_STATUS_SUCCESS};
    if (!in && data)
        entry.data.assign(data, data + length);
    if (holds_[setup.request]) {
        entry.status = USBD_STATUS_PENDING;
        Keep(trace_, std::move(entry));
        return UsbOutcome::Held();
    }
    USBD_STATUS status;
    if (unplugged_) {
        status = USBD_STATUS_DEVICE_GONE;
    } else if (suspended_) {
        status = USBD_STATUS_DEV_NOT_RESPONDING;
    } else if (stalls_[setup.request] > 0) {
        --stalls_[setup.request];
        status = USBD_STATUS_STALL_PID;
    } else if ((setup.request_type & 0x60) != 0x40) {
        status = USBD_STATUS_STALL_PID; // only vendor requests are known
    } else {
        status = VendorRequest(setup, data, length);
    }
    if (!USBD_SUCCESS(status))
        length = 0;
    if (in && data && USBD_SUCCESS(status))
        entry.data.assign(data, data + length);
    entry.status = status;
    Keep(trace_, std::move(entry));
    return UsbOutcome{status};
}

USBD_STATUS SimulatedCamera::VendorRequest(const UsbSetup& setup, uint8_t* data, uint32_t& length) {
    bool in = (setup.request_type & 0x80) != 0;
    // The form each request must have: direction and the bytes it moves.
    auto shape = [&](bool want_in, uint32_t bytes) {
        return in == want_in && length >= bytes && (bytes == 0 || data);
    };
    uint8_t bank = static_cast<uint8_t>(setup.value >> 8);
    switch (setup.request) {
    case 0xA0:
        if (!shape(false, 0))
            return USBD_STATUS_STALL_PID;
        WriteChip(setup.index, static_cast<uint8_t>(setup.value & 0xFF));
        length = 0;
        return USBD_STATUS_SUCCESS;
    case 0xA1:
        if (!shape(true, 1) || setup.value != 1)
            return USBD_STATUS_STALL_PID;
        data[0] = ReadChip(setup.index);
        length = 1;
        return USBD_STATUS_SUCCESS;
    case 0xA5:
        if (!in) {
            if (!shape(false, 0) || !banks_.count(bank))
                return USBD_STATUS_STALL_PID;
            banks_[bank][setup.index] = static_cast<uint8_t>(setup.value & 0xFF);
            length = 0;
            return USBD_STATUS_SUCCESS;
        }
        if (!shape(true, 1) || (setup.value != 0x2500 && setup.value != 0x2600))
            return USBD_STATUS_STALL_PID;
        data[0] = banks_[bank][setup.index];
        length = 1;
        return USBD_STATUS_SUCCESS;
    case 0xA6:
        if (!shape(true, 1) || (setup.value != 0xA000 && setup.value != 0x4A00))
            return USBD_STATUS_STALL_PID;
        data[0] = banks_[bank][setup.index];
        length = 1;
        return USBD_STATUS_SUCCESS;
    case 0xA9:
        if (!shape(false, 0))
            return USBD_STATUS_STALL_PID;
        type7_[setup.index] = setup.value;
        length = 0;
        return USBD_STATUS_SUCCESS;
    case 0xAA: {
        if (!shape(true, 2) || setup.value != 1)
            return USBD_STATUS_STALL_PID;
        uint16_t v = type7_[setup.index];
        data[0] = static_cast<uint8_t>(v & 0xFF);
        data[1] = static_cast<uint8_t>(v >> 8);
        length = 2;
        return USBD_STATUS_SUCCESS;
    }
    case 0x8A:
    case 0x8B:
    case 0x8C: {
        if (!shape(true, 3) || setup.value != 1)
            return USBD_STATUS_STALL_PID;
        const auto& word = setup.request == 0x8A   ? word_a_
                           : setup.request == 0x8B ? word_b_
                                                   : status_;
        std::memcpy(data, word.data(), 3);
        length = 3;
        return USBD_STATUS_SUCCESS;
    }
    case 0x87:
        if (!shape(false, 0) || setup.value != 0x0700)
            return USBD_STATUS_STALL_PID;
        word_a_[1] = static_cast<uint8_t>(setup.index >> 8);
        word_a_[2] = static_cast<uint8_t>(setup.index & 0xFF);
        length = 0;
        return USBD_STATUS_SUCCESS;
    case 0x88:
        if (!shape(false, 0))
            return USBD_STATUS_STALL_PID;
        word_b_[0] = static_cast<uint8_t>(setup.value >> 8);
        word_b_[1] = static_cast<uint8_t>(setup.index >> 8);
        word_b_[2] = static_cast<uint8_t>(setup.index & 0xFF);
        length = 0;
        return USBD_STATUS_SUCCESS;
    case 0x89:
        if (!shape(false, 0))
            return USBD_STATUS_STALL_PID;
        // Only the lamp bit is the host's to write; the buttons are inputs.
        status_[0] = static_cast<uint8_t>((status_[0] & ~0x08) | ((setup.value & 0x0800) ? 8 : 0));
        status_[1] = static_cast<uint8_t>(setup.index >> 8);
        status_[2] = static_cast<uint8_t>(setup.index & 0xFF);
        length = 0;
        return USBD_STATUS_SUCCESS;
    case 0xAC:
        if (!shape(true, 1))
            return USBD_STATUS_STALL_PID;
        data[0] = config_.high_speed ? 0 : 1;
        length = 1;
        return USBD_STATUS_SUCCESS;
    case 0xAD:
        if (!shape(false, 0) || setup.value != 1)
            return USBD_STATUS_STALL_PID;
        ++notices_;
        length = 0;
        return USBD_STATUS_SUCCESS;
    default:
        return USBD_STATUS_STALL_PID;
    }
}

bool SimulatedCamera::SensorPresent() const {
    return !config_.no_sensor && chip_[0xB335] == SensorKinds()[config_.sensor].bus_address;
}

void SimulatedCamera::WriteChip(uint16_t address, uint8_t value) {
    chip_[address] = value;
    switch (address) {
    case 0xB003:
        handshake_armed_ = value == 25;
        break;
    case 0xB349:
        if (value == 17 && handshake_armed_) {
            handshake_armed_ = false;
            if (handshake_failures_left_ > 0) {
                --handshake_failures_left_;
                chip_[0xB349] = 0;
            }
        }
        break;
    case 0xB339: {
        if (!SensorPresent()) {
            chip_[0xB33B] = 1; // nobody acknowledges on the bus
            break;
        }
        uint8_t width = chip_[0xB334];
        uint8_t reg = chip_[0xB33A];
        if (value == 1) {
            uint32_t v = width == 2   ? (chip_[0xB336] << 8 | chip_[0xB337])
                         : width == 3 ? (chip_[0xB336] << 16 | chip_[0xB337] << 8 | chip_[0xB338])
                                      : chip_[0xB337];
            SensorWrite(reg, v);
        } else if (value == 2) {
            uint16_t v = SensorRead(reg);
            if (width == 2) {
                chip_[0xB33C] = static_cast<uint8_t>(v >> 8);
                chip_[0xB33D] = static_cast<uint8_t>(v & 0xFF);
            } else {
                chip_[0xB33C] = static_cast<uint8_t>(v & 0xFF);
                chip_[0xB33D] = 0;
            }
            chip_[0xB33E] = 0;
        }
        chip_[0xB33B] = 0;
        break;
    }
    default:
        break;
    }
}

uint8_t SimulatedCamera::ReadChip(uint16_t address) {
    uint8_t value = chip_[address];
    if (address == 0xBFD4)
        chip_[address] = 0; // the overflow flag is cleared by reading it
    return value;
}

void SimulatedCamera::SensorWrite(uint8_t address, uint32_t value) {
    sensor_[address] = value;
    // The two-megapixel sensor's variables: page 1, address in 198, data in 200.
    if (config_.sensor == 22 && address == 200 && sensor_[240] == 1)
        variables_[static_cast<uint16_t>(sensor_[198])] = static_cast<uint16_t>(value);
}

uint16_t SimulatedCamera::SensorRead(uint8_t address) {
    if (config_.sensor == 22 && address == 200 && sensor_[240] == 1) {
        auto variable = static_cast<uint16_t>(sensor_[198]);
        if (variable == 0xA104) {
            // The sequencer reaches state 3 after some polls.
            if (uxga_polls_left_ > 0) {
                --uxga_polls_left_;
                return 1;
            }
            return 3;
        }
        return variables_[variable];
    }
    auto it = sensor_.find(address);
    return it == sensor_.end() ? 0 : static_cast<uint16_t>(it->second);
}

int SimulatedCamera::OutputWidth() const {
    return chip_[0xB602] | chip_[0xB603] << 8;
}
int SimulatedCamera::OutputHeight() const {
    return chip_[0xB604] | chip_[0xB605] << 8;
}

int SimulatedCamera::ExposureLines() const {
    auto s = [&](uint8_t r) -> uint32_t {
        auto it = sensor_.find(r);
        return it == sensor_.end() ? 0 : it->second;
    };
    switch (config_.sensor) {
    case 0:
    case 6:
    case 8:
    case 12:
        return static_cast<int>(s(16) << 2);
    case 3:
    case 4:
    case 11:
    case 18:
    case 19:
    case 21:
    case 22:
        return static_cast<int>(s(9));
    case 2:
    case 9:
    case 10:
    case 14:
    case 16:
        return static_cast<int>((s(26) & 0xFF) << 8 | (s(27) & 0xFF));
    case 15:
    case 23:
        return static_cast<int>((s(3) & 0x0F) << 8 | (s(4) & 0xFF));
    case 17:
    case 20:
        return static_cast<int>((s(40) & 0xFF) << 8 | (s(38) & 0xFF));
    case 5:
        return static_cast<int>(s(37));
    default:
        return exposure_reference_;
    }
}

void SimulatedCamera::Orientation(bool* flip, bool* mirror) const {
    *flip = *mirror = false;
    const OrientationRegister* o = OrientationOf(config_.sensor);
    if (!o)
        return;
    auto it = sensor_.find(o->reg);
    uint16_t v = it == sensor_.end() ? o->values[0] : static_cast<uint16_t>(it->second);
    for (int k = 0; k < 4; ++k) {
        if ((v & o->mask) == (o->values[k] & o->mask)) {
            *flip = (k & 2) != 0;
            *mirror = (k & 1) != 0;
            return;
        }
    }
}

const SimulatedCamera::Rendered& SimulatedCamera::RenderLocked() const {
    const int w = std::max(2, OutputWidth()), h = std::max(1, OutputHeight());
    bool flip, mirror;
    Orientation(&flip, &mirror);
    const uint64_t page = source_.width ? source_generation_ : 0;
    Rendered& r = rendered_;
    if (r.valid && r.page == page && r.width == w && r.height == h && r.flip == flip &&
        r.mirror == mirror)
        return r;
    Picture p = source_.width ? Scaled(source_, w, h) : TestPattern(w, h);
    if (flip || mirror) {
        Picture turned = p;
        for (int y = 0; y < h; ++y) {
            const int sy = flip ? h - 1 - y : y;
            for (int x = 0; x < w; ++x) {
                const int sx = mirror ? w - 1 - x : x;
                std::memcpy(&turned.rgb[(static_cast<size_t>(y) * w + x) * 3],
                            &p.rgb[(static_cast<size_t>(sy) * w + sx) * 3], 3);
            }
        }
        p = std::move(turned);
    }
    const size_t pixels = static_cast<size_t>(w) * h;
    uint64_t sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* px = &p.rgb[i * 3];
        sum += (19595u * px[0] + 38470u * px[1] + 7471u * px[2]) >> 16;
    }
    r.page = page;
    r.width = w;
    r.height = h;
    r.flip = flip;
    r.mirror = mirror;
    r.valid = true;
    ++r.generation;
    r.picture = std::move(p);
    r.mean_luma = pixels ? static_cast<double>(sum) / static_cast<double>(pixels) : 0.0;
    return r;
}

// Luminance register: the picture's average luma, scaled by exposure and gain. The exposure and
// gain are read at every frame, so a register write shows in the next one.
void SimulatedCamera::MeasureLuminance() {
    const double mean = RenderLocked().mean_luma;
    double y = mean * ExposureLines() / std::max(1, exposure_reference_) * chip_[0xB826] / 64.0;
    chip_[0xB895] = static_cast<uint8_t>(std::clamp(y + 0.5, 0.0, 255.0));
}

void SimulatedCamera::ExposeFrame() {
    std::lock_guard<std::mutex> guard(lock_);
    MeasureLuminance();
}

SimulatedCamera::Bytes SimulatedCamera::EncodeLocked(const Rendered& rendered, bool uncompressed) {
    const int quality = std::clamp(100 - chip_[0xB613] * 90 / 255, 5, 95);
    const size_t header = std::max<size_t>(2, chip_[0xBFCF]);
    Encoded& e = encoded_;
    if (e.bytes && e.rendered == rendered.generation && e.uncompressed == uncompressed &&
        (uncompressed ? e.header == header : e.quality == quality))
        return e.bytes;
    const Picture& picture = rendered.picture;
    const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    auto out = std::make_shared<std::vector<uint8_t>>();
    if (uncompressed) {
        out->assign(header + (pixels / 2) * 4, 0);
        (*out)[0] = 0xFF;
        (*out)[1] = 0xD8;
        uint8_t* o = out->data() + header;
        auto luma = [](const uint8_t* p) {
            return static_cast<uint8_t>((19595u * p[0] + 38470u * p[1] + 7471u * p[2]) >> 16);
        };
        for (size_t i = 0; i + 1 < pixels; i += 2, o += 4) {
            const uint8_t* a = &picture.rgb[i * 3];
            const uint8_t* b = a + 3;
            int r = (a[0] + b[0]) / 2, g = (a[1] + b[1]) / 2, bl = (a[2] + b[2]) / 2;
            o[0] = luma(a);
            o[1] = static_cast<uint8_t>(
                std::clamp(128 + (-11059 * r - 21709 * g + 32768 * bl) / 65536, 0, 255));
            o[2] = luma(b);
            o[3] = static_cast<uint8_t>(
                std::clamp(128 + (32768 * r - 27439 * g - 5329 * bl) / 65536, 0, 255));
        }
    } else {
        *out = EncodeJpeg422(picture, quality);
    }
    e.rendered = rendered.generation;
    e.uncompressed = uncompressed;
    e.quality = quality;
    e.header = header;
    e.bytes = std::move(out);
    return e.bytes;
}

void SimulatedCamera::StartFrame(uint32_t usb_frame) {
    int fps = std::max(1, config_.frames_per_second);
    next_frame_due_ = usb_frame + (config_.high_speed ? 8000u : 1000u) / static_cast<uint32_t>(fps);
    frame_ = Frame{};
    int slot = frame_counter_++ % 16;
    uint16_t mask = static_cast<uint16_t>(chip_[0xBFEC] << 8 | chip_[0xBFED]);
    if (!(mask >> slot & 1))
        return; // masked out: the sensor skips this frame

    const Rendered& rendered = RenderLocked();
    const size_t pixels = static_cast<size_t>(rendered.width) * rendered.height;
    MeasureLuminance();

    const bool uncompressed = (chip_[0xB016] & 1) != 0 && mode_ == StreamMode::Chip;
    Bytes encoded = EncodeLocked(rendered, uncompressed);
    if (uncompressed) {
        if (oversize_) {
            auto out = std::make_shared<std::vector<uint8_t>>(*encoded);
            out->resize(out->size() + static_cast<size_t>(rendered.width) * 2, 0x80);
            encoded = std::move(out);
        }
        frame_.bytes = std::move(encoded);
    } else {
        sent_jpeg_.push_back(encoded);
        if (sent_jpeg_.size() > kKeptJpegFrames)
            sent_jpeg_.pop_front();
        size_t size = encoded->size();
        std::vector<uint8_t> padding;
        if (oversize_) {
            // Comment segments after the start marker until the frame outgrows the buffer.
            while (size + padding.size() <= pixels) {
                padding.insert(padding.end(), {0xFF, 0xFE, 0xFF, 0xFF});
                padding.resize(padding.size() + 0xFFFD, 0x20);
            }
            size += padding.size();
        }
        if (size > pixels)
            chip_[0xBFD4] = 1;
        if (oversize_ || drop_eoi_ || mode_ == StreamMode::Sequence) {
            // A frame of its own: the cached one stays as the encoder wrote it.
            auto out = std::make_shared<std::vector<uint8_t>>();
            out->reserve(4 + size);
            if (mode_ == StreamMode::Sequence)
                out->insert(out->end(), {0x00, 0x00, 0x01, 0xB3});
            out->insert(out->end(), encoded->begin(), encoded->begin() + 2);
            out->insert(out->end(), padding.begin(), padding.end());
            out->insert(out->end(), encoded->begin() + 2, encoded->end());
            if (drop_eoi_ && out->size() >= 2)
                out->resize(out->size() - 2);
            encoded = std::move(out);
        }
        frame_.bytes = std::move(encoded);
    }
    drop_eoi_ = false;
    oversize_ = false;
    ++frames_sent_;
}

uint16_t SimulatedCamera::MaxPacket(uint8_t endpoint) const {
    if (endpoint != 0x81 && !(endpoint == 0x83 && config_.pipes == PipeLayout::FourPipes))
        return 0;
    const uint16_t* sizes = config_.high_speed ? kHighSpeedPackets : kFullSpeedPackets;
    return PacketBytes(sizes[alternate_]);
}

UsbOutcome SimulatedCamera::IsoPacket(uint8_t endpoint, uint32_t usb_frame, uint8_t* data,
                                      uint32_t& length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) {
        length = 0;
        return UsbOutcome{USBD_STATUS_DEVICE_GONE};
    }
    if (hold_iso_)
        return UsbOutcome::Held();
    if (failing_packets_ > 0) {
        --failing_packets_;
        length = 0;
        return UsbOutcome{USBD_STATUS_CRC};
    }
    uint32_t room = std::min<uint32_t>(length, MaxPacket(endpoint));
    if (endpoint != 0x81 || room == 0 || suspended_) {
        length = 0;
        return {};
    }
    if (frame_.sent >= frame_.Size() && usb_frame >= next_frame_due_)
        StartFrame(usb_frame);
    if (frame_.sent < frame_.Size()) {
        uint32_t chunk =
            std::min<uint32_t>(room, static_cast<uint32_t>(frame_.Size() - frame_.sent));
        std::memcpy(data, frame_.bytes->data() + frame_.sent, chunk);
        frame_.sent += chunk;
        ++frame_.packets;
        length = chunk;
        return {};
    }
    // Between frames: a JPEG stream's packets carry the frame's packet count.
    bool jpeg = mode_ == StreamMode::Chip ? (chip_[0xB016] & 1) == 0 : false;
    if (jpeg && frame_.packets > 0 && room >= 2) {
        ++frame_.packets;
        data[0] = static_cast<uint8_t>(frame_.packets & 0xFF);
        data[1] = static_cast<uint8_t>(frame_.packets >> 8);
        length = 2;
        return {};
    }
    length = 0;
    return {};
}

UsbOutcome SimulatedCamera::BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t& length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_) {
        length = 0;
        return UsbOutcome{USBD_STATUS_DEVICE_GONE};
    }
    if (endpoint == 0x01) {
        // The host's bulk OUT pipe: the chip takes every byte (kept for a test to read).
        if (length && !data)
            return UsbOutcome{USBD_STATUS_INVALID_PARAMETER};
        bulk_received_.insert(bulk_received_.end(), data, data + length);
        constexpr size_t kKept = 1 << 20;
        if (bulk_received_.size() > kKept)
            bulk_received_.erase(bulk_received_.begin(),
                                 bulk_received_.end() - static_cast<std::ptrdiff_t>(kKept));
        return {};
    }
    if (endpoint == kInterruptEndpoint && config_.interrupt_pipe) {
        if (reports_.empty())
            return UsbOutcome::Held();
        const std::array<uint8_t, 2> report = reports_.front();
        if (length < report.size()) {
            length = 0;
            return UsbOutcome{USBD_STATUS_DATA_OVERRUN}; // the report stays for a larger read
        }
        reports_.pop_front();
        std::memcpy(data, report.data(), report.size());
        length = static_cast<uint32_t>(report.size());
        return {};
    }
    if (endpoint != 0x81 || config_.pipes != PipeLayout::Bulk) {
        length = 0;
        return UsbOutcome{USBD_STATUS_STALL_PID};
    }
    if (frame_.sent >= frame_.Size())
        StartFrame(next_frame_due_);
    uint32_t chunk = std::min<uint32_t>(length, static_cast<uint32_t>(frame_.Size() - frame_.sent));
    if (chunk)
        std::memcpy(data, frame_.bytes->data() + frame_.sent, chunk);
    frame_.sent += chunk;
    length = chunk;
    return {};
}

UsbOutcome SimulatedCamera::ResetPipe(uint8_t) {
    std::lock_guard<std::mutex> guard(lock_);
    return UsbOutcome{unplugged_ ? USBD_STATUS_DEVICE_GONE : USBD_STATUS_SUCCESS};
}

void SimulatedCamera::AbortPipe(uint8_t) {
    std::lock_guard<std::mutex> guard(lock_);
    frame_ = Frame{};
}

bool SimulatedCamera::PortEnabled() {
    std::lock_guard<std::mutex> guard(lock_);
    return !unplugged_ && !suspended_;
}

UsbOutcome SimulatedCamera::ResetPort() {
    std::lock_guard<std::mutex> guard(lock_);
    if (unplugged_)
        return UsbOutcome{USBD_STATUS_DEVICE_GONE};
    suspended_ = false;
    alternate_ = 0;
    frame_ = Frame{};
    return {};
}

void SimulatedCamera::Suspend(bool suspended) {
    std::lock_guard<std::mutex> guard(lock_);
    suspended_ = suspended;
}

void SimulatedCamera::SetPicture(Picture picture) {
    std::lock_guard<std::mutex> guard(lock_);
    source_ = std::move(picture);
    ++source_generation_;
}

void SimulatedCamera::SetStreamMode(StreamMode mode) {
    std::lock_guard<std::mutex> guard(lock_);
    mode_ = mode;
}

void SimulatedCamera::Report(uint8_t what) {
    if (!config_.interrupt_pipe)
        return;
    // Reports the host never reads are not kept for ever: the oldest make way.
    if (reports_.size() >= 16)
        reports_.pop_front();
    reports_.push_back({what, status_[0]});
}

void SimulatedCamera::PressStillButton() {
    std::lock_guard<std::mutex> guard(lock_);
    chip_[0xBFFF] = 1;
    Report(kReportStillButton);
}

void SimulatedCamera::SetOptionButton(bool pressed) {
    std::lock_guard<std::mutex> guard(lock_);
    status_[0] = static_cast<uint8_t>(pressed ? status_[0] & ~0x01 : status_[0] | 0x01);
    Report(kReportOptionButton);
}

void SimulatedCamera::SetFlipSwitch(bool flipped) {
    std::lock_guard<std::mutex> guard(lock_);
    status_[0] = static_cast<uint8_t>(flipped ? status_[0] & ~0x02 : status_[0] | 0x02);
    Report(kReportFlipSwitch);
}

std::vector<uint8_t> SimulatedCamera::BulkReceived() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bulk_received_;
}

void SimulatedCamera::SetExposureReference(int lines) {
    std::lock_guard<std::mutex> guard(lock_);
    exposure_reference_ = std::max(1, lines);
}

void SimulatedCamera::DropNextEndOfImage() {
    std::lock_guard<std::mutex> guard(lock_);
    drop_eoi_ = true;
}

void SimulatedCamera::OversizeNextFrame() {
    std::lock_guard<std::mutex> guard(lock_);
    oversize_ = true;
}

void SimulatedCamera::FailNextPackets(int count) {
    std::lock_guard<std::mutex> guard(lock_);
    failing_packets_ = count;
}

void SimulatedCamera::StallRequest(uint8_t request, int count) {
    std::lock_guard<std::mutex> guard(lock_);
    stalls_[request] = count;
}

void SimulatedCamera::HoldRequest(uint8_t request) {
    std::lock_guard<std::mutex> guard(lock_);
    holds_[request] = true;
}

void SimulatedCamera::HoldIsochronous(bool hold) {
    std::lock_guard<std::mutex> guard(lock_);
    hold_iso_ = hold;
}

void SimulatedCamera::Unplug() {
    std::lock_guard<std::mutex> guard(lock_);
    unplugged_ = true;
}

std::vector<TraceEntry> SimulatedCamera::Trace() const {
    std::lock_guard<std::mutex> guard(lock_);
    return trace_;
}

void SimulatedCamera::ClearTrace() {
    std::lock_guard<std::mutex> guard(lock_);
    trace_.clear();
}

uint8_t SimulatedCamera::ChipRegister(uint16_t address) const {
    std::lock_guard<std::mutex> guard(lock_);
    return chip_[address];
}

void SimulatedCamera::SetChipRegister(uint16_t address, uint8_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    chip_[address] = value;
}

uint16_t SimulatedCamera::SensorRegister(uint8_t address) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = sensor_.find(address);
    return it == sensor_.end() ? 0 : static_cast<uint16_t>(it->second);
}

uint16_t SimulatedCamera::SensorVariable(uint16_t address) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = variables_.find(address);
    return it == variables_.end() ? 0 : it->second;
}

int SimulatedCamera::AlternateSetting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return alternate_;
}

bool SimulatedCamera::Suspended() const {
    std::lock_guard<std::mutex> guard(lock_);
    return suspended_;
}

bool SimulatedCamera::LedOn() const {
    std::lock_guard<std::mutex> guard(lock_);
    return (status_[0] & 0x08) != 0;
}

int SimulatedCamera::NoticesReceived() const {
    std::lock_guard<std::mutex> guard(lock_);
    return notices_;
}

Picture SimulatedCamera::CurrentPicture() const {
    std::lock_guard<std::mutex> guard(lock_);
    return RenderLocked().picture;
}

bool SimulatedCamera::Flipped() const {
    std::lock_guard<std::mutex> guard(lock_);
    bool f, m;
    Orientation(&f, &m);
    return f;
}

bool SimulatedCamera::Mirrored() const {
    std::lock_guard<std::mutex> guard(lock_);
    bool f, m;
    Orientation(&f, &m);
    return m;
}

std::vector<std::vector<uint8_t>> SimulatedCamera::SentJpegFrames() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::vector<uint8_t>> frames;
    for (const Bytes& frame : sent_jpeg_)
        frames.push_back(*frame);
    return frames;
}

int SimulatedCamera::FramesSent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_sent_;
}

} // namespace usbkm518_sim

UsbBackend* CreateSimulatedCamera(const char* picture_path) {
    auto* camera = new usbkm518_sim::SimulatedCamera();
    usbkm518_sim::Picture picture =
        picture_path ? usbkm518_sim::LoadPicture(picture_path) : usbkm518_sim::Picture();
    if (picture.width)
        camera->SetPicture(std::move(picture));
    return camera;
}
