// Recording: spoken notes as WMA sound files, and films with sound as WMV files whose capture
// streams are held back until the user starts them (the preview runs meanwhile).
#include "camera/app_access.h"
#include "camera/camera_graph_manager.h"
#include "camera/debug_trace.h"
#include "graph_check.h"

#include <platform/media/media.h>
#include <platform/ui/wx_window.h>
#include <project/path_helpers.h>
#include <project/varano_doc.h>

#include <wx/window.h>

#include <fstream>

namespace {

constexpr size_t kMaxProfileBytes = 8192;

// Profiles by sizeMode: the program folder's file, the system profile without it, the size.
struct SizeProfile {
    const char* file;
    GUID system;
    int width, height;
};
constexpr SizeProfile kSizeProfiles[] = {
    {"QVGAProfile",
     {0xF3D45FBB, 0x8782, 0x44DF, {0x97, 0xC6, 0x86, 0x78, 0xE2, 0xF9, 0xB1, 0x3D}},
     320,
     240},
    {"VGAProfile",
     {0x7A747920, 0x2449, 0x4D76, {0x99, 0xCB, 0xFD, 0xB0, 0xC9, 0x04, 0x84, 0xD4}},
     640,
     480},
};

// A profile file's text: at most 8 KiB, ended after its last whole UTF-16 character. False when
// the file cannot be read.
bool ReadProfileText(const char* name, std::u16string& text) {
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return false;
    char bytes[kMaxProfileBytes];
    file.read(bytes, sizeof bytes);
    const size_t n = size_t(file.gcount());
    text.clear();
    for (size_t i = 0; i + 1 < n; i += 2)
        text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return true;
}

ComPtr<IPin> PinNamed(IBaseFilter* filter, const char16_t* name) {
    ComPtr<IPin> pin;
    if (filter && FAILED(filter->FindPin(name, pin.put())))
        pin.reset();
    return pin;
}

// Holds a pin's stream back (`never`) or lets it through at once.
void GateCapture(IBaseFilter* filter, bool never) {
    const ComPtr<IPin> pin = PinNamed(filter, u"Capture");
    ComPtr<IAMStreamControl> gate;
    if (!pin || FAILED(pin->QueryInterface(IID_IAMStreamControl, gate.put_void())))
        return;
    const REFERENCE_TIME held = MAXLONGLONG;
    gate->StartAt(never ? &held : nullptr, 0);
}

void ClientSizeOf(HWND window, LONG* width, LONG* height) {
    *width = *height = 0;
    if (wxWindow* w = ui::WindowFromHandle(window)) {
        const wxSize size = w->GetClientSize();
        *width = size.x;
        *height = size.y;
    }
}

} // namespace

// ---- Sound notes ----------------------------------------------------------------------------

HRESULT CCameraGraphManager::BuildSoundRecordGraph(const std::string& path) {
    ReleaseSoundRecordGraph();
    HR_CHECK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              (void**)&m_recordGraph));
    std::string deviceName;
    HR_CHECK(GetAudioDeviceName(deviceName));

    // The camera's own microphone by the names it has gone by.
    if (CreateFilter("USB2.0", &m_pAudioInForSpeaker, FILTERCG_AUDIOCAP, FALSE, "") == 0) {
        CreateFilter("Digital Audio Interface", &m_pAudioInForSpeaker, FILTERCG_AUDIOCAP, FALSE,
                     "");
    } else if (CreateFilter("QK318", &m_pAudioInForSpeaker, FILTERCG_AUDIOCAP, FALSE, "") != 0 &&
               CreateFilter("USB", &m_pAudioInForSpeaker, FILTERCG_AUDIOCAP, FALSE, "") != 0) {
        return E_FAIL;
    }

    IBaseFilter* pEncoder = nullptr;
    IBaseFilter* pWavDest = nullptr;
    IBaseFilter* pFileWriter = nullptr;
    CreateFilter("WMAudio Encoder DMO", &pEncoder, FILTERCG_AUDIOCOMP, FALSE, "");
    ComPtr<IBaseFilter> encoder(pEncoder);
    CreateFilter("WAV Dest", &pWavDest, FILTERCG_DSHOW, FALSE, "");
    ComPtr<IBaseFilter> wavDest(pWavDest);
    CreateFilter("File writer", &pFileWriter, FILTERCG_DSHOW, FALSE, "");
    ComPtr<IBaseFilter> fileWriter(pFileWriter);
    if (!pEncoder || !pWavDest || !pFileWriter)
        return E_FAIL;

    IFileSinkFilter* pSink = nullptr;
    HR_CHECK(pFileWriter->QueryInterface(IID_IFileSinkFilter, (void**)&pSink));
    ComPtr<IFileSinkFilter> sink(pSink);
    const std::u16string wide = media::Utf16(ToNativePath(path));
    HR_CHECK(pSink->SetFileName(wide.c_str(), nullptr));

    HR_CHECK(m_recordGraph->AddFilter(m_pAudioInForSpeaker, u"AudioInput"));
    HR_CHECK(m_recordGraph->AddFilter(pEncoder, u"WMA Encoder"));
    HR_CHECK(m_recordGraph->AddFilter(pWavDest, u"WAV Dest"));
    HR_CHECK(m_recordGraph->AddFilter(pFileWriter, wide.c_str()));

    HR_CHECK(ConnectFilters(m_recordGraph, m_pAudioInForSpeaker, pEncoder));
    HR_CHECK(ConnectFilters(m_recordGraph, pEncoder, pWavDest));
    HR_CHECK(ConnectFilters(m_recordGraph, pWavDest, pFileWriter));
    return S_OK;
}

