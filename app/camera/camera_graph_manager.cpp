#include "camera/camera_graph_manager.h"

#include "camera/app_access.h"
#include "camera/debug_trace.h"
#include "graph_check.h"

#include <framedec/framedec.h>
#include <platform/media/camera_source.h>
#include <platform/media/media.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>
#include <project/file_ops.h>
#include <project/path_helpers.h>
#include <project/varano_doc.h>

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

struct FilterCategory {
    const GUID* pClsid;
    char name[128];
};

const FilterCategory categories[] = {
    {&CLSID_AudioInputDeviceCategory, "Audio Capture Devices"},
    {&CLSID_AudioCompressorCategory, "Audio Compressors"},
    {&CLSID_AudioRendererCategory, "Audio Renderers"},
    {&CLSID_LegacyAmFilterCategory, "DirectShow Filters"},
    {&CLSID_VideoInputDeviceCategory, "Video Capture Devices"},
};

template <class T> void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

std::string DisplayName(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return std::string();
    std::string text = media::Utf8(name);
    CoTaskMemFree(name);
    return text;
}

// Frame sizes of the preview modes.
struct ModeSize {
    int width, height;
    bool setsInterval;
};
constexpr ModeSize kModes[] = {
    {320, 240, true},    {640, 480, true},    {800, 600, true},    {1280, 960, false},
    {1600, 1200, false}, {2048, 1536, false}, {1600, 1200, false},
};
constexpr REFERENCE_TIME kFrameInterval = 300000;

// A recording's encoder and streaming threads free their buffers into the allocator's heaps of
// their own, which keep that space after the threads have ended: a megabyte or two more resident
// with every recording, for as long as the program runs. Once a recording graph is gone its freed
// memory goes back to the system.
void GiveBackFreedMemory() {
    malloc_trim(0);
}

CCameraGraphManager::StillHandler g_stillHandler = nullptr;
std::string g_decoderFolder;

UINT ClientWidthOf(HWND window, UINT* height) {
    wxWindow* w = ui::WindowFromHandle(window);
    if (!w) {
        *height = 0;
        return 0;
    }
    const wxSize size = w->GetClientSize();
    *height = UINT(size.y);
    return UINT(size.x);
}

bool WriteJpeg(const std::string& stored, int width, int height, const BYTE* bits, int stride) {
    tjhandle handle = tjInitCompress();
    if (!handle)
        return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, bits, width, stride, height, TJPF_BGR, &jpeg, &size,
                               TJSAMP_420, 75, TJFLAG_BOTTOMUP);
    tjDestroy(handle);
    if (rc != 0) {
        tjFree(jpeg);
        return false;
    }
    // Written beside the target and renamed, so a failed write leaves no half picture.
    const std::string path = ToNativePath(stored);
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(jpeg, 1, size, file) == size;
    if (file)
        ok = (std::fclose(file) == 0) && ok;
    tjFree(jpeg);
    if (ok)
        ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

// One axis of a zoom step out: the video's edges come in by `by` each, or, where one would pass
// the base's, it stays on the base and the other edge comes in by the whole step.
void zoom_out_axis(LONG& low, LONG& high, LONG baseLow, LONG baseHigh, LONG by) {
    const LONG size = high - low;
    if (baseLow < low + by) {
        low = baseLow;
        high = baseLow + size - 2 * by;
    } else if (high - by < baseHigh) {
        high = baseHigh;
        low = baseHigh - (size - 2 * by);
    } else {
        low += by;
        high -= by;
    }
}

} // namespace

