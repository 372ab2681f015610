// The filter graph: one pipeline holding its filters' bins.
#pragma once

#include "filter.h"

#include <chrono>
#include <condition_variable>
#include <string>

namespace media {

class VideoWindow;

// A filter that shows video in a window.
class RendererBase : public Filter {
public:
    using Filter::Filter;
    virtual VideoWindow& window() = 0;
};

// Exported for the layer's own tests.
class PLATFORM_MEDIA_API FilterGraph
    : public ComObject<IGraphBuilder, IMediaControl, IMediaSeeking, IBasicAudio, IVideoWindow> {
public:
    FilterGraph();
    ~FilterGraph() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph, IGraphBuilder
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect(IPin* ppin) override;
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT Render(IPin* ppinOut) override;
    HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT RenderFile(BSTR strFilename) override;
    HRESULT StopWhenReady() override;

    // IMediaSeeking
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                         DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;

    // IBasicAudio
    HRESULT put_Volume(LONG lVolume) override;
    HRESULT get_Volume(LONG* plVolume) override;
    HRESULT put_Balance(LONG lBalance) override;
    HRESULT get_Balance(LONG* plBalance) override;

    // IVideoWindow
    HRESULT put_Owner(OAHWND Owner) override;
    HRESULT get_Owner(OAHWND* Owner) override;
    HRESULT put_WindowStyle(LONG WindowStyle) override;
    HRESULT get_WindowStyle(LONG* WindowStyle) override;
    HRESULT put_MessageDrain(OAHWND Drain) override;
    HRESULT get_MessageDrain(OAHWND* Drain) override;
    HRESULT put_Visible(LONG Visible) override;
    HRESULT get_Visible(LONG* pVisible) override;
    HRESULT SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    HRESULT GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;

    GstElement* pipeline() const { return pipeline_; }
    // The first error the graph's elements reported since it last left the stopped state, or
    // why its last stop failed to finish its files.
    std::string LastError();
    // How long a writing graph's stop waits for the end of its streams to reach its writers.
    // Tests shorten it for an end they keep from coming.
    void SetEndTimeout(std::chrono::milliseconds bound);

private:
    Filter* Owned(IBaseFilter* filter) const;
    Pin* OwnedPin(IPin* pin) const;
    HRESULT Join(Pin* out, Pin* in, bool convert);
    HRESULT ChangeState(GstState target);
    HRESULT Unwind();
    HRESULT PrepareFilters();
    void UnprepareFilters();
    VideoWindow* Window() const;
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    GstElement* pipeline_;
    GstElement* playbin_ = nullptr;
    std::vector<Filter*> filters_; // one reference each
    bool prepared_ = false;
    bool ran_ = false;            // running since the graph last left the stopped state
    bool played_stopped_ = false; // playback reported stopped while cued
    double volume_ = 1.0;
    LONG volume_db_ = 0;

    std::chrono::milliseconds end_timeout_;

    std::mutex bus_mutex_;
    std::condition_variable bus_changed_;
    bool eos_ = false;
    std::string error_;
};

} // namespace media
