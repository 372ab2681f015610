// The one owner of the program's media graphs: the live preview with still capture, zoom and
// pan, and (with their own operations) recording and playback. It runs on the user-interface
// thread only; the graphs stream on their own threads and are polled.
#pragma once

#include "camera/chip_register_control.h"

#include <platform/media/dshow.h>
#include <platform/ui/win_ui.h>

#include <string>
#include <vector>

// Filter categories of CreateFilter, indices into its table.
enum {
    FILTERCG_AUDIOCAP = 0,
    FILTERCG_AUDIOCOMP = 1,
    FILTERCG_AUDIORENDER = 2,
    FILTERCG_DSHOW = 3,
    FILTERCG_VIDEOCAP = 4,
};

// 0 when a filter was bound into *filter; 1 when the category is empty or nothing matched; a
// negative HRESULT when the enumerator cannot be made.
int CreateFilter(const std::string& friendlyName, IBaseFilter** filter, int category,
                 BOOL byDisplayName, const std::string& displayNamePart);
// 0 with the first audio capture device's friendly name; 1 when there is none.
int GetAudioDeviceName(std::string& name);
// Connects the first free output pin of `out` from the n-th on to the first free input pin of
// `in`, letting the graph put converters between them.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* out, IBaseFilter* in,
                       int outputPinIndex = 1);

class CCameraGraphManager {
public:
    // The camera's USB product ids in the order they are tried (product id 1 first).
    static constexpr int kProductIdCount = 6;
    static const char* ProductId(int k); // k = 1..6

    CCameraGraphManager();
    ~CCameraGraphManager();
    CCameraGraphManager(const CCameraGraphManager&) = delete;
    CCameraGraphManager& operator=(const CCameraGraphManager&) = delete;

    int GetCameraState() const { return m_cameraState; }
    void SetCameraState(int state) { m_cameraState = state; }
    int GetMediaState() const { return m_mediaState; }
    void SetMediaState(int state) { m_mediaState = state; }
    void GetCaptureSize(int* width, int* height) const;
    int GetLargestWidth() const { return m_largestWidth; }
    int GetLargestHeight() const { return m_largestHeight; }
    const GUID& GetPreferredSubtype() const { return m_preferredSubtype; }

    HRESULT ShowCameraPropertyPages(HWND parent);

    void ReleasePreviewGraph();
    void ReleaseVideoRecordGraph();
    void ReleaseSoundRecordGraph();
    void ReleasePlayGraph();

    // Preview and still pictures.
    HRESULT BuildPreviewGraph(HWND owner, int mode);
    int StartPreview(HWND owner, int mode);
    int StopPreview(BOOL release);
    int TogglePreviewPause();
    // 1 with a new[] buffer the caller deletes (RGB24 rows bottom-up); 0 on any failure.
    int GetCurrentFrame(int* width, int* height, BYTE** bits);
    HRESULT CaptureStill();
    std::string CaptureToFile(std::string& result);
    void RegisterDecoderFilter();

    // Digital zoom and pan of the video rectangle inside the camera window.
    int ZoomIn();
    int ZoomOut();
    void ResetZoom();
    BOOL IsZoomed() const { return m_zoomed; }
    int GetZoomLevel() const { return m_zoomLevel; }
    // Moves the video rectangle by (dx, dy) within the base rectangle; the flags tell whether
    // each axis moved, `step` how far it moved.
    void PanVideo(int dx, int dy, BOOL* panX, BOOL* panY, POINT* step);
    void SetVideoWindowRect(const RECT& r);
    void SetBaseRect(const RECT& r);
    const RECT& GetBaseRect() const { return m_baseRect; }
    const RECT& GetVideoRect() const { return m_videoRect; }

    // What a still capture opens; the image editor installs itself here. Given the frame's
    // header and its bits (bottom-up RGB24).
    using StillHandler = void (*)(const BITMAPINFOHEADER& header, const BYTE* bits);
    static void SetStillHandler(StillHandler handler);

    // Where the camera's decoder element is registered from (the program folder by default).
    static void SetDecoderFolder(const std::string& folder);

