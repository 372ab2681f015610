// A small camera for the framework's tests: its callbacks cut the simulated chip's packets into
// frames on FF D8, hand raw frames through unchanged, and log what the framework asks of them.
// The simulated chip sits on a USB bus behind a recorder of the isochronous frames and pipe
// requests, and the framework runs under the stream class host.
#pragma once

#include "framework/usbcam.h"
#include "usbkm518/simulated_camera.h"

#include "platform/kernel/kernel_test_fixture.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace test_camera {

struct Settings {
    // The camera's pipe pairs, one per pipe of the interface.
    std::vector<USBCAM_PIPE_CONFIG> pipes = {{0, 8}, {3, 2}, {0, 4}, {3, 2}};
    ULONG control_flags = USBCAM_DEVICE_EVENTS;
    UCHAR alternate = 7;
    ULONG raw_size = 64 * 1024;
    // The camera's pre-filter answers format proposals itself (STATUS_NO_MATCH).
    bool filter_proposals = false;
    // Bytes of camera context the framework keeps for the camera.
    ULONG context_size = 4;
    // Flags answered at the next frame starts, one each (then 0).
    std::vector<ULONG> next_flags;
};

Settings& Current();
std::vector<std::string> Log();
void ClearLog();
// The frame context (4 bytes) of every NewFrame, in order.
int FramesStarted();
// Packets ProcessPacket was given with an error status.
int ErrorPackets();

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path);

// Records what reaches the device: the USB frame of each isochronous packet and the pipe
// requests, and can make packets longer than the pipe allows.
class RecordingBackend : public UsbBackend {
public:
    explicit RecordingBackend(std::shared_ptr<usbkm518_sim::SimulatedCamera> camera);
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

    // The next packet of the data pipe claims one byte more than its room.
    void InflateNextPacket();
    std::vector<uint32_t> IsoFrames();
    std::vector<uint32_t> SyncFrames(); // of the sync pipe, endpoint 0x82
    std::vector<std::string> PipeRequests();
    void ClearRecords();

private:
    std::shared_ptr<usbkm518_sim::SimulatedCamera> camera_;
    std::mutex lock_;
    std::vector<uint32_t> frames_;
    std::vector<uint32_t> sync_frames_;
    std::vector<std::string> pipes_;
    bool inflate_ = false;
};

// A capture format of 160 x 120 YUY2.
KS_DATAFORMAT_VIDEOINFOHEADER Format(int64_t interval = 333333, uint32_t image = 160 * 120 * 2);

} // namespace test_camera
