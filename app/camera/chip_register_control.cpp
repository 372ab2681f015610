#include "camera/chip_register_control.h"

#include "camera/debug_trace.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// One command at a time in the whole process: the chip has one command channel.
std::mutex& CommandLock() {
    static std::mutex lock;
    return lock;
}

// The camera's USB product ids as the chip maker's device names hold them.
constexpr const char* kCameraDeviceIds[5] = {"pid_3518", "pid_3618", "pid_3718", "pid_3818",
                                             "pid_3918"};

template <class T> void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// A text that is wholly a number of the base (16, 10 or 2) and at most `max`. Anything else is
// refused rather than written as whatever prefix happened to parse.
bool ParseNumber(const std::string& text, int radix, unsigned long max, unsigned long* out) {
    if (text.empty() || text.size() > 32)
        return false;
    unsigned long value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (digit >= radix)
            return false;
        value = value * unsigned(radix) + unsigned(digit);
        if (value > max)
            return false;
    }
    *out = value;
    return true;
}

int RadixOf(int base) {
    switch (base) {
    case 1:
        return 10;
    case 2:
        return 2;
    default:
        return 16;
    }
}

std::string Lower(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text)
        out.push_back(c < 128 ? char(std::tolower(int(c))) : '?');
    return out;
}

// Up to three bytes of a 16-bit number, low byte first.
void SpreadBytes(WORD number, int width, BYTE* bytes, int count) {
    for (int i = 0; i < count; ++i)
        bytes[i] = i < width && i < 2 ? BYTE(number >> (8 * i)) : 0;
}

} // namespace

CChipRegisterControl::CChipRegisterControl()
    : m_sleep([](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {
    m_comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (SUCCEEDED(CreateControlObjects()))
        EnumerateDevices();
}

CChipRegisterControl::~CChipRegisterControl() {
    ReleaseObjects();
    if (m_comInitialized)
        CoUninitialize();
}

void CChipRegisterControl::ReleaseObjects() {
    SafeRelease(m_register);
    SafeRelease(m_auxiliary);
    SafeRelease(m_device);
}

HRESULT CChipRegisterControl::CreateControlObjects() {
    ReleaseObjects();
    if (FAILED(CoCreateInstance(CLSID_ChipDevice, nullptr, CLSCTX_INPROC_SERVER, IID_IChipDevice,
                                reinterpret_cast<void**>(&m_device))) ||
        !m_device) {
        m_device = nullptr;
        return E_NOTIMPL;
    }
    if (FAILED(CoCreateInstance(CLSID_ChipRegister, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IChipRegister, reinterpret_cast<void**>(&m_register))))
        m_register = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ChipAuxiliary, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IChipAuxiliary, reinterpret_cast<void**>(&m_auxiliary))))
        m_auxiliary = nullptr;
    return S_OK;
}

void CChipRegisterControl::EnumerateDevices() {
    m_devices.clear();
    m_deviceCount = 0;
    m_devicePresent = false;
    if (!m_device)
        return;
    std::vector<ChipDeviceEntry> list(kChipMaxDevices);
    LONG count = 0;
    if (FAILED(m_device->GetDeviceList(list.data(), kChipMaxDevices, &count)))
        return;
    count = std::clamp<LONG>(count, 0, kChipMaxDevices);
    for (LONG i = 0; i < count; ++i) {
        ChipDeviceEntry& e = list[size_t(i)];
        // Texts that a server did not end are ended here.
        e.name[std::size(e.name) - 1] = 0;
        e.path[std::size(e.path) - 1] = 0;
        m_devices.emplace_back(e.name, e.path);
    }
    m_deviceCount = int(count);
    if (m_deviceCount > 0 && SUCCEEDED(OpenDevice()))
        m_devicePresent = true;
}

HRESULT CChipRegisterControl::OpenDevice() {
    if (!m_device)
        return E_FAIL;
    for (const auto& [name, path] : m_devices) {
        const std::string lower = Lower(name);
        const bool camera =
            std::any_of(std::begin(kCameraDeviceIds), std::end(kCameraDeviceIds),
                        [&](const char* id) { return lower.find(id) != lower.npos; });
        if (!camera)
            continue;
        void* handle = nullptr;
        void* eventHandle = nullptr;
        const HRESULT hr = m_device->OpenDevice(name.c_str(), LONG(name.size()), path.c_str(),
                                                LONG(path.size()), &handle, &eventHandle);
        if (FAILED(hr))
            return hr;
        // Without the register object no command could reach the camera.
        if (!m_register)
            return E_FAIL;
        m_register->SetDeviceHandles(handle, eventHandle);
        if (m_auxiliary)
            m_auxiliary->SetDeviceHandle(handle);
        return S_OK;
    }
    return E_FAIL;
}

