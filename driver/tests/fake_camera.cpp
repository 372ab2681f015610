#include "fake_camera.h"

#include <cstring>

namespace test_camera {

namespace {

std::mutex g_lock;
Settings g_settings;
std::vector<std::string> g_log;
std::atomic<int> g_frames{0};
std::atomic<int> g_errors{0};
USBCAM_CALLBACKS g_table{};

struct Camera {
    ULONG initialised;
};

void Note(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.push_back(text);
}

NTSTATUS Initialize(PVOID) {
    Note("Initialize");
    return STATUS_SUCCESS;
}

NTSTATUS UnInitialize(PVOID) {
    Note("UnInitialize");
    return STATUS_SUCCESS;
}

ULONG ProcessPacket(PVOID, PVOID, PUSBD_ISO_PACKET_DESCRIPTOR packet, PVOID data, PULONG offset,
                    BOOLEAN* complete, PULONG flag, ULONG) {
    *offset = 0;
    if (!USBD_SUCCESS(packet->Status))
        ++g_errors;
    if (!USBD_SUCCESS(packet->Status) || packet->Length == 0)
        return 0;
    auto* bytes = static_cast<PUCHAR>(data);
    if (packet->Length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        *complete = TRUE;
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_settings.next_flags.empty()) {
            *flag = g_settings.next_flags.front();
            g_settings.next_flags.erase(g_settings.next_flags.begin());
        }
    }
    return packet->Length;
}

void NewFrame(PVOID, PVOID frame_context, ULONG) {
    int n = ++g_frames;
    std::memcpy(frame_context, &n, 4);
}

NTSTATUS ProcessRawFrame(PVOID, PVOID, PVOID raw, ULONG raw_size, PVOID output, ULONG output_size,
                         ULONG, ULONG flags, ULONG stream, PULONG bytes) {
    ULONG n = raw_size < output_size ? raw_size : output_size;
    if (output != raw) // a stream whose raw frames land in the reader's buffer
        std::memcpy(output, raw, n);
    *bytes = n;
    Note("ProcessRawFrame " + std::to_string(stream) + " " + std::to_string(raw_size) +
         (flags & USBCAM_PACKET_STILL ? " still" : ""));
    return STATUS_SUCCESS;
}

NTSTATUS StartCapture(PVOID, ULONG stream) {
    Note("StartCapture " + std::to_string(stream));
    return STATUS_SUCCESS;
}

NTSTATUS StopCapture(PVOID, ULONG stream) {
    Note("StopCapture " + std::to_string(stream));
    return STATUS_SUCCESS;
}

NTSTATUS Configure(PVOID, PUSBD_INTERFACE_INFORMATION info, USBCAM_PIPE_CONFIG* pipes) {
    if (!info) {
        Note("Configure none");
        return STATUS_SUCCESS;
    }
    Note("Configure " + std::to_string(info->NumberOfPipes));
    std::lock_guard<std::mutex> guard(g_lock);
    for (ULONG i = 0; i < info->NumberOfPipes && i < g_settings.pipes.size(); ++i)
        pipes[i] = g_settings.pipes[i];
    return STATUS_SUCCESS;
}

NTSTATUS AllocateBandwidth(PVOID camera, PULONG raw_size, PVOID, ULONG stream) {
    Note("AllocateBandwidth " + std::to_string(stream));
    if (stream == 0) {
        USBD_INTERFACE_INFORMATION request{};
        request.AlternateSetting = g_settings.alternate;
        NTSTATUS status = UsbCamSelectAlternateSetting(camera, &request);
        if (!NT_SUCCESS(status))
            return status;
    }
    *raw_size = g_settings.raw_size;
    return STATUS_SUCCESS;
}

NTSTATUS FreeBandwidth(PVOID, ULONG stream) {
    Note("FreeBandwidth " + std::to_string(stream));
    return STATUS_SUCCESS;
}

NTSTATUS SaveState(PVOID) {
    return STATUS_SUCCESS;
}

BOOLEAN ProposalFilter(PHW_STREAM_REQUEST_BLOCK srb) {
    if (srb->Command != SRB_PROPOSE_DATA_FORMAT)
        return FALSE;
    srb->Status = STATUS_NO_MATCH;
    StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
    return TRUE;
}

void ReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
    switch (srb->Command) {
    case SRB_OPEN_STREAM:
        UsbCamSetStreamFilters(srb->HwDeviceExtension, srb->StreamObject->StreamNumber,
                               g_settings.filter_proposals ? ProposalFilter : nullptr, nullptr);
        break;
    case SRB_INITIALIZE_DEVICE: {
        ULONG flags;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            flags = g_settings.control_flags;
        }
        UsbCamRegisterCallbacks(srb->HwDeviceExtension, &g_table, USBCAM_INTERFACE_VERSION, flags);
        break;
    }
    case SRB_INITIALIZATION_COMPLETE:
    case SRB_GET_DATA_INTERSECTION:
        srb->Status = STATUS_SUCCESS;
        StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
        return;
    default:
        break;
    }
    FrameworkAdapterRequest(srb, nullptr, nullptr, TRUE);
}

} // namespace

