#include "filter.h"

#include "framedec_element.h"
#include "graph.h"

#include <platform/media/media.h>

#include <cstring>

namespace media {

namespace {

class PinEnumerator : public ComObject<IEnumPins> {
public:
    PinEnumerator(Filter* filter, size_t at) : filter_(filter), at_(at) { filter_->AddRef(); }
    ~PinEnumerator() override { filter_->Release(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumPins) {
            AddRef();
            *ppv = static_cast<IEnumPins*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (!pins)
            return E_POINTER;
        ULONG n = 0;
        while (n < count && at_ < filter_->pins().size()) {
            pins[n] = filter_->pins()[at_++].get();
            pins[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        at_ += count;
        return at_ <= filter_->pins().size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins** out) override {
        if (!out)
            return E_POINTER;
        *out = new PinEnumerator(filter_, at_);
        return S_OK;
    }

private:
    Filter* filter_;
    size_t at_;
};

void CopyName(WCHAR* target, const std::u16string& name) {
    const size_t n = std::min<size_t>(name.size(), 127);
    std::memcpy(target, name.data(), n * sizeof(WCHAR));
    target[n] = 0;
}

} // namespace

void EnsureStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // Our own elements are there before any pipeline is made.
        RegisterFramedecElement();
    });
}

LastFrame::~LastFrame() {
    if (buffer)
        gst_buffer_unref(buffer);
}

void LastFrame::Store(GstBuffer* b, int w, int h, int s) {
    TakeOver(b);
    gst_buffer_ref(b);
    GstBuffer* old;
    {
        std::lock_guard hold(mutex);
        old = buffer;
        buffer = b;
        width = w;
        height = h;
        stride = s;
    }
    if (old)
        gst_buffer_unref(old);
}

std::string GuidText(REFGUID guid) {
    char text[40];
    StringFromGUID2A(guid, text, sizeof text);
    return std::string(text + 1, 36);
}

LPOLESTR TaskString(const std::u16string& text) {
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(OLECHAR));
    out[text.size()] = 0;
    return out;
}

// ---- Pin -----------------------------------------------------------------------------------

Pin::Pin(Filter* filter, std::u16string name, PIN_DIRECTION dir, unsigned kinds)
    : filter_(filter), name_(std::move(name)), dir_(dir), kinds_(kinds) {
    const std::string pad_name = Utf8(name_.c_str());
    pad_ = gst_ghost_pad_new_no_target(pad_name.c_str(),
                                       dir == PINDIR_INPUT ? GST_PAD_SINK : GST_PAD_SRC);
    gst_pad_set_active(pad_, TRUE);
    gst_element_add_pad(filter_->bin(), pad_);
}

Pin::~Pin() = default;

HRESULT Pin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        AddRef();
        *ppv = static_cast<IPin*>(this);
        return S_OK;
    }
    if (riid == IID_IAMStreamControl && valve_) {
        AddRef();
        *ppv = static_cast<IAMStreamControl*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    HRESULT hr = QueryExtra(riid, ppv);
    if (SUCCEEDED(hr))
        AddRef();
    return hr;
}

ULONG Pin::AddRef() {
    return filter_->AddRef();
}
ULONG Pin::Release() {
    return filter_->Release();
}

unsigned Pin::kinds() const {
    if (dir_ == PINDIR_OUTPUT && (kinds_ & kFollows))
        return filter_->OutputKinds(*this);
    return kinds_;
}

void Pin::SetTarget(GstPad* target) {
    gst_ghost_pad_set_target(GST_GHOST_PAD(pad_), target);
}

HRESULT Pin::Connect(IPin* receive, const AM_MEDIA_TYPE*) {
    if (!receive)
        return E_POINTER;
    if (dir_ != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (!filter_->graph())
        return VFW_E_NOT_IN_GRAPH;
    return filter_->graph()->ConnectDirect(this, receive, nullptr);
}

HRESULT Pin::Disconnect() {
    if (!filter_->graph())
        return S_FALSE;
    return filter_->graph()->Disconnect(this);
}

HRESULT Pin::ConnectedTo(IPin** pin) {
    if (!pin)
        return E_POINTER;
    *pin = peer_;
    if (!peer_)
        return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt)
        return E_POINTER;
    std::memset(pmt, 0, sizeof *pmt);
    if (!peer_)
        return VFW_E_NOT_CONNECTED;
    const unsigned k = dir_ == PINDIR_OUTPUT ? kinds() : peer_->kinds();
    pmt->majortype = (k & (kAudio | kCoded)) ? MEDIATYPE_Audio : MEDIATYPE_Video;
    pmt->subtype = (k & kJpeg)    ? MEDIASUBTYPE_MJPG
                   : (k & kAudio) ? MEDIASUBTYPE_PCM
                                  : MEDIASUBTYPE_RGB24;
    return S_OK;
}