int CreateFilter(const std::string& friendlyName, IBaseFilter** filter, int category,
                 BOOL byDisplayName, const std::string& displayNamePart) {
    ICreateDevEnum* pCreateDevEnum = nullptr;
    IEnumMoniker* pEnumCat = nullptr;
    HR_CHECK(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, (void**)&pCreateDevEnum));
    ComPtr<ICreateDevEnum> devices(pCreateDevEnum);
    HR_CHECK(pCreateDevEnum->CreateClassEnumerator(*categories[category].pClsid, &pEnumCat, 0));
    if (!pEnumCat)
        return 1;
    ComPtr<IEnumMoniker> monikers(pEnumCat);
    IMoniker* m = nullptr;
    while (pEnumCat->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IMoniker> moniker(m);
        if (byDisplayName) {
            if (DisplayName(m).find(displayNamePart) == std::string::npos)
                continue;
        } else {
            ComPtr<IPropertyBag> bag;
            if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void())))
                continue;
            VARIANT name;
            VariantInit(&name);
            if (FAILED(bag->Read(u"FriendlyName", &name, nullptr)))
                continue;
            const std::string text = name.bstrVal ? media::Utf8(name.bstrVal) : std::string();
            VariantClear(&name);
            if (!friendlyName.empty() && text.find(friendlyName) == std::string::npos)
                continue;
        }
        IBaseFilter* bound = nullptr;
        if (SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&bound)) &&
            bound) {
            // A filter already held in *filter is given up, not leaked.
            if (*filter)
                (*filter)->Release();
            *filter = bound;
            return 0;
        }
    }
    return 1;
}

int GetAudioDeviceName(std::string& name) {
    ICreateDevEnum* pCreateDevEnum = nullptr;
    IEnumMoniker* pEnumCat = nullptr;
    HR_CHECK(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, (void**)&pCreateDevEnum));
    ComPtr<ICreateDevEnum> devices(pCreateDevEnum);
    HR_CHECK(
        pCreateDevEnum->CreateClassEnumerator(*categories[FILTERCG_AUDIOCAP].pClsid, &pEnumCat, 0));
    if (!pEnumCat)
        return 1;
    ComPtr<IEnumMoniker> monikers(pEnumCat);
    IMoniker* pMoniker = nullptr;
    if (pEnumCat->Next(1, &pMoniker, nullptr) != S_OK)
        return 1;
    ComPtr<IMoniker> moniker(pMoniker);
    IPropertyBag* pPropBag = nullptr;
    HR_CHECK(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&pPropBag));
    ComPtr<IPropertyBag> bag(pPropBag);
    VARIANT varName;
    VariantInit(&varName);
    HR_CHECK(pPropBag->Read(u"FriendlyName", &varName, nullptr));
    name = varName.bstrVal ? media::Utf8(varName.bstrVal) : std::string();
    VariantClear(&varName);
    return 0;
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* out, IBaseFilter* in,
                       int outputPinIndex) {
    IBaseFilter* pOutFilter = out;
    IBaseFilter* pInFilter = in;
    IEnumPins* pOutEnumPins = nullptr;
    HRESULT result = E_FAIL;
    HR_CHECK(result = pOutFilter->EnumPins(&pOutEnumPins));
    ComPtr<IEnumPins> outPins(pOutEnumPins);
    int n = outputPinIndex;
    IPin* pPinOut = nullptr;
    while (pOutEnumPins->Next(1, &pPinOut, nullptr) == S_OK) {
        ComPtr<IPin> pinOut(pPinOut);
        PIN_DIRECTION direction;
        HR_CHECK(pPinOut->QueryDirection(&direction));
        if (direction != PINDIR_OUTPUT)
            continue;
        if (n > 1) {
            --n;
            continue;
        }
        ComPtr<IPin> connected;
        pPinOut->ConnectedTo(connected.put());
        if (connected)
            continue;
        IEnumPins* pInEnumPins = nullptr;
        HR_CHECK(pInFilter->EnumPins(&pInEnumPins));
        ComPtr<IEnumPins> inPins(pInEnumPins);
        IPin* pPinIn = nullptr;
        while (pInEnumPins->Next(1, &pPinIn, nullptr) == S_OK) {
            ComPtr<IPin> pinIn(pPinIn);
            HR_CHECK(pPinIn->QueryDirection(&direction));
            if (direction != PINDIR_INPUT)
                continue;
            ComPtr<IPin> other;
            pPinIn->ConnectedTo(other.put());
            if (other)
                continue;
            result = graph->Connect(pPinOut, pPinIn);
            // One pair is joined: a filter of several inputs (the film writer) is not offered
            // the next output pin as well.
            if (SUCCEEDED(result))
                return result;
        }
    }
    return result;
}

const char* CCameraGraphManager::ProductId(int k) {
    return media::kCameraProductIds[k - 1];
}

void CCameraGraphManager::SetStillHandler(StillHandler handler) {
    g_stillHandler = handler;
}

void CCameraGraphManager::SetDecoderFolder(const std::string& folder) {
    g_decoderFolder = folder;
}

