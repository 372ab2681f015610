// Filters and pins over the media library: each filter is a bin in its graph's pipeline, each pin
// a ghost pad of that bin. Pins share their filter's reference count.
#pragma once

#include <platform/media/dshow.h>

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace media {

class FilterGraph;
class Filter;

// What flows through a pin, so that Connect knows which converter to put between two pins.
enum Kind : unsigned {
    kJpeg = 1,     // image/jpeg
    kRaw = 2,      // video/x-raw
    kAudio = 4,    // audio/x-raw
    kCoded = 8,    // encoded sound
    kBytes = 16,   // a file's bytes
    kFollows = 32, // an output that gives whatever its filter's input gets
};

class PLATFORM_MEDIA_API Pin : public IPin, public IAMStreamControl {
public:
    Pin(Filter* filter, std::u16string name, PIN_DIRECTION dir, unsigned kinds);
    virtual ~Pin();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pPin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT QueryId(LPOLESTR* Id) override;

    HRESULT StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override;
    HRESULT StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) override;

    Filter* filter() const { return filter_; }
    const std::u16string& name() const { return name_; }
    PIN_DIRECTION dir() const { return dir_; }
    // Output: what it gives now (0 when it cannot tell yet). Input: what it takes.
    unsigned kinds() const;
    GstPad* pad() const { return pad_; }
    Pin* peer() const { return peer_; }

    // Sets the pad inside the filter's bin that the ghost pad stands for.
    void SetTarget(GstPad* target);
    // A valve on the way, for StartAt/StopAt.
    void SetValve(GstElement* valve);
    // A camera's output: frames stamped later than the pipeline's clock go.
    void DropFramesStampedAhead();

    // Extra interfaces of this pin (stream configuration of a capture pin).
    virtual HRESULT QueryExtra(REFIID, void**) { return E_NOINTERFACE; }

private:
    friend class FilterGraph;
    static GstPadProbeReturn OnValveBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    Filter* filter_;
    std::u16string name_;
    PIN_DIRECTION dir_;
    unsigned kinds_;
    GstPad* pad_ = nullptr; // ghost pad, owned by the bin
    GstElement* valve_ = nullptr;
    // Running time at which the valve last opened: what was captured before it stays out.
    std::atomic<GstClockTime> opened_at_{0};
    Pin* peer_ = nullptr;
    GstElement* converter_ = nullptr;  // between this output and its peer, in the pipeline
    GstElement* terminator_ = nullptr; // sink of a free output while the graph runs
};

class PLATFORM_MEDIA_API Filter : public IBaseFilter {
public:
    explicit Filter(const char* kind);
    virtual ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT EnumPins(IEnumPins** ppEnum) override;
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

    GstElement* bin() const { return bin_; }
    FilterGraph* graph() const { return graph_; }
    const std::u16string& name() const { return name_; }
    const std::vector<std::unique_ptr<Pin>>& pins() const { return pins_; }
    Pin* input() const;

    // Called while the graph leaves the stopped state: builds what depends on the connections;
    // a failure keeps the graph stopped.
    virtual HRESULT Prepare() { return S_OK; }
    // Called once the graph is stopped again.
    virtual void Unprepare() {}
    // Called from the graph's stop before it stops the pipeline.
    virtual bool Writes() const { return false; }
    // A writer: whether each of its streams has brought what was taken up to `running` (running
    // time of the pipeline), so that a stop then loses nothing still on its way.
    virtual bool CaughtUp(GstClockTime running) const {
        (void)running;
        return true;
    }
    // The kinds an output gives; by default what the input gets.
    virtual unsigned OutputKinds(const Pin& pin) const;
    // Called after one of its pins was joined or freed.
    virtual void PinsChanged() {}

protected:
    Pin* AddPin(std::unique_ptr<Pin> pin);
    Pin* AddPin(const char16_t* name, PIN_DIRECTION dir, unsigned kinds);
    GstElement* Make(const char* factory, const char* name = nullptr);
    virtual HRESULT QueryExtra(REFIID, void**) { return E_NOINTERFACE; }

private:
    std::atomic<ULONG> refs_{1};
    GstElement* bin_;
    FilterGraph* graph_ = nullptr;
    std::u16string name_;
    std::vector<std::unique_ptr<Pin>> pins_;
};

// Media library start-up, once per process.
// Exported for the layer's own tests.
PLATFORM_MEDIA_API void EnsureStarted();

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

// A frame our thread filled passes to a streaming thread through GStreamer's queues, whose
// locks ThreadSanitizer cannot see: the maker hands it over and the taker takes it, which tells
// the sanitizer that the frame's bytes were written before they are read. Nothing otherwise.
inline void HandOver([[maybe_unused]] GstBuffer* frame) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(frame);
#endif
}
inline void TakeOver([[maybe_unused]] GstBuffer* frame) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(frame);
#endif
}

// A buffer's running time by its pad's segment; GST_CLOCK_TIME_NONE when it cannot be told.
GstClockTime RunningTimeOf(GstPad* pad, GstBuffer* buffer);
// The running time of an element's pipeline now by its clock; GST_CLOCK_TIME_NONE without one.
GstClockTime ClockRunningTime(GstElement* element);
// The same once the element is PLAYING, 0 then without a clock; GST_CLOCK_TIME_NONE before.
// While a pipeline starts, its elements may have its clock before their base time, and a time
// told then is the bare clock time, hours ahead: a live source anchors its stamps by this.
PLATFORM_MEDIA_API GstClockTime RunningTimeOnceRunning(GstElement* element);

// The last frame of a grabber, shared with the streaming thread.
struct LastFrame {
    std::mutex mutex;
    GstBuffer* buffer = nullptr; // BGR rows top-down
    int width = 0, height = 0, stride = 0;
    ~LastFrame();
    void Store(GstBuffer* b, int w, int h, int s);
};

// Builders of the filters the enumerator lists.
IBaseFilter* CreateSystemFilter(REFCLSID clsid);
IBaseFilter* CreateAudioRenderer();

std::string GuidText(REFGUID guid); // upper case, no braces
LPOLESTR TaskString(const std::u16string& text);

} // namespace media
