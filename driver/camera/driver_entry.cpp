// The driver module's one export: the kernel host finds the driver by this name.
#include "camera/camera_driver.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING path) {
    return Usbkm518DriverEntry(driver, path);
}
