// The class that the test server library serves, shared by the server and its tests.
#pragma once

#include <platform/com.h>

// {6B1F7C52-0D4E-4A31-9C2E-5A7D3E91B804}
inline constexpr CLSID CLSID_TestCounter = {
    0x6B1F7C52, 0x0D4E, 0x4A31, {0x9C, 0x2E, 0x5A, 0x7D, 0x3E, 0x91, 0xB8, 0x04}};
// {6B1F7C53-0D4E-4A31-9C2E-5A7D3E91B804}
inline constexpr IID IID_ITestCounter = {
    0x6B1F7C53, 0x0D4E, 0x4A31, {0x9C, 0x2E, 0x5A, 0x7D, 0x3E, 0x91, 0xB8, 0x04}};

struct ITestCounter : IUnknown {
    virtual ULONG Increment() = 0;
    // Counter objects of the server alive now, across all instances.
    virtual ULONG LiveObjects() = 0;

protected:
    ~ITestCounter() = default;
};