    // Focus by camera model. TriggerFocus gives 0 only for a model-1 camera without its
    // private control interface.
    int TriggerFocus(int a, int b);
    void EnableAutoFocus();
    void SetManualFocus();
    // The main view's timers 8 (camera ready) and 10 (auto focus) end here: the view passes
    // every WM_TIMER and whether its compare view is on; TRUE when the timer was one of these.
    BOOL OnViewTimer(UINT_PTR id, BOOL compareView);
    // The camera gives its picture: its tools on the bar come on (in the compare view not the
    // freeze and turn buttons).
    void MarkCameraReady(BOOL compareView);
    CChipRegisterControl& GetChipControl() { return m_chipControl; }
    // Makes `filter` the camera the focus commands go to (a reference is taken), in place of
    // the one the preview graph found.
    void AttachCameraFilter(IBaseFilter* filter);

    // Paths of the recording and playback calls below may be stored or native.
    // Sound notes (WMA). 1 recording / done, 0 failure.
    int StartSoundRecord(const std::string& path);
    int PauseSoundRecord();
    int StopSoundRecord();
    // 4 stopped, 1 paused, 3 running, 0 without a graph.
    int GetSoundRecordState();
    HRESULT BuildSoundRecordGraph(const std::string& path);

    // Films with sound (WMV). sizeMode 0 is 320 × 240, 1 is 640 × 480, any other keeps the
    // writer's own settings. The streams are held back until StartCaptureStreams.
    int StartVideoRecord(HWND owner, const std::string& path, int sizeMode);
    void StartCaptureStreams();
    int StopVideoRecord();
    HRESULT BuildVideoRecordGraph(HWND owner, const std::string& path, int sizeMode);

    // Playback of sound and film files.
    int StartPlay(const std::string& path);
    int StartPlayAtVolume(const std::string& path, int volume);
    int ResumePlay();
    int PausePlay();
    int StopPlay(BOOL release);
    // 4 stopped, 1 paused, 2 running, 0 without a graph or in another state.
    int GetPlayState();
    HRESULT GetPlayDuration(int* seconds);
    void SeekPlay(BOOL backward, unsigned seconds);
    // Moves the playing or paused file to `seconds` from its start (kept within its length).
    void SeekPlayTo(unsigned seconds);
    // level 0..100.
    void SetPlayVolume(int level);
    int CheckPlayEnd();
    HRESULT BuildPlayGraph(const std::string& path);
    // The playback graph while there is one (its position and level are read from it).
    IGraphBuilder* GetPlayGraph() const { return m_playGraph; }

private:
    int FindCameraModel(bool* productSix);
    HRESULT ConfigureCameraFormat(int mode, bool productSix);
    bool TakeFrame(std::vector<BYTE>& bits, BITMAPINFOHEADER& header);

    IGraphBuilder* m_recordGraph = nullptr;
    IGraphBuilder* m_playGraph = nullptr;
    int m_mediaState = 0;
    int m_cameraState = 0;
    IGraphBuilder* m_videoGraph = nullptr;
    ICaptureGraphBuilder2* m_vCaptureBuilder = nullptr;
    IGraphBuilder* m_videoRecGraph = nullptr;
    ICaptureGraphBuilder2* m_vCapBuilder2 = nullptr;
    IBaseFilter* m_pGrabber = nullptr;
    IBaseFilter* m_pCameraFilter = nullptr;
    IBaseFilter* m_pAudioInForSpeaker = nullptr;
    int m_largestWidth = 0;
    int m_largestHeight = 0;
    int m_zoomLevel = 0;
    RECT m_baseRect;
    RECT m_videoRect;
    BOOL m_zoomed = 0;
    int m_captureWidth = 0;
    int m_captureHeight = 0;
    HWND m_recordingOwner = nullptr;
    GUID m_preferredSubtype{};
    IBaseFilter* m_pDecomp = nullptr;
    IBaseFilter* m_pVRenderer = nullptr;
    IBaseFilter* m_pSmartTee = nullptr;
    IBaseFilter* m_pWMVEncoder = nullptr;
    CChipRegisterControl m_chipControl;
};
