#include <camera_pages/system_info.h>

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
        s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(s.begin());
    return s;
}

// A processor made of leaves; leaves it lacks answer zeros.
struct FakeCpu {
    std::map<uint32_t, CpuidRegisters> leaves;
    std::map<uint32_t, int> reads;
    CpuidFunction function() {
        return [this](uint32_t leaf) {
            ++reads[leaf];
            auto it = leaves.find(leaf);
            return it == leaves.end() ? CpuidRegisters{} : it->second;
        };
    }
    // Leaf 0: the highest standard leaf and the vendor's twelve letters in EBX, EDX, ECX.
    void set_vendor(uint32_t last_leaf, const char* vendor) {
        CpuidRegisters v{last_leaf, 0, 0, 0};
        std::memcpy(&v.ebx, vendor, 4);
        std::memcpy(&v.edx, vendor + 4, 4);
        std::memcpy(&v.ecx, vendor + 8, 4);
        leaves[0] = v;
    }
    static FakeCpu intel(uint32_t family, uint32_t model, uint32_t brand_index = 0,
                         uint32_t features = 0, uint32_t descriptors_eax = 0) {
        FakeCpu cpu;
        cpu.set_vendor(2, "GenuineIntel");
        cpu.leaves[1] = {(family << 8) | (model << 4) | 1, brand_index, 0, features};
        cpu.leaves[2] = {descriptors_eax, 0, 0, 0};
        cpu.leaves[0x80000000] = {0x80000000, 0, 0, 0};
        return cpu;
    }
};

// A file of that text under /tmp, empty when none could be made; the caller removes it.
std::string temp_file(const std::string& text) {
    char pattern[] = "/tmp/system_info_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return "";
    close(fd);
    std::ofstream(pattern) << text;
    return pattern;
}

std::string text_of(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return trimmed(line.substr(line.find(':') + 1));
    return "";
}

} // namespace

TEST(SystemInfoTest, ThisMachinesProcessorCountAndMemory) {
    const CpuIdentity cpu = CpuIdentity::Read();
    EXPECT_EQ(cpu.vendor_string, text_of("/proc/cpuinfo", "vendor_id"));
    const std::string model_name = text_of("/proc/cpuinfo", "model name");
    // A hypervisor may have shown the kernel another brand string at boot than it shows us now.
    const bool virtual_machine =
        (" " + text_of("/proc/cpuinfo", "flags") + " ").find(" hypervisor ") != std::string::npos;
    if (trimmed(cpu.name()) != model_name && virtual_machine) {
        RecordProperty("brand_mismatch", cpu.name() + " / " + model_name);
    } else {
        EXPECT_EQ(trimmed(cpu.name()), model_name);
    }
    EXPECT_EQ(ProcessorCountText(), std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));

    // The available memory moves from one read to the next; the total does not.
    const MemoryStatus memory = ReadMemoryStatus();
    std::istringstream total(text_of("/proc/meminfo", "MemTotal"));
    uint64_t total_kb = 0;
    total >> total_kb;
    EXPECT_EQ(memory.total, total_kb * 1024);
    EXPECT_GT(memory.available, 0u);
    EXPECT_LE(memory.available, memory.total);

    const std::string meminfo = temp_file("MemTotal:        524288 kB\nMemFree:  1 kB\n"
                                          "MemAvailable:    262144 kB\n");
    ASSERT_FALSE(meminfo.empty());
    const MemoryStatus fixed = ReadMemoryStatus(meminfo);
    std::remove(meminfo.c_str());
    EXPECT_EQ(fixed.total, 512ull * 1048576);
    EXPECT_EQ(fixed.available, 256ull * 1048576);
    EXPECT_EQ(MemoryText(fixed.total), "512 MB");
}