CCameraGraphManager::CCameraGraphManager() = default;

// Whatever still plays or records is stopped first, so a note being recorded is ended as a
// stop ends it, not cut off by its graph's release.
CCameraGraphManager::~CCameraGraphManager() {
    StopPlay(TRUE);
    StopSoundRecord();
    StopPreview(TRUE);
    ReleaseSoundRecordGraph();
    ReleasePlayGraph();
    ReleasePreviewGraph();
    ReleaseVideoRecordGraph();
}

void CCameraGraphManager::GetCaptureSize(int* width, int* height) const {
    *width = m_captureWidth;
    *height = m_captureHeight;
}

HRESULT CCameraGraphManager::ShowCameraPropertyPages(HWND parent) {
    if (!m_pCameraFilter || !m_videoGraph)
        return E_FAIL;
    {
        // The pins are walked only as a check that the filter still answers; nothing is
        // released when it does not.
        ComPtr<IEnumPins> pins;
        if (FAILED(m_pCameraFilter->EnumPins(pins.put())))
            return E_FAIL;
    }
    ISpecifyPropertyPages* pSSP = nullptr;
    if (SUCCEEDED(m_pCameraFilter->QueryInterface(IID_ISpecifyPropertyPages, (void**)&pSSP)) &&
        pSSP) {
        ComPtr<ISpecifyPropertyPages> pages(pSSP);
        CAUUID caGUID{};
        HR_CHECK(pSSP->GetPages(&caGUID));
        FILTER_INFO info{};
        m_pCameraFilter->QueryFilterInfo(&info);
        IUnknown* object = m_pCameraFilter;
        OleCreatePropertyFrame(parent, 0, 0, info.achName, 1, &object, caGUID.cElems, caGUID.pElems,
                               0, 0, nullptr);
        if (info.pGraph)
            info.pGraph->Release();
        CoTaskMemFree(caGUID.pElems);
    }
    return S_OK;
}

void CCameraGraphManager::ReleasePreviewGraph() {
    if (m_videoGraph) {
        ComPtr<IVideoWindow> window;
        if (SUCCEEDED(m_videoGraph->QueryInterface(IID_IVideoWindow, window.put_void())) &&
            window) {
            window->put_Visible(OAFALSE);
            window->put_Owner(0);
        }
    }
    SafeRelease(m_pAudioInForSpeaker);
    SafeRelease(m_pDecomp);
    SafeRelease(m_pVRenderer);
    SafeRelease(m_pSmartTee);
    SafeRelease(m_pGrabber);
    SafeRelease(m_pCameraFilter);
    SafeRelease(m_vCaptureBuilder);
    SafeRelease(m_videoGraph);
}

void CCameraGraphManager::ReleaseVideoRecordGraph() {
    SafeRelease(m_pWMVEncoder);
    SafeRelease(m_pVRenderer);
    SafeRelease(m_pDecomp);
    SafeRelease(m_pSmartTee);
    SafeRelease(m_pAudioInForSpeaker);
    SafeRelease(m_pCameraFilter);
    SafeRelease(m_pGrabber);
    SafeRelease(m_vCapBuilder2);
    SafeRelease(m_videoRecGraph);
    GiveBackFreedMemory();
}

void CCameraGraphManager::ReleaseSoundRecordGraph() {
    SafeRelease(m_pAudioInForSpeaker);
    SafeRelease(m_recordGraph);
    GiveBackFreedMemory();
}

void CCameraGraphManager::ReleasePlayGraph() {
    SafeRelease(m_playGraph);
}

int CCameraGraphManager::FindCameraModel(bool* productSix) {
    bool found[kProductIdCount + 1] = {};
    for (int k = 1; k <= kProductIdCount; ++k)
        found[k] = CreateFilter("", &m_pCameraFilter, FILTERCG_VIDEOCAP, TRUE, ProductId(k)) == 0;
    *productSix = false;
    if (found[1])
        return 1;
    if (found[4])
        return 6;
    if (found[5])
        return 7;
    if (found[2])
        return 3;
    if (found[3])
        return 2;
    if (found[6]) {
        *productSix = true;
        switch (m_chipControl.ReadDeviceValue("0099")) {
        case 1:
            return 10;
        case 2:
            return 11;
        default:
            return 9;
        }
    }
    return 0;
}