bool CChipRegisterControl::MakeCommandBlock(WORD address, WORD value,
                                            BYTE (&block)[kChipCommandBlockSize]) const {
    unsigned long device = 0, addressWidth = 0, dataWidth = 0, onOff = 0;
    if (!ParseNumber(m_deviceAddress, 16, 0xFF, &device) ||
        !ParseNumber(m_addressWidth, 10, 3, &addressWidth) || addressWidth < 1 ||
        !ParseNumber(m_dataWidth, 10, 3, &dataWidth) || dataWidth < 1)
        return false;
    if (!m_switch.empty() && !ParseNumber(m_switch, 10, 0xF, &onOff))
        return false;
    block[0] = BYTE(device + 1);
    block[1] = BYTE(addressWidth);
    block[2] = BYTE(dataWidth | (onOff << 4));
    SpreadBytes(address, int(addressWidth), block + 3, 3);
    SpreadBytes(value, int(dataWidth), block + 6, 3);
    return true;
}

int CChipRegisterControl::RunRegisterCommand(BOOL write, WORD* value) {
    std::lock_guard hold(CommandLock());
    unsigned long address = 0;
    if (m_registerAddress.empty() || !ParseNumber(m_registerAddress, 16, 0xFFFF, &address))
        return 1;
    if (!m_register)
        return 1;
    if (write) {
        unsigned long number = 0;
        if (m_value.empty() || !ParseNumber(m_value, RadixOf(m_numberBase), 0xFFFF, &number))
            return 1;
        return RunWrite(WORD(address), WORD(number));
    }
    WORD read = 0;
    const int result = RunRead(WORD(address), &read);
    if (result == 0) {
        char text[8];
        std::snprintf(text, sizeof text, "%x", unsigned(read));
        m_readResult = text;
        if (value)
            *value = read;
    } else {
        m_readResult.clear();
    }
    return result;
}

CChipRegisterControl::Target CChipRegisterControl::CommandTarget() const {
    Target t;
    unsigned long device = 0, addressWidth = 0, dataWidth = 0;
    t.hasDevice = ParseNumber(m_deviceAddress, 16, 0xFF, &device);
    t.hasWidths = ParseNumber(m_addressWidth, 10, 5, &addressWidth) &&
                  ParseNumber(m_dataWidth, 10, 3, &dataWidth) && addressWidth >= 1 &&
                  dataWidth >= 1;
    t.device = BYTE(device);
    t.addressWidth = t.hasWidths ? int(addressWidth) : 0;
    t.dataWidth = t.hasWidths ? int(dataWidth) : 0;
    BOOL direct = FALSE;
    if (m_mode == 1 && FAILED(m_register->SupportsSensorAccess(&direct)))
        direct = FALSE;
    t.direct = direct != FALSE;
    return t;
}

int CChipRegisterControl::RunWrite(WORD address, WORD value) {
    const Target t = CommandTarget();
    const BYTE device = t.device;
    const int addressWidth = t.addressWidth, dataWidth = t.dataWidth;
    BYTE addressBytes[5], dataBytes[3];
    SpreadBytes(address, int(addressWidth), addressBytes, 5);
    SpreadBytes(value, int(dataWidth), dataBytes, 3);
    switch (m_mode) {
    case 0:
        DebugTrace("Write Chip Reg %04x Value=%04x", unsigned(address), unsigned(value));
        return m_register->WriteChipRegister(address, value);
    case 1: {
        if (!t.hasWidths)
            return 1;
        if (t.direct) {
            if (addressWidth == 1 && dataWidth == 2)
                return m_register->WriteSensor8A16D(BYTE(device), BYTE(address), value);
            if (addressWidth == 2 && dataWidth == 1)
                return m_register->WriteSensor16A8D(BYTE(device), address, BYTE(value));
            return m_register->WriteSensor(BYTE(device), addressBytes, LONG(addressWidth),
                                           dataBytes, LONG(dataWidth));
        }
        BYTE block[kChipCommandBlockSize];
        if (addressWidth > 3 || !MakeCommandBlock(address, value, block))
            return 1;
        // The chip takes a command block only once it is told one follows.
        if (const HRESULT hr = m_register->WriteChipRegister(0x8102, 9); hr != 0)
            return hr;
        std::string n[kChipCommandBlockSize];
        for (int i = 0; i < kChipCommandBlockSize; ++i)
            n[i] = std::to_string(block[i]);
        DebugTrace("CMD[0] =%s,CMD[1] = %s,CMD[2] = %s,CMD[3] = %s,CMD[4] = %s,CMD[5]=%s,CMD[6]=%s,"
                   "CMD[7]=%s,CMD[8]=%s",
                   n[0].c_str(), n[1].c_str(), n[2].c_str(), n[3].c_str(), n[4].c_str(),
                   n[5].c_str(), n[6].c_str(), n[7].c_str(), n[8].c_str());
        return m_register->SendCommandBlock(block, kChipCommandBlockSize);
    }
    case 2:
        if (!t.hasDevice)
            return 1;
        return m_register->WriteDeviceRegister(BYTE(device), address, value);
    case 3:
        if (!t.hasWidths)
            return 1;
        return m_register->WriteSensor(BYTE(device), addressBytes, LONG(addressWidth), dataBytes,
                                       LONG(dataWidth));
    default:
        return 1;
    }
}