HRESULT Pin::QueryPinInfo(PIN_INFO* info) {
    if (!info)
        return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = dir_;
    CopyName(info->achName, name_);
    return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir)
        return E_POINTER;
    *dir = dir_;
    return S_OK;
}

HRESULT Pin::QueryId(LPOLESTR* id) {
    if (!id)
        return E_POINTER;
    *id = TaskString(name_);
    return *id ? S_OK : E_OUTOFMEMORY;
}

void Pin::SetValve(GstElement* valve) {
    valve_ = valve;
    // A closed valve still lets the end of the stream through: a writer whose stream never
    // opened ends its file at once instead of waiting for an end that never comes.
    g_object_set(valve, "drop-mode", 1 /* forward sticky events */, nullptr);
    GstPad* src = gst_element_get_static_pad(valve, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &Pin::OnValveBuffer, this, nullptr);
    gst_object_unref(src);
}

GstClockTime RunningTimeOf(GstPad* pad, GstBuffer* buffer) {
    if (!GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_CLOCK_TIME_NONE;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return GST_CLOCK_TIME_NONE;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime running =
        segment->format == GST_FORMAT_TIME
            ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
            : GST_CLOCK_TIME_NONE;
    gst_event_unref(event);
    return running;
}

GstClockTime ClockRunningTime(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime base = gst_element_get_base_time(element);
    const GstClockTime at = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return at > base ? at - base : 0;
}

namespace {

// The clock's running time, 0 without a clock.
GstClockTime RunningNow(GstElement* element) {
    const GstClockTime now = ClockRunningTime(element);
    return GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
}

} // namespace

GstClockTime RunningTimeOnceRunning(GstElement* element) {
    GST_OBJECT_LOCK(element);
    const bool running = GST_STATE(element) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(element);
    return running ? RunningNow(element) : GST_CLOCK_TIME_NONE;
}

namespace {

// A frame stamped later than now: a live source stamps a frame with the bare clock time when
// it reads the pipeline's base time while that is being set.
bool StampedAhead(GstClockTime running, GstElement* element) {
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return false;
    const GstClockTime now = ClockRunningTime(element);
    // Without a clock there is nothing to tell the time by.
    return GST_CLOCK_TIME_IS_VALID(now) && running > now + GST_SECOND;
}

} // namespace

// Frames still on their way when the valve opened were taken before the start: a recording
// holds only what came after it. Nor does it take a frame stamped later than now: one such
// frame would stretch the file by the machine's uptime.
GstPadProbeReturn Pin::OnValveBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<Pin*>(data);
    const GstClockTime opened = self->opened_at_.load();
    if (opened == 0)
        return GST_PAD_PROBE_OK;
    const GstClockTime running = RunningTimeOf(pad, GST_PAD_PROBE_INFO_BUFFER(info));
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return GST_PAD_PROBE_OK;
    if (running < opened || StampedAhead(running, self->valve_))
        return GST_PAD_PROBE_DROP;
    return GST_PAD_PROBE_OK;
}

// A decoder after the camera takes a stamp that runs ahead as the least stamp of every later
// frame (stamps do not go back), so one such frame would keep all the others out of a
// recording while its sound waits for them. It goes before it reaches one.
void Pin::DropFramesStampedAhead() {
    gst_pad_add_probe(
        pad_, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
            auto* self = static_cast<Pin*>(data);
            const GstClockTime running = RunningTimeOf(pad, GST_PAD_PROBE_INFO_BUFFER(info));
            return StampedAhead(running, self->filter_->bin()) ? GST_PAD_PROBE_DROP
                                                               : GST_PAD_PROBE_OK;
        },
        this, nullptr);
}

