// What the simulated chip costs per 640 x 480 frame, beside what the driver does with each frame
// in the program: the chip sending a frame of a page that lies still (JPEG and uncompressed), the
// chip when every frame is of a new page (the cost of a change), and the driver's JPEG decode and
// YUY2 to RGB24 conversion of one frame.
#include "jpeg/jpeg_decoder.h"

#include "usbkm518/simulated_camera.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using usbkm518_sim::SimulatedCamera;

constexpr int kWidth = 640, kHeight = 480;

// The page under the camera: larger than the frame, as a photographed page is.
const usbkm518_sim::Picture& Page() {
    static const usbkm518_sim::Picture page = usbkm518_sim::TestPattern(1600, 1200);
    return page;
}

// A chip streaming 640 x 480 frames on its fastest setting, JPEG or uncompressed.
std::unique_ptr<SimulatedCamera> Chip(bool uncompressed) {
    auto chip = std::make_unique<SimulatedCamera>();
    chip->SetPicture(Page());
    chip->SetChipRegister(0xB016, uncompressed ? 1 : 0);
    chip->SetChipRegister(0xB602, kWidth & 0xFF);
    chip->SetChipRegister(0xB603, kWidth >> 8);
    chip->SetChipRegister(0xB604, kHeight & 0xFF);
    chip->SetChipRegister(0xB605, kHeight >> 8);
    chip->SelectConfiguration(1);
    chip->SelectAlternateSetting(0, 7);
    return chip;
}

// Takes the chip's packets, one per microframe, until it has sent one whole frame; the bytes.
size_t OneFrame(SimulatedCamera& chip, uint32_t& usb_frame) {
    static std::vector<uint8_t> packet(0x1400 * 3);
    const int sent = chip.FramesSent();
    size_t bytes = 0;
    for (;; ++usb_frame) {
        uint32_t length = static_cast<uint32_t>(packet.size());
        chip.IsoPacket(0x81, usb_frame, packet.data(), length);
        if (chip.FramesSent() != sent) {
            if (length <= 2)
                return bytes; // the packets after the frame carry only its count
            bytes += length;
        }
    }
}

void ChipFrame(benchmark::State& state) {
    const bool uncompressed = state.range(0) != 0;
    std::unique_ptr<SimulatedCamera> chip = Chip(uncompressed);
    uint32_t usb_frame = 0;
    size_t bytes = OneFrame(*chip, usb_frame); // the first frame renders the page
    for (auto _ : state) {
        // A register write between frames, as the driver's exposure control makes them.
        chip->SetChipRegister(0xB826, static_cast<uint8_t>(64 + (usb_frame & 7)));
        bytes = OneFrame(*chip, usb_frame);
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
    state.SetLabel(uncompressed ? "YUY2" : "JPEG");
}
BENCHMARK(ChipFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ChipFrameOfANewPage(benchmark::State& state) {
    const bool uncompressed = state.range(0) != 0;
    std::unique_ptr<SimulatedCamera> chip = Chip(uncompressed);
    uint32_t usb_frame = 0;
    for (auto _ : state) {
        chip->SetPicture(Page());
        OneFrame(*chip, usb_frame);
    }
    state.SetLabel(uncompressed ? "YUY2" : "JPEG");
}
BENCHMARK(ChipFrameOfANewPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The driver's decode of a chip frame into YUY2 (0) or into B G R (1), as a compressed preview has
// it.
void DriverDecodeJpeg(benchmark::State& state) {
    const bool rgb = state.range(0) == 1;
    static const std::vector<uint8_t> frame =
        usbkm518_sim::EncodeJpeg422(usbkm518_sim::Scaled(Page(), kWidth, kHeight), 65);
    JpegDecoderContext c{};
    if (!JpegDecoderInit(&c)) {
        state.SkipWithError("no memory");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * (rgb ? 3 : 2));
    for (auto _ : state) {
        c.input = frame.data();
        c.input_length = static_cast<ULONG>(frame.size());
        c.output = out.data();
        c.output_length = static_cast<ULONG>(out.size());
        JpegParseMarkers(&c);
        JpegDecodeFrame(&c);
        JpegWriteOutput(&c, rgb ? kSubtypeRgb24 : 0x32595559 /* YUY2 */);
        benchmark::DoNotOptimize(out[0]);
    }
    JpegDecoderFree(&c);
    state.SetLabel(rgb ? "B G R" : "YUY2");
}
BENCHMARK(DriverDecodeJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void DriverYuy2ToRgb24(benchmark::State& state) {
    std::vector<uint8_t> yuy2(static_cast<size_t>(kWidth) * kHeight * 2);
    for (size_t i = 0; i < yuy2.size(); ++i)
        yuy2[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        Yuy2ToRgb24BottomUp(rgb.data(), yuy2.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(rgb[0]);
    }
}
BENCHMARK(DriverYuy2ToRgb24)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