HRESULT CCameraGraphManager::ConfigureCameraFormat(int mode, bool productSix) {
    ModeSize size = kModes[mode < 0 || mode > 6 ? 6 : mode];
    if (mode == 6 && productSix)
        size = {2592, 1944, false};
    IEnumPins* pEnumPins = nullptr;
    HR_CHECK(m_pCameraFilter->EnumPins(&pEnumPins));
    ComPtr<IEnumPins> pins(pEnumPins);
    IPin* pPin = nullptr;
    while (pEnumPins->Next(1, &pPin, nullptr) == S_OK) {
        ComPtr<IPin> pin(pPin);
        PIN_DIRECTION direction;
        HR_CHECK(pPin->QueryDirection(&direction));
        if (direction != PINDIR_OUTPUT)
            continue;
        IAMStreamConfig* pConfig = nullptr;
        HR_CHECK(pPin->QueryInterface(IID_IAMStreamConfig, (void**)&pConfig));
        ComPtr<IAMStreamConfig> config(pConfig);
        int iCount = 0, iSize = 0;
        HR_CHECK(pConfig->GetNumberOfCapabilities(&iCount, &iSize));
        struct Offered {
            GUID subtype;
            LONG width, height;
        };
        std::vector<Offered> offered;
        for (int i = 0; i < iCount; ++i) {
            AM_MEDIA_TYPE* pmtConfig = nullptr;
            VIDEO_STREAM_CONFIG_CAPS scc{};
            HR_CHECK(pConfig->GetStreamCaps(i, &pmtConfig, (BYTE*)&scc));
            offered.push_back({pmtConfig->subtype, scc.MaxOutputSize.cx, scc.MaxOutputSize.cy});
            if (scc.MaxOutputSize.cx >= m_largestWidth && scc.MaxOutputSize.cy >= m_largestHeight) {
                if (!(m_preferredSubtype == MEDIASUBTYPE_RGB24)) {
                    if (pmtConfig->subtype == MEDIASUBTYPE_MJPG)
                        m_preferredSubtype = MEDIASUBTYPE_MJPG;
                    else if (pmtConfig->subtype == MEDIASUBTYPE_RGB24)
                        m_preferredSubtype = MEDIASUBTYPE_RGB24;
                }
                m_largestWidth = scc.MaxOutputSize.cx;
                m_largestHeight = scc.MaxOutputSize.cy;
            }
            DeleteMediaType(pmtConfig);
        }
        // A camera without the mode's size in the chosen subtype (the Motion-JPEG camera's
        // compressed sizes end below the mode's) runs at the largest it has rather than not at all.
        ModeSize chosen = size;
        bool offersMode = false;
        const Offered* largest = nullptr;
        for (const Offered& o : offered) {
            if (!(o.subtype == m_preferredSubtype))
                continue;
            offersMode = offersMode || (o.width == size.width && o.height == size.height);
            if (!largest || o.width * o.height > largest->width * largest->height)
                largest = &o;
        }
        if (!offersMode && largest)
            chosen = {int(largest->width), int(largest->height), size.setsInterval};
        AM_MEDIA_TYPE* pmt = nullptr;
        HR_CHECK(pConfig->GetFormat(&pmt));
        std::unique_ptr<AM_MEDIA_TYPE, void (*)(AM_MEDIA_TYPE*)> type(pmt, DeleteMediaType);
        auto* pvi = reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat);
        pvi->bmiHeader.biWidth = chosen.width;
        pvi->bmiHeader.biHeight = chosen.height;
        if (chosen.setsInterval)
            pvi->AvgTimePerFrame = kFrameInterval;
        m_captureWidth = chosen.width;
        m_captureHeight = chosen.height;
        pmt->subtype = m_preferredSubtype;
        HR_CHECK(pConfig->SetFormat(pmt));
    }
    DebugTrace("[DSHOW] Pin Connection Finish.\n");
    return S_OK;
}

