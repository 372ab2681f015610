// The texts of the System Info dialog: processor name, speed and count, operating system and
// memory. Processor identification and the clocks behind the speed can be given by a caller,
// so that every rule is checked without the machine it runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CpuidRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
using CpuidFunction = std::function<CpuidRegisters(uint32_t leaf)>;

// This machine's processor identification instruction.
CpuidRegisters HardwareCpuid(uint32_t leaf);

enum CpuVendor : int32_t {
    kVendorUnknown = 0,
    kVendorIntel = 1,
    kVendorAmd = 2,
    kVendorCyrix = 3,
    kVendorCentaur = 4,
};

struct CpuIdentity {
    static constexpr uint32_t kLastExtendedLeaf = 0x80000006;

    int32_t vendor = kVendorUnknown;
    std::string vendor_string = "Unknown";
    uint32_t max_leaf = 0;
    uint32_t family = 0, model = 0, stepping = 0, brand_index = 0, features = 0;
    uint32_t max_extended_leaf = 0; // as the processor reports it
    uint32_t extended_features = 0;
    std::string brand;                      // leaves 0x80000002 to 0x80000004
    std::vector<uint8_t> cache_descriptors; // leaf 2

    // Leaves past 0x80000006 are never read, whatever the processor reports.
    static CpuIdentity Read(const CpuidFunction& cpuid = HardwareCpuid);

    // The brand string when the processor has one, else the name the table gives an Intel
    // processor by family and model (" with MMX" when it has MMX), else empty.
    std::string name() const;
    // Whether the speed is measured for this processor.
    bool speed_measurable() const;
};

// What the speed measurement reads and how it waits; a test gives its own.
struct SpeedProbe {
    std::function<uint64_t()> now_us;       // a monotonic clock in microseconds
    std::function<uint64_t()> counter;      // the processor's time-stamp counter
    std::function<void(uint64_t us)> pause; // lets time pass
};
SpeedProbe HardwareSpeedProbe();

// One measurement in whole MHz: the counter over about 500 ms, divided by the time measured.
int32_t MeasureMegahertz(const SpeedProbe& probe);
// At most ten measurements, stopping as soon as one equals the one before it: "%d MHz" with
// that value, "0" when they never settle or the processor is not measured.
std::string SpeedText(const CpuIdentity& cpu, const SpeedProbe& probe);

std::string ProcessorCountText();

// The count of bytes with the 640 KB the system does not count, in the largest unit that keeps
// it at most 1000, or below 1024 where a further unit would read 0 (bytes, KB, MB, GB, TB;
// never past TB).
std::string MemoryText(uint64_t bytes);

struct MemoryStatus {
    uint64_t total = 0;
    uint64_t available = 0;
};
MemoryStatus ReadMemoryStatus(const std::string& meminfo = "/proc/meminfo");

// The distribution's PRETTY_NAME and the kernel release, "Debian GNU/Linux 12 (bookworm)
// 6.1.0-18-amd64".
std::string OperatingSystemText(const std::string& os_release = "/etc/os-release");