int CChipRegisterControl::RunRead(WORD address, WORD* value) {
    const Target t = CommandTarget();
    const BYTE device = t.device;
    const int addressWidth = t.addressWidth, dataWidth = t.dataWidth;
    BYTE addressBytes[5];
    SpreadBytes(address, int(addressWidth), addressBytes, 5);
    auto general = [&]() -> int {
        BYTE data[3] = {};
        const HRESULT hr = m_register->ReadSensor(BYTE(device), addressBytes, LONG(addressWidth),
                                                  data, LONG(dataWidth));
        *value = WORD(data[0] | (dataWidth > 1 ? data[1] << 8 : 0));
        return hr;
    };
    switch (m_mode) {
    case 0: {
        const HRESULT hr = m_register->ReadChipRegister(address, value);
        DebugTrace("Read Chip Reg %04x = %04x", unsigned(address), unsigned(*value));
        return hr;
    }
    case 1: {
        if (!t.hasWidths)
            return 1;
        if (t.direct) {
            if (addressWidth == 1 && dataWidth == 2)
                return m_register->ReadSensor8A16D(BYTE(device), BYTE(address), value);
            if (addressWidth == 2 && dataWidth == 1) {
                BYTE byte = 0;
                const HRESULT hr = m_register->ReadSensor16A8D(BYTE(device), address, &byte);
                *value = byte;
                return hr;
            }
            return general();
        }
        BYTE block[kChipCommandBlockSize];
        if (addressWidth > 3 || !MakeCommandBlock(address, 0, block))
            return 1;
        const HRESULT hr = m_register->ReadCommandBlock(block, kChipCommandBlockSize);
        *value = WORD(block[6] | (block[7] << 8));
        return hr;
    }
    case 2:
        // A read with nowhere to read from reads nothing: it is not a success.
        if (!t.hasDevice)
            return 1;
        return m_register->ReadDeviceRegister(BYTE(device), address, value);
    case 3:
        return m_register->ReadChipRegisterDirect(address, value);
    case 4:
        if (!t.hasWidths)
            return 1;
        return general();
    default:
        return 1;
    }
}

int CChipRegisterControl::ReadDeviceValue(const std::string& address) {
    if (!m_devicePresent)
        return -1;
    SetMode(2);
    m_deviceAddress = "A0";
    m_addressWidth = "1";
    m_dataWidth = "2";
    m_registerAddress = address;
    WORD value = 0;
    if (RunRegisterCommand(FALSE, &value) != 0)
        return -1;
    return value;
}

bool CChipRegisterControl::TriggerFocusScript() {
    if (!m_devicePresent)
        return false;
    m_deviceAddress = "7A";
    m_addressWidth = "2";
    m_dataWidth = "2";
    m_switch = "1";
    SetMode(1);
    // The script's values are hexadecimal whatever base the texts were last typed in.
    const int base = m_numberBase;
    m_numberBase = 0;
    m_registerAddress = "098E";
    m_value = "B006";
    RunRegisterCommand(TRUE);
    m_sleep(50);
    m_registerAddress = "B006";
    m_value = "0100";
    const int last = RunRegisterCommand(TRUE);
    m_switch = "0";
    m_numberBase = base;
    return last == 0;
}
