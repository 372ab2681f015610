// The chip maker's three control objects as a test serves them from inside the process: every
// call is written to one log, register reads answer from a table, and the device list is the
// test's own.
#pragma once

#include "camera/chip_vendor_objects.h"

#include <platform/com_classes.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ChipState {
    std::vector<std::pair<std::u16string, std::u16string>> devices;
    BOOL sensorAccess = FALSE;
    std::map<WORD, WORD> registers; // what every read answers, by register address
    HRESULT failWith = S_OK;        // the result of every register call when set
    std::vector<std::string> log;

    void Note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        log.emplace_back(text);
    }
    WORD Answer(WORD address) const {
        const auto it = registers.find(address);
        return it == registers.end() ? 0 : it->second;
    }
};

class FakeChipObject : public ComObject<IChipDevice, IChipRegister, IChipAuxiliary> {
public:
    explicit FakeChipObject(ChipState& state) : s_(state) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IChipDevice || riid == IID_IUnknown)
            *ppv = static_cast<IChipDevice*>(this);
        else if (riid == IID_IChipRegister)
            *ppv = static_cast<IChipRegister*>(this);
        else if (riid == IID_IChipAuxiliary)
            *ppv = static_cast<IChipAuxiliary*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ComObject::AddRef(); }
    ULONG Release() override { return ComObject::Release(); }

    HRESULT GetDeviceList(ChipDeviceEntry* list, LONG capacity, LONG* count) override {
        LONG n = 0;
        for (const auto& [name, path] : s_.devices) {
            if (n == capacity)
                break;
            ChipDeviceEntry& e = list[n++];
            e = ChipDeviceEntry{};
            name.copy(e.name, std::size(e.name) - 1);
            path.copy(e.path, std::size(e.path) - 1);
        }
        *count = n;
        return S_OK;
    }
    HRESULT OpenDevice(const char16_t*, LONG nameLength, const char16_t*, LONG pathLength,
                       void** handle, void** eventHandle) override {
        s_.Note("open %d %d", int(nameLength), int(pathLength));
        *handle = reinterpret_cast<void*>(0x11);
        *eventHandle = reinterpret_cast<void*>(0x22);
        return S_OK;
    }
    HRESULT SetDeviceHandles(void* handle, void* eventHandle) override {
        s_.Note("handles %p %p", handle, eventHandle);
        return S_OK;
    }
    HRESULT SetDeviceHandle(void* handle) override {
        s_.Note("second %p", handle);
        return S_OK;
    }
    HRESULT WriteChipRegister(WORD address, WORD value) override {
        s_.Note("chip %04x=%04x", address, value);
        return s_.failWith;
    }
    HRESULT ReadChipRegister(WORD address, WORD* value) override {
        s_.Note("chip %04x?", address);
        *value = s_.Answer(address);
        return s_.failWith;
    }
    HRESULT ReadChipRegisterDirect(WORD address, WORD* value) override {
        s_.Note("direct %04x?", address);
        *value = s_.Answer(address);
        return s_.failWith;
    }
    HRESULT SupportsSensorAccess(BOOL* supported) override {
        *supported = s_.sensorAccess;
        return S_OK;
    }
    HRESULT WriteSensor8A16D(BYTE device, BYTE address, WORD value) override {
        s_.Note("a8d16 %02x %02x=%04x", device, address, value);
        return s_.failWith;
    }
    HRESULT WriteSensor16A8D(BYTE device, WORD address, BYTE value) override {
        s_.Note("a16d8 %02x %04x=%02x", device, address, value);
        return s_.failWith;
    }
    HRESULT ReadSensor8A16D(BYTE device, BYTE address, WORD* value) override {
        s_.Note("a8d16 %02x %02x?", device, address);
        *value = s_.Answer(address);
        return s_.failWith;
    }
    HRESULT ReadSensor16A8D(BYTE device, WORD address, BYTE* value) override {
        s_.Note("a16d8 %02x %04x?", device, address);
        *value = BYTE(s_.Answer(address));
        return s_.failWith;
    }
    HRESULT WriteSensor(BYTE device, const BYTE* address, LONG addressWidth, const BYTE* data,
                        LONG dataWidth) override {
        s_.Note("sensor %02x %s=%s", device, Bytes(address, addressWidth).c_str(),
                Bytes(data, dataWidth).c_str());
        return s_.failWith;
    }
    HRESULT ReadSensor(BYTE device, const BYTE* address, LONG addressWidth, BYTE* data,
                       LONG dataWidth) override {
        s_.Note("sensor %02x %s?", device, Bytes(address, addressWidth).c_str());
        const WORD v = s_.Answer(WORD(address[0] | (addressWidth > 1 ? address[1] << 8 : 0)));
        for (LONG i = 0; i < dataWidth; ++i)
            data[i] = i < 2 ? BYTE(v >> (8 * i)) : 0;
        return s_.failWith;
    }
    HRESULT SendCommandBlock(const BYTE* block, LONG size) override {
        s_.Note("block %s", Bytes(block, size).c_str());
        return s_.failWith;
    }
    HRESULT ReadCommandBlock(BYTE* block, LONG size) override {
        s_.Note("read block %s", Bytes(block, size).c_str());
        const WORD v = s_.Answer(WORD(block[3] | (block[4] << 8)));
        block[6] = BYTE(v);
        block[7] = BYTE(v >> 8);
        return s_.failWith;
    }
    HRESULT WriteDeviceRegister(BYTE device, WORD address, WORD value) override {
        s_.Note("device %02x %04x=%04x", device, address, value);
        return s_.failWith;
    }
    HRESULT ReadDeviceRegister(BYTE device, WORD address, WORD* value) override {
        s_.Note("device %02x %04x?", device, address);
        *value = s_.Answer(address);
        return s_.failWith;
    }

private:
    static std::string Bytes(const BYTE* bytes, LONG n) {
        std::string out;
        for (LONG i = 0; i < n; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", bytes[i]);
            out += (i ? " " : "") + std::string(b);
        }
        return out;
    }
    ChipState& s_;
};

class FakeChipFactory : public ComObject<IClassFactory> {
public:
    explicit FakeChipFactory(ChipState& state) : s_(state) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            AddRef();
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<FakeChipObject> object(new FakeChipObject(s_));
        return object->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ChipState& s_;
};

// Serves the three classes while it lives.
class FakeChipServer {
public:
    FakeChipServer() {
        for (const CLSID* clsid : {&CLSID_ChipDevice, &CLSID_ChipRegister, &CLSID_ChipAuxiliary}) {
            ComPtr<FakeChipFactory> factory(new FakeChipFactory(state));
            DWORD cookie = 0;
            if (CoRegisterClassObject(*clsid, factory.get(), CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &cookie) == S_OK)
                cookies_.push_back(cookie);
        }
    }
    ~FakeChipServer() {
        for (DWORD cookie : cookies_)
            CoRevokeClassObject(cookie);
    }
    FakeChipServer(const FakeChipServer&) = delete;
    FakeChipServer& operator=(const FakeChipServer&) = delete;

    // The camera among the devices, as models 9 to 11 are listed.
    void AddCamera() { state.devices.emplace_back(u"USB Camera vid_0518&pid_3518", u"/dev/cam0"); }

    ChipState state;

private:
    std::vector<DWORD> cookies_;
};

} // namespace test_support
