// A minidriver in a shared object of its own, exporting only its entry point.
#include "platform/kernel/stream.h"

namespace {

void ReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
    srb->Status = STATUS_NOT_IMPLEMENTED;
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

} // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING path) {
    HW_INITIALIZATION_DATA init{};
    init.HwInitializationDataSize = 0x3C;
    init.HwReceivePacket = ReceivePacket;
    init.TurnOffSynchronization = TRUE;
    return StreamClassRegisterAdapter(driver, path, &init);
}