TEST(SystemInfoTest, IntelNamesByFamilyAndModel) {
    struct Case {
        uint32_t family, model, brand_index, features, descriptors;
        const char* expected;
    } cases[] = {
        {4, 0, 0, 0, 0, "Intel486(TM) DX processor"},
        {4, 1, 0, 0, 0, "Intel486(TM) DX processor"},
        {4, 2, 0, 0, 0, "Intel486(TM) SX processor"},
        {4, 3, 0, 0, 0, "IntelDX2(TM) processor"},
        {4, 4, 0, 0, 0, "Intel486(TM) processor"},
        {4, 5, 0, 0, 0, "IntelSX2(TM) processor"},
        {4, 7, 0, 0, 0, "Writeback Enhanced IntelDX2(TM) processor"},
        {4, 8, 0, 0, 0, "IntelDX4(TM) processor"},
        {4, 9, 0, 0, 0, "Intel 486 processor"},
        {5, 2, 0, 1u << 23, 0, "Intel Pentium(R) processor with MMX"},
        {6, 1, 0, 0, 0, "Intel Pentium(R) Pro processor"},
        {6, 3, 0, 1u << 23, 0, "Intel Pentium(R) II processor, model 3 with MMX"},
        {6, 6, 0, 0, 0, "Intel Celeron(TM) processor, model 6"},
        {6, 8, 0, 0, 0, "Intel Pentium(R) III Coppermine processor"},
        {6, 5, 0, 0, 0x00400001, "Intel Celeron(TM) processor, model 5"},
        {6, 7, 0, 0, 0x00400001, "Intel Celeron(TM) processor, model 5"},
        {6, 5, 0, 0, 0x00440001, "Intel Pentium(R) II Xeon(TM) processor"},
        {6, 7, 0, 0, 0x00004501, "Intel Pentium(R) III Xeon(TM) processor"},
        {6, 5, 0, 0, 0x00430001, "Intel Pentium(R) II processor, model 5"},
        {6, 7, 0, 0, 0, "Intel Pentium(R) III processor"},
        {6, 7, 0, 0, 0x80440001, "Intel Pentium(R) III processor"}, // bit 31: no descriptors
        {6, 11, 1, 0, 0, "Genuine Intel Celeron(TM) processor"},
        {6, 11, 2, 0, 0, "Genuine Intel Pentium(R) III processor"},
        {6, 11, 3, 0, 0, "Genuine Intel Pentium(R) III Xeon(TM) processor"},
        {6, 11, 8, 0, 0, "Genuine Intel Pentium(R) 4 processor"},
        {6, 11, 9, 0, 0, "Unknown Genuine Intel processor"},
        {7, 0, 0, 1u << 23, 0, ""},
    };
    for (const Case& c : cases) {
        FakeCpu cpu = FakeCpu::intel(c.family, c.model, c.brand_index, c.features, c.descriptors);
        EXPECT_EQ(CpuIdentity::Read(cpu.function()).name(), c.expected)
            << c.family << "/" << c.model;
    }
}

TEST(SystemInfoTest, BrandStringAndExtendedLeaves) {
    FakeCpu cpu = FakeCpu::intel(6, 11);
    // The processor claims many more extended leaves than there are.
    cpu.leaves[0x80000000] = {0x800000FF, 0, 0, 0};
    const char brand[49] = "      Fake(R) CPU 3.00GHz";
    for (uint32_t i = 0; i < 3; ++i) {
        CpuidRegisters r;
        std::memcpy(&r.eax, brand + 16 * i, 4);
        std::memcpy(&r.ebx, brand + 16 * i + 4, 4);
        std::memcpy(&r.ecx, brand + 16 * i + 8, 4);
        std::memcpy(&r.edx, brand + 16 * i + 12, 4);
        cpu.leaves[0x80000002 + i] = r;
    }
    const CpuIdentity id = CpuIdentity::Read(cpu.function());
    EXPECT_EQ(id.name(), brand);
    EXPECT_EQ(id.vendor, kVendorIntel);
    for (const auto& [leaf, count] : cpu.reads)
        EXPECT_LE(leaf, CpuIdentity::kLastExtendedLeaf) << std::hex << leaf;

    FakeCpu other;
    other.set_vendor(1, "SomeVendor!!");
    other.leaves[1] = {0x600, 0, 0, 0};
    const CpuIdentity unknown = CpuIdentity::Read(other.function());
    EXPECT_EQ(unknown.vendor, kVendorUnknown);
    EXPECT_EQ(unknown.vendor_string, "SomeVendor!!");
    EXPECT_EQ(unknown.name(), "");
    EXPECT_FALSE(unknown.speed_measurable());
}