HRESULT Pin::StartAt(const REFERENCE_TIME* start, DWORD) {
    if (!valve_)
        return E_NOTIMPL;
    // Only "at once" and "never" are asked for; a time in between starts at once.
    const bool never = start && *start == MAXLONGLONG;
    opened_at_ = never ? 0 : RunningNow(valve_);
    g_object_set(valve_, "drop", never ? TRUE : FALSE, nullptr);
    return S_OK;
}

HRESULT Pin::StopAt(const REFERENCE_TIME* stop, BOOL, DWORD) {
    if (!valve_)
        return E_NOTIMPL;
    const bool never = stop && *stop == MAXLONGLONG;
    g_object_set(valve_, "drop", never ? FALSE : TRUE, nullptr);
    return S_OK;
}

// ---- Filter --------------------------------------------------------------------------------

Filter::Filter(const char* kind) {
    EnsureStarted();
    bin_ = gst_bin_new(nullptr);
    gst_object_ref_sink(bin_);
    (void)kind;
}

Filter::~Filter() {
    pins_.clear();
    gst_element_set_state(bin_, GST_STATE_NULL);
    gst_object_unref(bin_);
}

HRESULT Filter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter) {
        AddRef();
        *ppv = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    HRESULT hr = QueryExtra(riid, ppv);
    if (SUCCEEDED(hr))
        AddRef();
    return hr;
}

ULONG Filter::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG Filter::Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// A filter runs as part of its graph; on its own it has no state to change.
HRESULT Filter::Stop() {
    return graph_ ? S_OK : VFW_E_NOT_IN_GRAPH;
}
HRESULT Filter::Pause() {
    return graph_ ? S_OK : VFW_E_NOT_IN_GRAPH;
}
HRESULT Filter::Run(REFERENCE_TIME) {
    return graph_ ? S_OK : VFW_E_NOT_IN_GRAPH;
}
HRESULT Filter::GetState(DWORD timeout, FILTER_STATE* state) {
    if (!state)
        return E_POINTER;
    if (!graph_) {
        *state = State_Stopped;
        return S_OK;
    }
    OAFilterState s = State_Stopped;
    HRESULT hr = graph_->GetState(static_cast<LONG>(timeout), &s);
    *state = static_cast<FILTER_STATE>(s);
    return hr;
}

HRESULT Filter::EnumPins(IEnumPins** out) {
    if (!out)
        return E_POINTER;
    *out = new PinEnumerator(this, 0);
    return S_OK;
}

HRESULT Filter::FindPin(LPCWSTR id, IPin** out) {
    if (!id || !out)
        return E_POINTER;
    *out = nullptr;
    for (auto& p : pins_)
        if (p->name() == id) {
            *out = p.get();
            p->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT Filter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info)
        return E_POINTER;
    CopyName(info->achName, name_);
    info->pGraph =
        graph_ ? static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(graph_)) : nullptr;
    if (info->pGraph)
        info->pGraph->AddRef();
    return S_OK;
}

HRESULT Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    // Only graphs of this layer hold filters; the filter keeps no reference to its graph.
    graph_ = graph ? static_cast<FilterGraph*>(static_cast<IGraphBuilder*>(graph)) : nullptr;
    name_ = name ? std::u16string(name) : std::u16string();
    return S_OK;
}

Pin* Filter::input() const {
    for (auto& p : pins_)
        if (p->dir() == PINDIR_INPUT)
            return p.get();
    return nullptr;
}

unsigned Filter::OutputKinds(const Pin&) const {
    Pin* in = input();
    if (!in || !in->peer())
        return 0;
    return in->peer()->kinds();
}

Pin* Filter::AddPin(std::unique_ptr<Pin> pin) {
    pins_.push_back(std::move(pin));
    return pins_.back().get();
}

Pin* Filter::AddPin(const char16_t* name, PIN_DIRECTION dir, unsigned kinds) {
    return AddPin(std::make_unique<Pin>(this, name, dir, kinds));
}

GstElement* Filter::Make(const char* factory, const char* name) {
    GstElement* e = gst_element_factory_make(factory, name);
    if (e)
        gst_bin_add(GST_BIN(bin_), e);
    return e;
}

} // namespace media