HRESULT CCameraGraphManager::BuildPreviewGraph(HWND owner, int mode) {
    ReleasePreviewGraph();
    HR_CHECK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              (void**)&m_videoGraph));
    HR_CHECK(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder2, (void**)&m_vCaptureBuilder));

    bool productSix = false;
    const int model = FindCameraModel(&productSix);
    if (model == 0)
        return E_FAIL;
    if (CVaranoDoc* doc = GetMainDoc())
        doc->SetCameraModel(model);

    HR_CHECK(m_videoGraph->AddFilter(m_pCameraFilter, u"Camera"));
    CreateFilter("", &m_pGrabber, FILTERCG_DSHOW, TRUE, "C1F400A0-3F08-11D3-9F0B-006008039E37");
    HR_CHECK(m_videoGraph->AddFilter(m_pGrabber, u"Grabber"));
    ISampleGrabber* pSampleGrabber = nullptr;
    HR_CHECK(m_pGrabber->QueryInterface(IID_ISampleGrabber, (void**)&pSampleGrabber));
    ComPtr<ISampleGrabber> grabber(pSampleGrabber);
    HR_CHECK(pSampleGrabber->SetBufferSamples(TRUE));

    if (const HRESULT hr = ConfigureCameraFormat(mode, productSix); FAILED(hr))
        return hr;

    AM_MEDIA_TYPE mt;
    std::memset(&mt, 0, sizeof mt);
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB24;
    HR_CHECK(pSampleGrabber->SetMediaType(&mt));

    if (!productSix) {
        CreateFilter("", &m_pDecomp, FILTERCG_DSHOW, TRUE, "301056D0-6DFF-11D2-9EEB-006008039E37");
    } else {
        int found = CreateFilter("", &m_pDecomp, FILTERCG_DSHOW, TRUE,
                                 "743F2290-B762-42FC-9C0C-3014A5A628FE");
        if (found == 1) {
            RegisterDecoderFilter();
            IBaseFilter*& PELMATIC_Decompressor = m_pDecomp;
            HR_CHECK(CreateFilter("", &PELMATIC_Decompressor, FILTERCG_DSHOW, TRUE,
                                  "743F2290-B762-42FC-9C0C-3014A5A628FE"));
        } else if (found < 0) {
            return found;
        }
    }
    CreateFilter("", &m_pVRenderer, FILTERCG_DSHOW, TRUE, "70E102B0-5556-11CE-97C0-00AA0055595A");
    CreateFilter("", &m_pSmartTee, FILTERCG_DSHOW, TRUE, "CC58E280-8AA1-11D1-B3F1-00AA003761C5");

    HR_CHECK(m_videoGraph->AddFilter(m_pDecomp, u"Decompressor"));
    HR_CHECK(m_videoGraph->AddFilter(m_pVRenderer, u"Renderer"));
    HR_CHECK(m_videoGraph->AddFilter(m_pSmartTee, u"SmartTee"));

    if (model == 1) {
        HR_CHECK(ConnectFilters(m_videoGraph, m_pCameraFilter, m_pSmartTee));
        HR_CHECK(ConnectFilters(m_videoGraph, m_pSmartTee, m_pGrabber, 2));
        HR_CHECK(ConnectFilters(m_videoGraph, m_pGrabber, m_pVRenderer));
    } else {
        HR_CHECK(ConnectFilters(m_videoGraph, m_pCameraFilter, m_pSmartTee));
        HR_CHECK(ConnectFilters(m_videoGraph, m_pSmartTee, m_pDecomp, 2));
        HR_CHECK(ConnectFilters(m_videoGraph, m_pDecomp, m_pGrabber));
        HR_CHECK(ConnectFilters(m_videoGraph, m_pGrabber, m_pVRenderer));
    }

    ComPtr<IVideoWindow> pVideoWindow;
    if (SUCCEEDED(m_videoGraph->QueryInterface(IID_IVideoWindow, pVideoWindow.put_void())) &&
        pVideoWindow) {
        UINT height = 0;
        const UINT width = ClientWidthOf(owner, &height);
        HR_CHECK(pVideoWindow->put_Owner((OAHWND)owner));
        HR_CHECK(pVideoWindow->put_WindowStyle(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS));
        HR_CHECK(pVideoWindow->put_MessageDrain((OAHWND)owner));
        HR_CHECK(pVideoWindow->SetWindowPosition(0, 0, LONG(width), LONG(height)));
    }
    return S_OK;
}

void CCameraGraphManager::RegisterDecoderFilter() {
    // The decoder library goes to the media layer, which lists its filter from then on.
    media::RegisterFrameDecoder(DecompressBuffer_MJPG);
}