Settings& Current() {
    return g_settings;
}

std::vector<std::string> Log() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_log;
}

void ClearLog() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.clear();
    g_frames = 0;
    g_errors = 0;
}

int ErrorPackets() {
    return g_errors;
}

int FramesStarted() {
    return g_frames;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
    g_table = USBCAM_CALLBACKS{0x54534554,        0,
                               Initialize,        UnInitialize,
                               ProcessPacket,     NewFrame,
                               ProcessRawFrame,   StartCapture,
                               StopCapture,       Configure,
                               SaveState,         SaveState,
                               AllocateBandwidth, FreeBandwidth};
    ULONG context = g_settings.context_size > sizeof(Camera) ? g_settings.context_size
                                                             : static_cast<ULONG>(sizeof(Camera));
    return UsbCamDriverEntry(driver, path, context, 4, ReceivePacket);
}

KS_DATAFORMAT_VIDEOINFOHEADER Format(int64_t interval, uint32_t image) {
    KS_DATAFORMAT_VIDEOINFOHEADER f{};
    f.DataFormat.FormatSize = sizeof f;
    f.DataFormat.SampleSize = image;
    f.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    f.DataFormat.SubFormat = KsFourccSubtype(KsFourcc('Y', 'U', 'Y', '2'));
    f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    f.VideoInfoHeader.AvgTimePerFrame = interval;
    f.VideoInfoHeader.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    f.VideoInfoHeader.bmiHeader.biWidth = 160;
    f.VideoInfoHeader.bmiHeader.biHeight = 120;
    f.VideoInfoHeader.bmiHeader.biPlanes = 1;
    f.VideoInfoHeader.bmiHeader.biBitCount = 16;
    f.VideoInfoHeader.bmiHeader.biCompression = KsFourcc('Y', 'U', 'Y', '2');
    f.VideoInfoHeader.bmiHeader.biSizeImage = image;
    return f;
}

// --- recording backend -------------------------------------------------------------------------

RecordingBackend::RecordingBackend(std::shared_ptr<usbkm518_sim::SimulatedCamera> camera)
    : camera_(std::move(camera)) {}
bool RecordingBackend::HighSpeed() const {
    return camera_->HighSpeed();
}
std::vector<uint8_t> RecordingBackend::DeviceDescriptor() {
    return camera_->DeviceDescriptor();
}
std::vector<uint8_t> RecordingBackend::ConfigurationDescriptor() {
    return camera_->ConfigurationDescriptor();
}
UsbOutcome RecordingBackend::SelectConfiguration(uint8_t value) {
    return camera_->SelectConfiguration(value);
}
UsbOutcome RecordingBackend::SelectAlternateSetting(uint8_t interface_number, uint8_t alternate) {
    return camera_->SelectAlternateSetting(interface_number, alternate);
}
UsbOutcome RecordingBackend::ControlTransfer(const UsbSetup& setup, uint8_t* data,
                                             uint32_t& length) {
    return camera_->ControlTransfer(setup, data, length);
}
UsbOutcome RecordingBackend::BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t& length) {
    return camera_->BulkTransfer(endpoint, data, length);
}
UsbOutcome RecordingBackend::IsoPacket(uint8_t endpoint, uint32_t frame, uint8_t* data,
                                       uint32_t& length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (endpoint == 0x81)
            frames_.push_back(frame);
        else if (endpoint == 0x82)
            sync_frames_.push_back(frame);
    }
    UsbOutcome outcome = camera_->IsoPacket(endpoint, frame, data, length);
    std::lock_guard<std::mutex> guard(lock_);
    if (inflate_ && endpoint == 0x81 && length > 0) {
        inflate_ = false;
        length += 1; // claimed, not written
    }
    return outcome;
}
UsbOutcome RecordingBackend::ResetPipe(uint8_t endpoint) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        pipes_.push_back("reset " + std::to_string(endpoint));
    }
    return camera_->ResetPipe(endpoint);
}
void RecordingBackend::AbortPipe(uint8_t endpoint) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        pipes_.push_back("abort " + std::to_string(endpoint));
    }
    camera_->AbortPipe(endpoint);
}
bool RecordingBackend::PortEnabled() {
    return camera_->PortEnabled();
}
UsbOutcome RecordingBackend::ResetPort() {
    return camera_->ResetPort();
}
void RecordingBackend::Suspend(bool suspended) {
    camera_->Suspend(suspended);
}
void RecordingBackend::InflateNextPacket() {
    std::lock_guard<std::mutex> guard(lock_);
    inflate_ = true;
}
std::vector<uint32_t> RecordingBackend::SyncFrames() {
    std::lock_guard<std::mutex> guard(lock_);
    return sync_frames_;
}
std::vector<uint32_t> RecordingBackend::IsoFrames() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
}
std::vector<std::string> RecordingBackend::PipeRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    return pipes_;
}
void RecordingBackend::ClearRecords() {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.clear();
    sync_frames_.clear();
    pipes_.clear();
}

} // namespace test_camera
