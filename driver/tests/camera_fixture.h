// A camera context on the framework, with the simulated chip behind it and the installation's
// registry data in place; the clock is virtual and moves itself on the test's own waits.
#pragma once

#include "camera/camera_context.h"
#include "camera/driver_log.h"
#include "framework_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace camera_test {

constexpr char kDriverKey[] = "SYSTEM\\Class\\0000";

class CameraTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        kernel_host::AdvanceClockOnWaits(true);
        ClearDriverLog();
    }

    // Starts a camera whose chip carries `sensor`, with that sensor's installation data.
    CameraContext* StartCamera(usbkm518_sim::Config config = usbkm518_sim::Config(),
                               bool install = true) {
        if (install) {
            EXPECT_TRUE(
                usbkm518_sim::InstallDeviceData(kDriverKey, SystemRootFolder(), {}, config.sensor));
        }
        test_camera::Current().context_size = sizeof(CameraContext);
        EXPECT_EQ(STATUS_SUCCESS, Start(config));
        camera_ = static_cast<CameraContext*>(Camera());
        InitializeCameraContext(camera_, bus_->Pdo());
        sim_->ClearTrace();
        return camera_;
    }

    // What reached the chip since the last call: "C B84A=16" for a chip write, "S 30=49" for a
    // sensor register write (collected from the serial bus registers), "R B895" for a chip read.
    std::vector<std::string> Ops(bool reads = false) {
        std::vector<std::string> ops;
        int reg = 0, high = -1, low = 0, third = -1;
        char text[48];
        for (const usbkm518_sim::TraceEntry& e : sim_->Trace()) {
            if (e.request == 0xA1 && reads) {
                std::snprintf(text, sizeof text, "R %04X", e.index);
                ops.emplace_back(text);
            }
            if (e.request != 0xA0)
                continue;
            const int v = e.value & 0xFF;
            switch (e.index) {
            case 0xB33A:
                reg = v;
                high = -1;
                third = -1;
                break;
            case 0xB336:
                high = v;
                break;
            case 0xB337:
                low = v;
                break;
            case 0xB338:
                third = v;
                break;
            case 0xB339:
                if (v == 1) {
                    long value = third >= 0  ? (high << 16 | low << 8 | third)
                                 : high >= 0 ? (high << 8 | low)
                                             : low;
                    std::snprintf(text, sizeof text, "S %d=%ld", reg, value);
                    ops.emplace_back(text);
                }
                break;
            default:
                std::snprintf(text, sizeof text, "C %04X=%d", e.index, v);
                ops.emplace_back(text);
            }
        }
        sim_->ClearTrace();
        return ops;
    }

    // The ops that match a prefix ("S ", "C B8").
    std::vector<std::string> OpsStarting(const std::string& prefix) {
        std::vector<std::string> all = Ops(), out;
        for (const std::string& op : all)
            if (op.rfind(prefix, 0) == 0)
                out.push_back(op);
        return out;
    }

    bool Logged(const std::string& part) {
        for (const std::string& line : DriverLogLines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::string SensorKey(int sensor) {
        return std::string(kDriverKey) + "\\ChipConfig\\SupportSensor\\" +
               usbkm518_sim::SensorKinds()[sensor].name;
    }

    CameraContext* camera_ = nullptr;
};

// A registry key of the test's registry, written directly.
struct TestKey {
    HKEY key = nullptr;
    explicit TestKey(const std::string& path) {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
    }
    ~TestKey() {
        if (key)
            RegCloseKey(key);
    }
    void Dword(const char* name, DWORD value) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    }
    void Binary(const char* name, const std::vector<uint8_t>& data) {
        RegSetValueExA(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    }
    void Text(const char* name, const std::string& text) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    void Remove(const char* name) { RegDeleteValueA(key, name); }
    bool Has(const char* name) {
        return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    DWORD ReadDword(const char* name) {
        DWORD v = 0, size = 4, type = 0;
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        return v;
    }
    std::vector<uint8_t> ReadBinary(const char* name) {
        DWORD size = 0, type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {};
        std::vector<uint8_t> data(size);
        RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
        return data;
    }
};

} // namespace camera_test