int CCameraGraphManager::StartPreview(HWND owner, int mode) {
    // While the teacher looks at the picture, not when the record dialog opens.
    media::LoadFilmWriterAhead();
    if (BuildPreviewGraph(owner, mode) != S_OK)
        return 0;
    if (!m_videoGraph)
        return 1;
    CVaranoDoc* doc = GetMainDoc();
    const int model = doc ? doc->GetCameraModel() : 0;
    // These cameras focus by themselves only once the picture settled: manual until the view's
    // timer 10 turns auto focus on.
    if ((model == 6 || model == 7) && m_chipControl.ReadDeviceValue("0025") == 8) {
        SetManualFocus();
        if (HWND view = GetMainViewWindow())
            ui::SetTimer(view, 10, 5000);
    }
    ComPtr<IMediaControl> control;
    if (FAILED(m_videoGraph->QueryInterface(IID_IMediaControl, control.put_void())) || !control)
        return 0;
    // Any failure to run is a preview that does not run.
    if (FAILED(control->Run()))
        return 0;
    m_cameraState = 1;
    if (model < 2 || mode < 2) {
        // Ready at once: the tools that waited for the camera (the view holds them back from
        // its first events on) come on now, not at a timer that is not set.
        MarkCameraReady(doc && doc->GetCompareView());
    } else {
        if (doc)
            doc->SetCameraReady(0);
        if (HWND view = GetMainViewWindow())
            ui::SetTimer(view, 8, model >= 9 && model <= 11 ? 4000 : 8000);
    }
    return 1;
}

int CCameraGraphManager::StopPreview(BOOL release) {
    if (m_videoGraph) {
        ComPtr<IMediaControl> control;
        if (SUCCEEDED(m_videoGraph->QueryInterface(IID_IMediaControl, control.put_void())) &&
            control && control->Stop() != S_OK)
            return 0;
        m_cameraState = 4;
        if (release)
            ReleasePreviewGraph();
    }
    return 1;
}

int CCameraGraphManager::TogglePreviewPause() {
    ComPtr<IMediaControl> control;
    if (m_videoGraph)
        m_videoGraph->QueryInterface(IID_IMediaControl, control.put_void());
    if (m_cameraState == 1) {
        if (control)
            control->Pause();
        m_cameraState = 2;
        return 0;
    }
    if (control)
        control->Run();
    m_cameraState = 1;
    return 1;
}

bool CCameraGraphManager::TakeFrame(std::vector<BYTE>& bits, BITMAPINFOHEADER& header) {
    if (!m_videoGraph || !m_pGrabber)
        return false;
    ComPtr<ISampleGrabber> pSampleGrabber;
    if (FAILED(m_pGrabber->QueryInterface(IID_ISampleGrabber, pSampleGrabber.put_void())) ||
        !pSampleGrabber)
        return false;
    LONG bufferSize = 0;
    if (pSampleGrabber->GetCurrentBuffer(&bufferSize, nullptr) != S_OK || bufferSize <= 0)
        return false;
    bits.assign(size_t(bufferSize), 0);
    if (pSampleGrabber->GetCurrentBuffer(&bufferSize, reinterpret_cast<LONG*>(bits.data())) != S_OK)
        return false;
    bits.resize(size_t(bufferSize));
    AM_MEDIA_TYPE type;
    if (FAILED(pSampleGrabber->GetConnectedMediaType(&type)))
        return false;
    bool ok = type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER);
    if (ok)
        header = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    FreeMediaType(&type);
    return ok;
}

int CCameraGraphManager::GetCurrentFrame(int* width, int* height, BYTE** bits) {
    std::vector<BYTE> frame;
    BITMAPINFOHEADER header;
    if (!TakeFrame(frame, header))
        return 0;
    auto* buffer = new (std::nothrow) BYTE[frame.size()];
    if (!buffer)
        return 0;
    std::memcpy(buffer, frame.data(), frame.size());
    *width = header.biWidth;
    *height = header.biHeight;
    *bits = buffer;
    return 1;
}

HRESULT CCameraGraphManager::CaptureStill() {
    if (m_cameraState != 1)
        return E_FAIL;
    std::vector<BYTE> frame;
    BITMAPINFOHEADER header;
    if (!TakeFrame(frame, header))
        return E_FAIL;
    if (g_stillHandler)
        g_stillHandler(header, frame.data());
    return S_OK;
}

