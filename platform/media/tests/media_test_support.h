#pragma once

// Helpers for graph tests: filters found as the program finds them, frames pulled from a grabber.

#include <platform/media/dshow.h>
#include <platform/media/media.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace media_test {

// The machine's own cameras and microphones stay out of the tests, and nothing is heard.
inline const bool kHeadless = [] {
    setenv("QK318_MEDIA_DEVICES", "simulated", 1);
    setenv("QK318_AUDIO_SINK", "fakesink", 1);
    return true;
}();

struct DeviceRow {
    std::string display, friendly;
};

inline std::vector<DeviceRow> List(REFCLSID category, HRESULT* result = nullptr) {
    std::vector<DeviceRow> rows;
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, devices.put_void()));
    ComPtr<IEnumMoniker> list;
    const HRESULT hr = devices->CreateClassEnumerator(category, list.put(), 0);
    if (result)
        *result = hr;
    if (hr != S_OK)
        return rows;
    IMoniker* m = nullptr;
    while (list->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IMoniker> moniker(m);
        DeviceRow row;
        LPOLESTR name = nullptr;
        EXPECT_EQ(S_OK, moniker->GetDisplayName(nullptr, nullptr, &name));
        row.display = media::Utf8(name);
        CoTaskMemFree(name);
        ComPtr<IPropertyBag> bag;
        EXPECT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()));
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(S_OK, bag->Read(u"FriendlyName", &v, nullptr));
        row.friendly = media::Utf8(v.bstrVal);
        VariantClear(&v);
        rows.push_back(row);
    }
    return rows;
}

// The first device of the category whose display name holds `part`.
inline ComPtr<IBaseFilter> Bind(REFCLSID category, const std::string& part) {
    ComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     devices.put_void());
    ComPtr<IEnumMoniker> list;
    if (devices->CreateClassEnumerator(category, list.put(), 0) != S_OK)
        return {};
    IMoniker* m = nullptr;
    while (list->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IMoniker> moniker(m);
        LPOLESTR name = nullptr;
        moniker->GetDisplayName(nullptr, nullptr, &name);
        const std::string display = media::Utf8(name);
        CoTaskMemFree(name);
        if (display.find(part) == std::string::npos)
            continue;
        ComPtr<IBaseFilter> filter;
        if (moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()) == S_OK)
            return filter;
    }
    return {};
}

inline ComPtr<IBaseFilter> SystemFilter(REFCLSID clsid) {
    char text[40];
    StringFromGUID2A(clsid, text, sizeof text);
    return Bind(CLSID_LegacyAmFilterCategory, std::string(text + 1, 36));
}

// The n-th pin of a direction (1 = first).
inline ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir, int n = 1) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.put());
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> pin(p);
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir && --n == 0)
            return pin;
    }
    return {};
}

// Chooses the camera's format by subtype and size.
inline HRESULT ChooseFormat(IBaseFilter* camera, const GUID& subtype, int width, int height) {
    ComPtr<IPin> pin = PinOf(camera, PINDIR_OUTPUT);
    ComPtr<IAMStreamConfig> config;
    if (!pin || FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.put_void())))
        return E_NOINTERFACE;
    AM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = config->GetFormat(&type);
    if (FAILED(hr))
        return hr;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    type->subtype = subtype;
    hr = config->SetFormat(type);
    DeleteMediaType(type);
    return hr;
}

// Pulls the grabber's frame once one has come (the source is live). Under ThreadSanitizer on a
// busy machine a graph's first frame has taken over ten seconds.
inline HRESULT PullFrame(ISampleGrabber* grabber, std::vector<uint8_t>& frame,
                         double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    LONG size = 0;
    HRESULT hr;
    while ((hr = grabber->GetCurrentBuffer(&size, nullptr)) != S_OK) {
        if (std::chrono::steady_clock::now() > end)
            return hr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frame.assign(size_t(size), 0);
    return grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data()));
}

} // namespace media_test
