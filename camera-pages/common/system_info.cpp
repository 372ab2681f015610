#include <camera_pages/system_info.h>

#include <cpuid.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

CpuidRegisters HardwareCpuid(uint32_t leaf) {
    CpuidRegisters r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

CpuIdentity CpuIdentity::Read(const CpuidFunction& cpuid) {
    CpuIdentity id;
    const CpuidRegisters leaf0 = cpuid(0);
    id.max_leaf = leaf0.eax;
    char vendor[13] = {};
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    id.vendor_string = vendor;
    struct Known {
        const char* name;
        int32_t vendor;
    } known[] = {{"GenuineIntel", kVendorIntel},
                 {"AuthenticAMD", kVendorAmd},
                 {"CyrixInstead", kVendorCyrix},
                 {"CentaurHauls", kVendorCentaur}};
    for (const Known& k : known)
        if (id.vendor_string == k.name)
            id.vendor = k.vendor;

    if (id.max_leaf >= 1) {
        const CpuidRegisters leaf1 = cpuid(1);
        id.stepping = leaf1.eax & 0xF;
        id.model = (leaf1.eax >> 4) & 0xF;
        id.family = (leaf1.eax >> 8) & 0xF;
        id.brand_index = leaf1.ebx & 0xFF;
        id.features = leaf1.edx;
    }
    if (id.max_leaf >= 2) {
        const CpuidRegisters leaf2 = cpuid(2);
        const uint32_t regs[4] = {leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx};
        for (int r = 0; r < 4; ++r) {
            if (regs[r] & 0x80000000u)
                continue; // no descriptors in this register
            for (int b = r == 0 ? 1 : 0; b < 4; ++b)
                if (const uint8_t d = uint8_t(regs[r] >> (8 * b)))
                    id.cache_descriptors.push_back(d);
        }
    }

    id.max_extended_leaf = cpuid(0x80000000).eax;
    if (id.max_extended_leaf < 0x80000000)
        id.max_extended_leaf = 0;
    if (id.max_extended_leaf >= 0x80000001)
        id.extended_features = cpuid(0x80000001).edx;
    if (id.max_extended_leaf >= 0x80000004) {
        char brand[49] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            const CpuidRegisters r = cpuid(0x80000002 + i);
            std::memcpy(brand + 16 * i, &r.eax, 4);
            std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
            std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
            std::memcpy(brand + 16 * i + 12, &r.edx, 4);
        }
        id.brand = brand;
    }
    // Leaves 0x80000005 and 0x80000006 (cache information) are not needed for any text.
    return id;
}

std::string CpuIdentity::name() const {
    if (max_extended_leaf > 0x80000003)
        return brand;
    if (vendor != kVendorIntel)
        return "";
    std::string n;
    auto has = [&](uint8_t d) {
        for (uint8_t c : cache_descriptors)
            if (c == d)
                return true;
        return false;
    };
    switch (family) {
    case 4:
        switch (model) {
        case 0:
        case 1:
            n = "Intel486(TM) DX processor";
            break;
        case 2:
            n = "Intel486(TM) SX processor";
            break;
        case 3:
            n = "IntelDX2(TM) processor";
            break;
        case 4:
            n = "Intel486(TM) processor";
            break;
        case 5:
            n = "IntelSX2(TM) processor";
            break;
        case 7:
            n = "Writeback Enhanced IntelDX2(TM) processor";
            break;
        case 8:
            n = "IntelDX4(TM) processor";
            break;
        default:
            n = "Intel 486 processor";
        }
        break;
    case 5:
        n = "Intel Pentium(R) processor";
        break;
    case 6:
        switch (model) {
        case 1:
            n = "Intel Pentium(R) Pro processor";
            break;
        case 3:
            n = "Intel Pentium(R) II processor, model 3";
            break;
        case 6:
            n = "Intel Celeron(TM) processor, model 6";
            break;
        case 8:
            n = "Intel Pentium(R) III Coppermine processor";
            break;
        case 5:
        case 7:
            if (has(0x40))
                n = "Intel Celeron(TM) processor, model 5";
            else if (has(0x44) || has(0x45))
                n = model == 5 ? "Intel Pentium(R) II Xeon(TM) processor"
                               : "Intel Pentium(R) III Xeon(TM) processor";
            else
                n = model == 5 ? "Intel Pentium(R) II processor, model 5"
                               : "Intel Pentium(R) III processor";
            break;
        default:
            switch (brand_index) {
            case 1:
                n = "Genuine Intel Celeron(TM) processor";
                break;
            case 2:
                n = "Genuine Intel Pentium(R) III processor";
                break;
            case 3:
                n = "Genuine Intel Pentium(R) III Xeon(TM) processor";
                break;
            case 8:
                n = "Genuine Intel Pentium(R) 4 processor";
                break;
            default:
                n = "Unknown Genuine Intel processor";
            }
        }
        break;
    default:
        return "";
    }
    if (features & (1u << 23))
        n += " with MMX";
    return n;
}