std::string CCameraGraphManager::CaptureToFile(std::string& result) {
    result.clear();
    if (m_cameraState != 1)
        return result;
    std::vector<BYTE> frame;
    BITMAPINFOHEADER header;
    if (!TakeFrame(frame, header))
        return result;
    // The picture is sized by the frame's own header, never read past the frame.
    const int width = header.biWidth;
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const int stride = (width * 3 + 3) & ~3;
    if (width <= 0 || height <= 0 || size_t(stride) * size_t(height) > frame.size())
        return result;

    // Without a project the picture waits in the user's own folder, never in a shared one.
    CVaranoDoc* doc = GetMainDoc();
    std::string folder = doc ? doc->GetDataFolder() : std::string();
    if (folder.empty())
        folder = GetUserTemporaryFolder();
    if (folder.empty())
        return result;
    const std::string projectName = doc ? doc->GetProjectName() : std::string();
    const std::string name = FileOps::GetUniqueFileName(folder, projectName + "_tmp.jpg");
    const std::string path = folder + "\\" + name;
    if (!WriteJpeg(path, width, height, frame.data(), stride))
        return result;
    result = path;
    return result;
}

void CCameraGraphManager::SetBaseRect(const RECT& r) {
    m_baseRect = r;
}

void CCameraGraphManager::SetVideoWindowRect(const RECT& r) {
    m_videoRect = r;
    if (!m_videoGraph)
        return;
    ComPtr<IVideoWindow> window;
    if (SUCCEEDED(m_videoGraph->QueryInterface(IID_IVideoWindow, window.put_void())) && window)
        window->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

int CCameraGraphManager::ZoomIn() {
    if (m_zoomLevel >= 10)
        return 1;
    ++m_zoomLevel;
    m_zoomed = 1;
    const LONG a = 68 * m_zoomLevel;
    RECT r = m_videoRect;
    r.left -= a;
    r.top -= a;
    r.right += a;
    r.bottom += a;
    SetVideoWindowRect(r);
    return 1;
}

int CCameraGraphManager::ZoomOut() {
    if (m_zoomLevel == 0)
        return 1;
    const LONG a = 68 * m_zoomLevel;
    RECT r = m_videoRect;
    zoom_out_axis(r.left, r.right, m_baseRect.left, m_baseRect.right, a);
    zoom_out_axis(r.top, r.bottom, m_baseRect.top, m_baseRect.bottom, a);
    --m_zoomLevel;
    if (m_zoomLevel == 0)
        m_zoomed = 0;
    SetVideoWindowRect(r);
    return 1;
}

void CCameraGraphManager::ResetZoom() {
    m_zoomLevel = 0;
    m_zoomed = 0;
    SetVideoWindowRect(m_baseRect);
}

void CCameraGraphManager::PanVideo(int dx, int dy, BOOL* panX, BOOL* panY, POINT* step) {
    RECT r = m_videoRect;
    const LONG width = r.right - r.left, height = r.bottom - r.top;
    *panX = 0;
    *panY = 0;
    if (!(dx == 0 || (r.left == m_baseRect.left && dx >= 0) ||
          (r.right == m_baseRect.right && dx <= 0))) {
        *panX = 1;
        if (r.left + dx >= m_baseRect.left) {
            r.left = m_baseRect.left;
            r.right = r.left + width;
        } else if (r.right + dx > m_baseRect.right) {
            r.left += dx;
            r.right += dx;
        } else {
            r.right = m_baseRect.right;
            r.left = r.right - width;
        }
    }
    if (!(dy == 0 || (r.top == m_baseRect.top && dy >= 0) ||
          (r.bottom == m_baseRect.bottom && dy <= 0))) {
        *panY = 1;
        if (m_baseRect.top < r.top + dy) {
            r.top = m_baseRect.top;
            r.bottom = r.top + height;
        } else if (r.bottom + dy < m_baseRect.bottom) {
            r.bottom = m_baseRect.bottom;
            r.top = r.bottom - height;
        } else {
            r.top += dy;
            r.bottom += dy;
        }
    }
    step->x = r.left - m_videoRect.left;
    step->y = r.top - m_videoRect.top;
    SetVideoWindowRect(r);
}