int CCameraGraphManager::StartSoundRecord(const std::string& path) {
    // A paused note goes on into its own file.
    if (GetSoundRecordState() != 1 && BuildSoundRecordGraph(path) != S_OK)
        return 0;
    if (const ComPtr<IMediaControl> control = ControlOf(m_recordGraph)) {
        if (control->Run() != S_OK)
            return 0;
        m_mediaState = 3;
    }
    return 1;
}

int CCameraGraphManager::PauseSoundRecord() {
    if (const ComPtr<IMediaControl> control = ControlOf(m_recordGraph)) {
        if (control->Pause() != S_OK)
            return 0;
        m_mediaState = 1;
    }
    return 1;
}

int CCameraGraphManager::StopSoundRecord() {
    if (const ComPtr<IMediaControl> control = ControlOf(m_recordGraph)) {
        // Stopped either way; a recording that went wrong is not reported as a good file.
        const HRESULT hr = control->Stop();
        m_mediaState = 4;
        if (hr != S_OK)
            return 0;
    }
    return 1;
}

int CCameraGraphManager::GetSoundRecordState() {
    return GraphState(m_recordGraph, 4, 1, 3);
}

// ---- Films ----------------------------------------------------------------------------------

HRESULT CCameraGraphManager::BuildVideoRecordGraph(HWND owner, const std::string& path,
                                                   int sizeMode) {
    ReleaseVideoRecordGraph();
    HR_CHECK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              (void**)&m_videoRecGraph));
    HR_CHECK(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder2, (void**)&m_vCapBuilder2));

    bool found[kProductIdCount + 1] = {};
    bool any = false;
    for (int k = 1; k <= kProductIdCount; ++k) {
        found[k] = CreateFilter("", &m_pCameraFilter, FILTERCG_VIDEOCAP, TRUE, ProductId(k)) == 0;
        any = any || found[k];
    }
    if (!any)
        return E_FAIL;
    if (CreateFilter("QK318", &m_pAudioInForSpeaker, FILTERCG_AUDIOCAP, FALSE, "") != 0 &&
        CreateFilter("USB", &m_pAudioInForSpeaker, FILTERCG_AUDIOCAP, FALSE, "") != 0 &&
        CreateFilter("QK318", &m_pAudioInForSpeaker, FILTERCG_AUDIOCAP, FALSE, "") != 0)
        return E_FAIL;
    HR_CHECK(m_videoRecGraph->AddFilter(m_pCameraFilter, u"Camera"));
    HR_CHECK(m_videoRecGraph->AddFilter(m_pAudioInForSpeaker, u"Audio Filter"));
    // The Motion-JPEG camera (product id 6 alone) records through its own decoder, as it
    // previews.
    const bool ownDecoder =
        found[6] && !found[1] && !found[2] && !found[3] && !found[4] && !found[5];
    // The camera sends the film's own size: left at its first format (the largest picture, at a
    // few frames a second) it took most of a second to start and was scaled down for every frame.
    // A camera that refuses the size records from what it sends anyway.
    if (sizeMode == 0 || sizeMode == 1)
        ConfigureCameraFormat(sizeMode, ownDecoder);

    CreateFilter("WM ASF Writer", &m_pWMVEncoder, FILTERCG_DSHOW, FALSE, "");
    if (!m_pWMVEncoder)
        return E_FAIL;
    IFileSinkFilter* pSink = nullptr;
    HR_CHECK(m_pWMVEncoder->QueryInterface(IID_IFileSinkFilter, (void**)&pSink));
    ComPtr<IFileSinkFilter> sink(pSink);
    HR_CHECK(pSink->SetFileName(media::Utf16(ToNativePath(path)).c_str(), nullptr));
    HR_CHECK(m_videoRecGraph->AddFilter(m_pWMVEncoder, u"WMV Writer"));

    if (sizeMode == 0 || sizeMode == 1) {
        const SizeProfile& choice = kSizeProfiles[sizeMode];
        ComPtr<IConfigAsfWriter> config;
        if (SUCCEEDED(m_pWMVEncoder->QueryInterface(IID_IConfigAsfWriter, config.put_void()))) {
            std::u16string text;
            if (ReadProfileText(choice.file, text)) {
                ComPtr<IWMProfileManager> profiles;
                ComPtr<IWMProfile> profile;
                if (SUCCEEDED(WMCreateProfileManager(profiles.put()))) {
                    config->GetCurrentProfile(profile.put());
                    profiles->LoadProfileByData(text.c_str(), profile.put());
                    config->ConfigureFilterUsingProfile(profile.get());
                }
            } else {
                config->ConfigureFilterUsingProfileGuid(choice.system);
            }
        }
        m_captureWidth = choice.width;
        m_captureHeight = choice.height;
    }

    const char* decoder = found[1]     ? "CF49D4E0-1115-11CE-B03A-0020AF0BA770"
                          : ownDecoder ? "743F2290-B762-42FC-9C0C-3014A5A628FE"
                                       : "301056D0-6DFF-11D2-9EEB-006008039E37";
    if (CreateFilter("", &m_pDecomp, FILTERCG_DSHOW, TRUE, decoder) == 1 && ownDecoder) {
        RegisterDecoderFilter();
        CreateFilter("", &m_pDecomp, FILTERCG_DSHOW, TRUE, decoder);
    }
    CreateFilter("", &m_pVRenderer, FILTERCG_DSHOW, TRUE, "70E102B0-5556-11CE-97C0-00AA0055595A");
    CreateFilter("", &m_pSmartTee, FILTERCG_DSHOW, TRUE, "CC58E280-8AA1-11D1-B3F1-00AA003761C5");
    HR_CHECK(m_videoRecGraph->AddFilter(m_pDecomp, u"Decompressor"));
    HR_CHECK(m_videoRecGraph->AddFilter(m_pVRenderer, u"Renderer"));
    HR_CHECK(m_videoRecGraph->AddFilter(m_pSmartTee, u"SmartTee"));

    HR_CHECK(ConnectFilters(m_videoRecGraph, m_pCameraFilter, m_pDecomp));
    HR_CHECK(ConnectFilters(m_videoRecGraph, m_pDecomp, m_pSmartTee));
    HR_CHECK(ConnectFilters(m_videoRecGraph, m_pSmartTee, m_pWMVEncoder));
    HR_CHECK(ConnectFilters(m_videoRecGraph, m_pSmartTee, m_pVRenderer));
    HR_CHECK(ConnectFilters(m_videoRecGraph, m_pAudioInForSpeaker, m_pWMVEncoder));

    // Only the preview runs until the user starts the recording.
    GateCapture(m_pSmartTee, true);
    GateCapture(m_pAudioInForSpeaker, true);

    ComPtr<IVideoWindow> pVideoWindow;
    if (SUCCEEDED(m_videoRecGraph->QueryInterface(IID_IVideoWindow, pVideoWindow.put_void())) &&
        pVideoWindow) {
        LONG width = 0, height = 0;
        ClientSizeOf(owner, &width, &height);
        HR_CHECK(pVideoWindow->put_Owner((OAHWND)owner));
        HR_CHECK(pVideoWindow->put_WindowStyle(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN));
        HR_CHECK(pVideoWindow->SetWindowPosition(0, 0, width, height));
    }
    m_recordingOwner = owner;
    return S_OK;
}