bool CpuIdentity::speed_measurable() const {
    return (vendor == kVendorIntel && family > 4) || (vendor == kVendorAmd && family > 5);
}

SpeedProbe HardwareSpeedProbe() {
    SpeedProbe probe;
    probe.now_us = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    probe.counter = [] { return uint64_t(__rdtsc()); };
    probe.pause = [](uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); };
    return probe;
}

namespace {

void wait_until(const SpeedProbe& probe, uint64_t target) {
    for (uint64_t now = probe.now_us(); now < target; now = probe.now_us())
        probe.pause(target - now);
}

} // namespace

int32_t MeasureMegahertz(const SpeedProbe& probe) {
    // Start on a fresh tick of the clock, then count for about 500 ms.
    wait_until(probe, probe.now_us() + 2000);
    const uint64_t start_count = probe.counter();
    const uint64_t start = probe.now_us();
    wait_until(probe, start + 500000);
    const uint64_t end_count = probe.counter();
    const uint64_t end = probe.now_us();
    if (end <= start || end_count < start_count)
        return 0;
    // Counts per microsecond are MHz; the time is the one measured, however long the wait was.
    return int32_t((end_count - start_count) / (end - start));
}

std::string SpeedText(const CpuIdentity& cpu, const SpeedProbe& probe) {
    if (!cpu.speed_measurable())
        return "0";
    int32_t previous = -1;
    for (int i = 0; i < 10; ++i) {
        const int32_t mhz = MeasureMegahertz(probe);
        if (mhz == previous)
            return std::to_string(mhz) + " MHz";
        previous = mhz;
    }
    return "0";
}

std::string ProcessorCountText() {
    return std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
}

std::string MemoryText(uint64_t bytes) {
    static const char* const kUnits[] = {" bytes", " KB", " MB", " GB", " TB"};
    // The 640 KB below the first megabyte that the system leaves out of its count.
    uint64_t value = bytes + 655360;
    int unit = 0;
    // A value of 1001 to 1023 stays in its unit: one more division would show it as 0.
    while (value > 1000 && value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return std::to_string(value) + kUnits[unit];
}

MemoryStatus ReadMemoryStatus(const std::string& meminfo) {
    MemoryStatus status;
    std::ifstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kb) == 1)
            status.total = kb * 1024;
        else if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1)
            status.available = kb * 1024;
    }
    return status;
}

std::string OperatingSystemText(const std::string& os_release) {
    std::string pretty;
    std::ifstream in(os_release);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        pretty = line.substr(12);
        if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') &&
            pretty.back() == pretty.front())
            pretty = pretty.substr(1, pretty.size() - 2);
        break;
    }
    if (pretty.empty())
        pretty = "Linux";
    struct utsname names {};
    if (uname(&names) == 0)
        pretty += std::string(" ") + names.release;
    return pretty;
}
