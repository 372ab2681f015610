// The camera chip maker's three control objects as the program calls them: a device object that
// lists and opens the chip's devices, a register object that every register command goes to, and
// a second object that is only told which device is open. They are served from outside the
// program (by class id, in process); every call gives 0 on success.
#pragma once

#include <platform/com.h>
#include <platform/ui/win_ui.h>

#include <cstdint>

// {A917C758-4119-11DA-AE0E-000D56AC7B4C}
inline constexpr CLSID CLSID_ChipDevice = {
    0xA917C758, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
// {A917C759-4119-11DA-AE0E-000D56AC7B4C}
inline constexpr IID IID_IChipDevice = {
    0xA917C759, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
// {A917C74D-4119-11DA-AE0E-000D56AC7B4C}
inline constexpr CLSID CLSID_ChipRegister = {
    0xA917C74D, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
// {A917C74C-4119-11DA-AE0E-000D56AC7B4C}
inline constexpr IID IID_IChipRegister = {
    0xA917C74C, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
// {18459DDB-8BEB-4EF5-A3D7-099D9B3EAE0F}
inline constexpr CLSID CLSID_ChipAuxiliary = {
    0x18459DDB, 0x8BEB, 0x4EF5, {0xA3, 0xD7, 0x09, 0x9D, 0x9B, 0x3E, 0xAE, 0x0F}};
// {A917C74E-4119-11DA-AE0E-000D56AC7B4C}
inline constexpr IID IID_IChipAuxiliary = {
    0xA917C74E, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};

inline constexpr int kChipMaxDevices = 15;
inline constexpr int kChipCommandBlockSize = 9;

// One device of the list: its name (which holds the USB ids) and its path.
struct ChipDeviceEntry {
    char16_t name[128];
    char16_t path[260];
};

struct IChipDevice : IUnknown {
    // Fills at most `capacity` entries; *count is how many were filled.
    virtual HRESULT GetDeviceList(ChipDeviceEntry* list, LONG capacity, LONG* count) = 0;
    // Opens a listed device; gives the device's two handles.
    virtual HRESULT OpenDevice(const char16_t* name, LONG nameLength, const char16_t* path,
                               LONG pathLength, void** handle, void** eventHandle) = 0;

protected:
    ~IChipDevice() = default;
};

struct IChipRegister : IUnknown {
    virtual HRESULT SetDeviceHandles(void* handle, void* eventHandle) = 0;
    // The chip's own registers.
    virtual HRESULT WriteChipRegister(WORD address, WORD value) = 0;
    virtual HRESULT ReadChipRegister(WORD address, WORD* value) = 0;
    // The chip's registers through its second read path.
    virtual HRESULT ReadChipRegisterDirect(WORD address, WORD* value) = 0;
    // Whether the sensor's registers are reached by the calls below; else through command
    // blocks.
    virtual HRESULT SupportsSensorAccess(BOOL* supported) = 0;
    virtual HRESULT WriteSensor8A16D(BYTE device, BYTE address, WORD value) = 0;
    virtual HRESULT WriteSensor16A8D(BYTE device, WORD address, BYTE value) = 0;
    virtual HRESULT ReadSensor8A16D(BYTE device, BYTE address, WORD* value) = 0;
    virtual HRESULT ReadSensor16A8D(BYTE device, WORD address, BYTE* value) = 0;
    // Any widths: the address and data bytes low byte first.
    virtual HRESULT WriteSensor(BYTE device, const BYTE* address, LONG addressWidth,
                                const BYTE* data, LONG dataWidth) = 0;
    virtual HRESULT ReadSensor(BYTE device, const BYTE* address, LONG addressWidth, BYTE* data,
                               LONG dataWidth) = 0;
    // A nine-byte command block (see CChipRegisterControl); a read gives its answer in bytes 6
    // and 7 of the same block.
    virtual HRESULT SendCommandBlock(const BYTE* block, LONG size) = 0;
    virtual HRESULT ReadCommandBlock(BYTE* block, LONG size) = 0;
    // A register of a device on the chip's serial bus, by the device's address.
    virtual HRESULT WriteDeviceRegister(BYTE device, WORD address, WORD value) = 0;
    virtual HRESULT ReadDeviceRegister(BYTE device, WORD address, WORD* value) = 0;

protected:
    ~IChipRegister() = default;
};

struct IChipAuxiliary : IUnknown {
    virtual HRESULT SetDeviceHandle(void* handle) = 0;

protected:
    ~IChipAuxiliary() = default;
};
