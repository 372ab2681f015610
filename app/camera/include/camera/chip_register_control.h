// Direct access to the registers of the camera's chip and image sensor, for the camera models
// that the private control interface does not serve. Commands are held as texts (as an engineer
// types them) and go to the chip maker's register object; all of them run under one
// process-wide lock.
#pragma once

#include "camera/chip_vendor_objects.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CChipRegisterControl {
public:
    CChipRegisterControl();
    ~CChipRegisterControl();
    CChipRegisterControl(const CChipRegisterControl&) = delete;
    CChipRegisterControl& operator=(const CChipRegisterControl&) = delete;

    // E_NOTIMPL when the device object cannot be created.
    HRESULT CreateControlObjects();
    void EnumerateDevices();
    // E_FAIL when no listed device is the camera.
    HRESULT OpenDevice();

    void SetMode(int mode) { m_mode = mode; }
    // 0 hexadecimal, 1 decimal, 2 binary: how the value text is read.
    void SetNumberBase(int base) { m_numberBase = base; }
    void SetRegisterAddress(const std::string& text) { m_registerAddress = text; }
    void SetValue(const std::string& text) { m_value = text; }
    void SetAddressWidth(const std::string& text) { m_addressWidth = text; }
    void SetDataWidth(const std::string& text) { m_dataWidth = text; }
    void SetDeviceAddress(const std::string& text) { m_deviceAddress = text; }
    void SetSwitch(const std::string& text) { m_switch = text; }
    // The last read's value in hexadecimal; empty after a failed read.
    const std::string& GetReadResult() const { return m_readResult; }
    bool IsDevicePresent() const { return m_devicePresent; }

    // One register command from the texts: 0 on success, the vendor call's result when it
    // failed, 1 when there is nothing to do (an empty or unreadable address or value, widths the
    // mode cannot use) and nothing was called. A read gives the value through `value`.
    int RunRegisterCommand(BOOL write, WORD* value = nullptr);
    // The register at `address` (hexadecimal text) of the bus device "A0"; −1 without the
    // camera or when the read fails.
    int ReadDeviceValue(const std::string& address);
    // The focus trigger of the register-driven models: true when its last write succeeded,
    // false without the camera.
    bool TriggerFocusScript();

    // How the focus script pauses; tests count the pauses instead of waiting.
    void SetSleepFunction(std::function<void(unsigned ms)> sleep) { m_sleep = std::move(sleep); }

private:
    // The command's device and widths as the texts give them, and whether the register object
    // reaches the sensor itself (asked in mode 1 only).
    struct Target {
        bool hasDevice = false, hasWidths = false, direct = false;
        BYTE device = 0;
        int addressWidth = 0, dataWidth = 0;
    };
    Target CommandTarget() const;
    int RunWrite(WORD address, WORD value);
    int RunRead(WORD address, WORD* value);
    bool MakeCommandBlock(WORD address, WORD value, BYTE (&block)[kChipCommandBlockSize]) const;
    void ReleaseObjects();

    IChipRegister* m_register = nullptr;
    IChipAuxiliary* m_auxiliary = nullptr;
    IChipDevice* m_device = nullptr;
    std::string m_registerAddress;
    std::string m_value;
    std::string m_addressWidth;
    std::string m_dataWidth;
    std::string m_deviceAddress;
    std::string m_readResult;
    std::string m_switch;
    int m_numberBase = 0;
    int m_mode = 1;
    std::vector<std::pair<std::u16string, std::u16string>> m_devices;
    int m_deviceCount = 0;
    bool m_devicePresent = false;
    bool m_comInitialized = false;
    std::function<void(unsigned ms)> m_sleep;
};