int CCameraGraphManager::StartVideoRecord(HWND owner, const std::string& path, int sizeMode) {
    if (BuildVideoRecordGraph(owner, path, sizeMode) != S_OK) {
        // Nothing of a graph that cannot record is kept running or holding the devices.
        ReleaseVideoRecordGraph();
        return 0;
    }
    if (!m_videoRecGraph)
        return 1;
    CVaranoDoc* doc = GetMainDoc();
    const int model = doc ? doc->GetCameraModel() : 0;
    if ((model == 6 || model == 7) && m_chipControl.ReadDeviceValue("0025") == 8)
        SetManualFocus();
    const ComPtr<IMediaControl> control = ControlOf(m_videoRecGraph);
    // A graph that does not run records nothing: the camera state stays as it was.
    if (!control || FAILED(control->Run())) {
        ReleaseVideoRecordGraph();
        return 0;
    }
    m_cameraState = 5;
    return 1;
}

void CCameraGraphManager::StartCaptureStreams() {
    m_cameraState = 3;
    GateCapture(m_pSmartTee, false);
    GateCapture(m_pAudioInForSpeaker, false);
}

int CCameraGraphManager::StopVideoRecord() {
    int result = 1;
    if (const ComPtr<IMediaControl> control = ControlOf(m_videoRecGraph)) {
        // Stopped either way; a recording that went wrong is not reported as a good file.
        if (control->Stop() != S_OK)
            result = 0;
    }
    ReleaseVideoRecordGraph();
    m_cameraState = 4;
    return result;
}