TEST(SystemInfoTest, MemoryTexts) {
    struct Case {
        uint64_t bytes;
        const char* expected;
    } cases[] = {
        {512ull * 1048576, "512 MB"},   {0, "640 KB"},
        {1000ull * 1048576, "1000 MB"}, {1001ull * 1048576, "1001 MB"}, // not "0 GB"
        {1023ull * 1048576, "1023 MB"}, {1024ull * 1048576, "1 GB"},
        {16ull << 30, "16 GB"},         {3ull << 40, "3 TB"},
        {1ull << 62, "4194304 TB"}, // no unit past TB
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryText(c.bytes), c.expected) << c.bytes;
}

namespace {

// A manual clock: every pause moves it on by what was asked plus a fixed overshoot, and the
// counter runs at the given rate (counts per microsecond), changed per measurement if wanted.
struct ManualMachine {
    uint64_t now = 1000;
    uint64_t count = 0;
    uint64_t overshoot_us = 0;
    std::vector<uint64_t> rates;
    size_t measurement = 0;
    int counter_reads = 0;
    SpeedProbe probe() {
        SpeedProbe p;
        p.now_us = [this] { return now; };
        p.pause = [this](uint64_t us) {
            const uint64_t step = us + overshoot_us;
            now += step;
            count += rates[std::min(measurement, rates.size() - 1)] * step;
        };
        // Two reads a measurement; the second ends it.
        p.counter = [this] {
            const uint64_t c = count;
            if (counter_reads++ % 2 == 1)
                ++measurement;
            return c;
        };
        return p;
    }
};

CpuIdentity measurable_intel() {
    FakeCpu cpu = FakeCpu::intel(6, 11);
    return CpuIdentity::Read(cpu.function());
}

} // namespace

TEST(SystemInfoTest, SpeedDividesByTheMeasuredTime) {
    ManualMachine m;
    m.rates = {2400};
    m.overshoot_us = 250000; // every wait takes longer than asked
    EXPECT_EQ(MeasureMegahertz(m.probe()), 2400);
}

TEST(SystemInfoTest, SpeedSettlesOrGivesZero) {
    struct Case {
        std::vector<uint64_t> rates;
        const char* expected;
    } cases[] = {
        {{3000}, "3000 MHz"},                       // the second equals the first
        {{2990, 3001, 3000, 3000}, "3000 MHz"},     // settles at the fourth
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, "9 MHz"},  // settles at the tenth
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}, "0"}, // never within ten
    };
    for (const Case& c : cases) {
        ManualMachine m;
        m.rates = c.rates;
        EXPECT_EQ(SpeedText(measurable_intel(), m.probe()), c.expected);
        EXPECT_LE(m.measurement, 10u);
    }

    FakeCpu old = FakeCpu::intel(4, 8);
    ManualMachine m;
    m.rates = {100};
    EXPECT_EQ(SpeedText(CpuIdentity::Read(old.function()), m.probe()), "0");
    EXPECT_EQ(m.counter_reads, 0) << "a 486 is not measured";
}

TEST(SystemInfoTest, OperatingSystemTextNamesTheDistributionAndKernel) {
    const std::string os_release = temp_file("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian "
                                             "GNU/Linux 12 (bookworm)\"\nID=debian\n");
    ASSERT_FALSE(os_release.empty());
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(OperatingSystemText(os_release),
              std::string("Debian GNU/Linux 12 (bookworm) ") + names.release);
    std::remove(os_release.c_str());
    EXPECT_EQ(OperatingSystemText("/no/such/file"), std::string("Linux ") + names.release);
}
