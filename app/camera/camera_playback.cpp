// Playback of the project's sound notes and films: one graph per file, a paused file resumed
// rather than replaced, positions in units of 100 ns.
#include "camera/camera_graph_manager.h"
#include "camera/debug_trace.h"
#include "graph_check.h"

#include <platform/media/media.h>
#include <project/path_helpers.h>

#include <algorithm>

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr size_t kMaxPath = 260;

} // namespace

HRESULT CCameraGraphManager::BuildPlayGraph(const std::string& path) {
    ReleasePlayGraph();
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGraphBuilder, (void**)&m_playGraph);
    if (FAILED(hr)) {
        DebugTrace("FAILED(hr=0x%x) in CoCreateInstance(CLSID_FilterGraph, NULL, "
                   "CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&m_playGraph)\n",
                   unsigned(hr));
        m_playGraph = nullptr;
        return hr;
    }
    std::u16string wide = media::Utf16(ToNativePath(path));
    if (wide.size() > kMaxPath)
        return E_FAIL;
    if (m_playGraph->RenderFile(wide.c_str(), nullptr) != S_OK)
        return E_FAIL;
    return S_OK;
}

int CCameraGraphManager::StartPlay(const std::string& path) {
    return StartPlayAtVolume(path, -1);
}

int CCameraGraphManager::StartPlayAtVolume(const std::string& path, int volume) {
    // A paused file goes on, whatever file is asked for.
    if (GetPlayState() != 1 && BuildPlayGraph(path) != S_OK)
        return 0;
    if (m_playGraph) {
        if (volume >= 0)
            SetPlayVolume(volume);
        const ComPtr<IMediaControl> control = ControlOf(m_playGraph);
        // A file that does not play is not reported as playing.
        if (!control || FAILED(control->Run()))
            return 0;
        m_mediaState = 2;
    }
    return 1;
}

int CCameraGraphManager::ResumePlay() {
    if (const ComPtr<IMediaControl> control = ControlOf(m_playGraph)) {
        control->Run();
        m_mediaState = 2;
    }
    return 1;
}

int CCameraGraphManager::PausePlay() {
    if (const ComPtr<IMediaControl> control = ControlOf(m_playGraph)) {
        control->Pause();
        m_mediaState = 1;
    }
    return 1;
}

int CCameraGraphManager::StopPlay(BOOL release) {
    if (m_playGraph) {
        if (const ComPtr<IMediaControl> control = ControlOf(m_playGraph))
            control->Stop();
        if (const ComPtr<IMediaSeeking> pMediaSeek =
                GraphInterface<IMediaSeeking>(m_playGraph, IID_IMediaSeeking)) {
            LONGLONG pos = 0;
            const HRESULT hr = pMediaSeek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning,
                                                        nullptr, AM_SEEKING_NoPositioning);
            if (FAILED(hr))
                DebugTrace("FAILED(hr=0x%x) in pMediaSeek->SetPositions(&pos, "
                           "AM_SEEKING_AbsolutePositioning, NULL, AM_SEEKING_NoPositioning)\n",
                           unsigned(hr));
        }
        m_mediaState = 4;
    }
    if (release)
        ReleasePlayGraph();
    return 1;
}

int CCameraGraphManager::GetPlayState() {
    return GraphState(m_playGraph, 4, 1, 2);
}

HRESULT CCameraGraphManager::GetPlayDuration(int* seconds) {
    *seconds = 0;
    const ComPtr<IMediaSeeking> seeking =
        GraphInterface<IMediaSeeking>(m_playGraph, IID_IMediaSeeking);
    if (!seeking)
        return 1;
    LONGLONG duration = 0;
    if (const HRESULT hr = seeking->GetDuration(&duration); FAILED(hr))
        return hr;
    *seconds = int(duration / kUnitsPerSecond);
    return 0;
}

void CCameraGraphManager::SeekPlay(BOOL backward, unsigned seconds) {
    const ComPtr<IMediaSeeking> seeking =
        GraphInterface<IMediaSeeking>(m_playGraph, IID_IMediaSeeking);
    if (!seeking)
        return;
    LONGLONG current = 0, stop = 0;
    if (FAILED(seeking->GetPositions(&current, &stop)))
        return;
    const LONGLONG step = LONGLONG(seconds) * kUnitsPerSecond;
    LONGLONG position = backward ? current - step : current + step;
    if (position < 0)
        position = 0;
    if (position > stop)
        position = stop;
    seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                          AM_SEEKING_NoPositioning);
}

void CCameraGraphManager::SeekPlayTo(unsigned seconds) {
    const ComPtr<IMediaSeeking> seeking =
        GraphInterface<IMediaSeeking>(m_playGraph, IID_IMediaSeeking);
    LONGLONG stop = 0;
    if (!seeking || FAILED(seeking->GetStopPosition(&stop)))
        return;
    LONGLONG position = std::min(LONGLONG(seconds) * kUnitsPerSecond, stop);
    seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                          AM_SEEKING_NoPositioning);
}

void CCameraGraphManager::SetPlayVolume(int level) {
    const ComPtr<IBasicAudio> audio = GraphInterface<IBasicAudio>(m_playGraph, IID_IBasicAudio);
    if (!audio)
        return;
    audio->put_Volume(level != 0 ? LONG(level) * 50 - 5000 : -10000);
}

int CCameraGraphManager::CheckPlayEnd() {
    if (!m_playGraph || m_mediaState != 2)
        return 0;
    const ComPtr<IMediaSeeking> seeking =
        GraphInterface<IMediaSeeking>(m_playGraph, IID_IMediaSeeking);
    LONGLONG current = 0, stop = 0;
    if (!seeking || FAILED(seeking->GetStopPosition(&stop)) ||
        FAILED(seeking->GetCurrentPosition(&current)))
        return 1;
    if (current == stop) {
        StopPlay(FALSE);
        return 0;
    }
    return 1;
}
