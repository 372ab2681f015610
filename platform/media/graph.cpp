#include "graph.h"

#include "video_window.h"

#include <platform/media/media.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace media {

namespace {

// Bounds of the waits of a state change and of a writing graph's end. A live graph reaches its
// state with its first frame, which a busy machine can hold back for many seconds: a shorter
// bound turned a slow camera into a missing one. The end is held back as long, and one that did
// not come in time fails the recording.
constexpr GstClockTime kStateTimeout = 30 * GST_SECOND;
constexpr auto kEndTimeout = std::chrono::seconds(30);
// Bound of the wait for what a writing graph's sources took before its stop.
constexpr auto kCatchUpTimeout = std::chrono::seconds(3);

constexpr LONGLONG kUnitsPerNs = 100; // nanoseconds per unit of 100 ns

GstElement* MakeAudioSink() {
    const char* name = std::getenv("QK318_AUDIO_SINK");
    GstElement* sink = gst_element_factory_make(name && *name ? name : "autoaudiosink", nullptr);
    if (!sink)
        sink = gst_element_factory_make("fakesink", nullptr);
    return sink;
}

} // namespace

FilterGraph::FilterGraph() : end_timeout_(kEndTimeout) {
    EnsureStarted();
    pipeline_ = gst_pipeline_new(nullptr);
    gst_object_ref_sink(pipeline_);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    gst_bus_set_sync_handler(bus, &FilterGraph::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
}

FilterGraph::~FilterGraph() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    UnprepareFilters();
    for (Filter* f : filters_) {
        f->JoinFilterGraph(nullptr, nullptr);
        f->Release();
    }
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
}

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    void* out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
        out = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
        out = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaSeeking)
        out = static_cast<IMediaSeeking*>(this);
    else if (riid == IID_IBasicAudio)
        out = static_cast<IBasicAudio*>(this);
    else if (riid == IID_IVideoWindow)
        out = static_cast<IVideoWindow*>(this);
    *ppv = out;
    if (!out)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

GstBusSyncReply FilterGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<FilterGraph*>(data);
    // Runs on whichever thread posted; only records, so that an unplugged device never takes
    // the program down.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::lock_guard hold(self->bus_mutex_);
        if (self->error_.empty())
            self->error_ = error && error->message ? error->message : "error";
        g_clear_error(&error);
        self->bus_changed_.notify_all();
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        std::lock_guard hold(self->bus_mutex_);
        self->eos_ = true;
        self->bus_changed_.notify_all();
    }
    // A dropped message is the handler's to free; kept, it would keep the element that posted
    // it, and with it the whole pipeline, alive for good.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

std::string FilterGraph::LastError() {
    std::lock_guard hold(bus_mutex_);
    return error_;
}

void FilterGraph::SetEndTimeout(std::chrono::milliseconds bound) {
    end_timeout_ = bound;
}

Filter* FilterGraph::Owned(IBaseFilter* filter) const {
    for (Filter* f : filters_)
        if (static_cast<IBaseFilter*>(f) == filter)
            return f;
    return nullptr;
}

Pin* FilterGraph::OwnedPin(IPin* pin) const {
    for (Filter* f : filters_)
        for (auto& p : f->pins())
            if (static_cast<IPin*>(p.get()) == pin)
                return p.get();
    return nullptr;
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter)
        return E_POINTER;
    if (playbin_ || prepared_)
        return VFW_E_NOT_STOPPED;
    // Filters of this layer only: each is a bin the pipeline can hold.
    auto* own = dynamic_cast<Filter*>(filter);
    if (!own)
        return E_INVALIDARG;
    if (Owned(filter))
        return VFW_E_DUPLICATE_NAME;
    if (own->graph())
        return E_INVALIDARG;
    std::u16string unique = name ? name : u"";
    for (int n = 1;; ++n) {
        bool taken = false;
        for (Filter* f : filters_)
            taken = taken || f->name() == unique;
        if (!taken)
            break;
        unique = std::u16string(name ? name : u"") + u" 000" + Utf16(std::to_string(n));
    }
    own->AddRef();
    filters_.push_back(own);
    own->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
    gst_bin_add(GST_BIN(pipeline_), own->bin());
    return unique == (name ? name : u"") ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    Filter* f = Owned(filter);
    if (!f)
        return E_INVALIDARG;
    if (prepared_)
        return VFW_E_NOT_STOPPED;
    for (auto& p : f->pins())
        if (p->peer())
            Disconnect(p.get());
    gst_element_set_state(f->bin(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), f->bin());
    filters_.erase(std::find(filters_.begin(), filters_.end(), f));
    f->JoinFilterGraph(nullptr, nullptr);
    f->Release();
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** out) {
    if (!name || !out)
        return E_POINTER;
    *out = nullptr;
    for (Filter* f : filters_)
        if (f->name() == name) {
            *out = f;
            f->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::Join(Pin* out, Pin* in, bool convert) {
    if (!out || !in)
        return VFW_E_NOT_IN_GRAPH;
    if (out->dir() != PINDIR_OUTPUT || in->dir() != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (out->filter() == in->filter())
        return VFW_E_CANNOT_CONNECT;
    if (prepared_)
        return VFW_E_NOT_STOPPED;
    if (out->peer() || in->peer())
        return VFW_E_ALREADY_CONNECTED;
    const unsigned gives = out->kinds();
    if (gives == 0)
        return VFW_E_NOT_CONNECTED; // a pass-through whose input is still free
    const unsigned takes = in->kinds();
    GstElement* converter = nullptr;
    if (!(gives & takes)) {
        if (!convert)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        if ((gives & kJpeg) && (takes & kRaw))
            converter = gst_element_factory_make("jpegdec", nullptr);
        if (!converter)
            return VFW_E_CANNOT_CONNECT;
    }
    if (converter) {
        gst_bin_add(GST_BIN(pipeline_), converter);
        GstPad* sink = gst_element_get_static_pad(converter, "sink");
        GstPad* src = gst_element_get_static_pad(converter, "src");
        const bool ok = gst_pad_link(out->pad(), sink) == GST_PAD_LINK_OK &&
                        gst_pad_link(src, in->pad()) == GST_PAD_LINK_OK;
        gst_object_unref(sink);
        gst_object_unref(src);
        if (!ok) {
            gst_bin_remove(GST_BIN(pipeline_), converter);
            return VFW_E_CANNOT_CONNECT;
        }
    } else if (gst_pad_link(out->pad(), in->pad()) != GST_PAD_LINK_OK) {
        return VFW_E_CANNOT_CONNECT;
    }
    out->peer_ = in;
    in->peer_ = out;
    out->converter_ = converter;
    out->filter()->PinsChanged();
    in->filter()->PinsChanged();
    return S_OK;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE*) {
    if (!out || !in)
        return E_POINTER;
    return Join(OwnedPin(out), OwnedPin(in), false);
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in)
        return E_POINTER;
    return Join(OwnedPin(out), OwnedPin(in), true);
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
    Pin* p = OwnedPin(pin);
    if (!p)
        return pin ? VFW_E_NOT_IN_GRAPH : E_POINTER;
    if (prepared_)
        return VFW_E_NOT_STOPPED;
    if (!p->peer())
        return S_FALSE;
    Pin* out = p->dir() == PINDIR_OUTPUT ? p : p->peer();
    Pin* in = out->peer();
    if (GstElement* converter = out->converter_) {
        GstPad* sink = gst_element_get_static_pad(converter, "sink");
        GstPad* src = gst_element_get_static_pad(converter, "src");
        gst_pad_unlink(out->pad(), sink);
        gst_pad_unlink(src, in->pad());
        gst_object_unref(sink);
        gst_object_unref(src);
        gst_element_set_state(converter, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_), converter);
        out->converter_ = nullptr;
    } else {
        gst_pad_unlink(out->pad(), in->pad());
    }
    out->peer_ = nullptr;
    in->peer_ = nullptr;
    out->filter()->PinsChanged();
    in->filter()->PinsChanged();
    return S_OK;
}

HRESULT FilterGraph::Render(IPin*) {
    return E_NOTIMPL;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file)
        return E_POINTER;
    if (playbin_ || !filters_.empty())
        return VFW_E_CANNOT_RENDER;
    const std::string path = Utf8(file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return VFW_E_NOT_FOUND;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    g_clear_error(&error);
    if (!uri)
        return E_INVALIDARG;
    playbin_ = gst_element_factory_make("playbin", nullptr);
    if (!playbin_) {
        g_free(uri);
        return E_FAIL;
    }
    g_object_set(playbin_, "uri", uri, "audio-sink", MakeAudioSink(), nullptr);
    g_free(uri);
    // A video file shows in a window of its own where there is a screen; without one only its
    // sound plays.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        g_object_set(playbin_, "video-sink", gst_element_factory_make("fakesink", nullptr),
                     nullptr);
    g_object_set(playbin_, "volume", volume_, nullptr);
    gst_bin_add(GST_BIN(pipeline_), playbin_);
    // Cued, so that its length and position are known before it plays.
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    GstState state;
    if (gst_element_get_state(pipeline_, &state, nullptr, kStateTimeout) !=
            GST_STATE_CHANGE_SUCCESS ||
        state != GST_STATE_PAUSED) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_), playbin_);
        playbin_ = nullptr;
        return VFW_E_CANNOT_RENDER;
    }
    played_stopped_ = true;
    return S_OK;
}

HRESULT FilterGraph::RenderFile(BSTR file) {
    return RenderFile(file, nullptr);
}

HRESULT FilterGraph::PrepareFilters() {
    if (prepared_)
        return S_OK;
    for (size_t i = 0; i < filters_.size(); ++i) {
        HRESULT hr = filters_[i]->Prepare();
        if (FAILED(hr)) {
            // The failing filter too: it may have built part of what it needs.
            for (size_t j = 0; j <= i; ++j)
                filters_[j]->Unprepare();
            return hr;
        }
    }
    // A free output would stop the stream that feeds it: its frames go nowhere instead.
    for (Filter* f : filters_)
        for (auto& p : f->pins())
            if (p->dir() == PINDIR_OUTPUT && !p->peer()) {
                GstElement* sink = gst_element_factory_make("fakesink", nullptr);
                g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
                gst_bin_add(GST_BIN(pipeline_), sink);
                GstPad* pad = gst_element_get_static_pad(sink, "sink");
                gst_pad_link(p->pad(), pad);
                gst_object_unref(pad);
                p->terminator_ = sink;
            }
    {
        std::lock_guard hold(bus_mutex_);
        error_.clear();
        eos_ = false;
    }
    prepared_ = true;
    return S_OK;
}

void FilterGraph::UnprepareFilters() {
    if (!prepared_)
        return;
    for (Filter* f : filters_)
        for (auto& p : f->pins())
            if (GstElement* sink = p->terminator_) {
                gst_element_set_state(sink, GST_STATE_NULL);
                GstPad* pad = gst_element_get_static_pad(sink, "sink");
                gst_pad_unlink(p->pad(), pad);
                gst_object_unref(pad);
                gst_bin_remove(GST_BIN(pipeline_), sink);
                p->terminator_ = nullptr;
            }
    for (Filter* f : filters_)
        f->Unprepare();
    prepared_ = false;
}

// A graph whose change of state failed goes back to stopped, its filters let go.
HRESULT FilterGraph::Unwind() {
    gst_element_set_state(pipeline_, GST_STATE_READY);
    UnprepareFilters();
    return E_FAIL;
}

HRESULT FilterGraph::ChangeState(GstState target) {
    if (playbin_) {
        played_stopped_ = false;
        if (gst_element_set_state(pipeline_, target) == GST_STATE_CHANGE_FAILURE)
            return E_FAIL;
    } else {
        if (HRESULT hr = PrepareFilters(); FAILED(hr))
            return hr;
        if (gst_element_set_state(pipeline_, target) == GST_STATE_CHANGE_FAILURE)
            return Unwind();
    }
    switch (gst_element_get_state(pipeline_, nullptr, nullptr, kStateTimeout)) {
    case GST_STATE_CHANGE_FAILURE:
        // A change that failed on its way (a source that could not start its stream) leaves
        // the graph stopped, as one that failed at once does.
        return playbin_ ? E_FAIL : Unwind();
    case GST_STATE_CHANGE_ASYNC:
        return VFW_E_TIMEOUT;
    default:
        return S_OK;
    }
}

HRESULT FilterGraph::Run() {
    if (filters_.empty() && !playbin_)
        return S_OK;
    GstState current = GST_STATE_NULL;
    gst_element_get_state(pipeline_, &current, nullptr, 0);
    bool writes = false;
    for (Filter* f : filters_)
        writes = writes || f->Writes();
    // A graph that only shows its live sources keeps its running time on the clock through a
    // pause: a camera stamps its frames by its own clock, which did not stop, and a running time
    // held back by the pause would leave every later frame stamped ahead of it, so late that it
    // never shows. A graph that writes leaves the pause out of its file instead.
    const bool resume = !playbin_ && !writes && ran_ && current == GST_STATE_PAUSED;
    if (resume)
        gst_element_set_start_time(pipeline_, GST_CLOCK_TIME_NONE);
    const HRESULT hr = ChangeState(GST_STATE_PLAYING);
    if (resume)
        gst_element_set_start_time(pipeline_, 0); // the pipeline keeps the times again
    ran_ = ran_ || SUCCEEDED(hr);
    return hr;
}

HRESULT FilterGraph::Pause() {
    if (filters_.empty() && !playbin_)
        return S_OK;
    return ChangeState(GST_STATE_PAUSED);
}

HRESULT FilterGraph::Stop() {
    if (playbin_) {
        // Stopped playback stays cued at its start, as a stopped graph can still be sought.
        gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        gst_element_get_state(pipeline_, nullptr, nullptr, kStateTimeout);
        gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
        gst_element_get_state(pipeline_, nullptr, nullptr, kStateTimeout);
        played_stopped_ = true;
        {
            std::lock_guard hold(bus_mutex_);
            eos_ = false;
        }
        return S_OK;
    }
    if (!prepared_)
        return S_OK;
    bool writes = false;
    for (Filter* f : filters_)
        writes = writes || f->Writes();
    GstState current = GST_STATE_NULL;
    gst_element_get_state(pipeline_, &current, nullptr, 0);
    std::thread ender;
    bool awaited_end = false;
    if (writes && current == GST_STATE_PLAYING) {
        // What was taken up to the stop is still on its way to the writers: they wait for it.
        const GstClockTime now = ClockRunningTime(pipeline_);
        const auto end = std::chrono::steady_clock::now() + kCatchUpTimeout;
        auto caught_up = [&] {
            for (Filter* f : filters_)
                if (f->Writes() && !f->CaughtUp(now))
                    return false;
            return true;
        };
        while (GST_CLOCK_TIME_IS_VALID(now) && !caught_up() &&
               std::chrono::steady_clock::now() < end && LastError().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (writes && current >= GST_STATE_PAUSED) {
        // A file is whole only once its writer saw the end of every stream.
        if (current == GST_STATE_PAUSED)
            gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        // A source hands on the end only between its frames: one held up downstream (a muxer
        // waiting for another stream) would hold this call. It is sent aside, so that the
        // stop below, which frees the held source, comes after the wait in any case.
        gst_object_ref(pipeline_);
        ender = std::thread([pipeline = pipeline_] {
            gst_element_send_event(pipeline, gst_event_new_eos());
            gst_object_unref(pipeline);
        });
        awaited_end = true;
        std::unique_lock hold(bus_mutex_);
        bus_changed_.wait_for(hold, end_timeout_, [this] { return eos_ || !error_.empty(); });
    }
    const bool failed =
        gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE;
    gst_element_get_state(pipeline_, nullptr, nullptr, kStateTimeout);
    if (ender.joinable())
        ender.join();
    UnprepareFilters();
    ran_ = false;
    if (awaited_end) {
        // A writer finishes its file (a muxer's index, a header's sizes) on the end of its
        // streams: stopped before that came, the file is cut short, however well it was written.
        std::lock_guard hold(bus_mutex_);
        if (!eos_ && error_.empty())
            error_ = "the end of the streams did not reach the writers in time: the file is "
                     "not finished";
    }
    // A file whose writing went wrong (a full disk, a device gone) is not a good file.
    const bool broken = writes && !LastError().empty();
    return failed || broken ? E_FAIL : S_OK;
}

HRESULT FilterGraph::GetState(LONG timeout, OAFilterState* state) {
    if (!state)
        return E_POINTER;
    *state = State_Stopped;
    if (playbin_ && played_stopped_)
        return S_OK;
    // A graph whose filters were let go is stopped. Its pipeline may still hold an error a
    // source reported on its way out (a camera found unplugged as the graph stopped), which
    // would otherwise stand as a failed change of state until the next one.
    if (!playbin_ && !prepared_)
        return S_OK;
    // A writing graph that failed has stopped writing, whatever its elements still say.
    if (!LastError().empty())
        for (Filter* f : filters_)
            if (f->Writes())
                return S_OK;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn r = gst_element_get_state(
        pipeline_, &current, &pending, GstClockTime(std::max<LONG>(timeout, 0)) * GST_MSECOND);
    *state = current == GST_STATE_PLAYING  ? State_Running
             : current == GST_STATE_PAUSED ? State_Paused
                                           : State_Stopped;
    switch (r) {
    case GST_STATE_CHANGE_FAILURE:
        return E_FAIL;
    case GST_STATE_CHANGE_ASYNC:
        return VFW_E_TIMEOUT;
    case GST_STATE_CHANGE_NO_PREROLL:
        return *state == State_Paused ? VFW_S_CANT_CUE : S_OK;
    default:
        return S_OK;
    }
}

HRESULT FilterGraph::StopWhenReady() {
    return Stop();
}

// ---- Seeking: units of 100 ns ---------------------------------------------------------------

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
    if (!duration)
        return E_POINTER;
    gint64 ns = 0;
    if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &ns) || ns < 0)
        return E_FAIL;
    *duration = ns / kUnitsPerNs;
    return S_OK;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    if (!stop)
        return E_POINTER;
    return GetDuration(stop);
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (!current)
        return E_POINTER;
    {
        std::lock_guard hold(bus_mutex_);
        // At the end the position is the end, whatever the last reported sample said.
        if (eos_)
            return GetDuration(current);
    }
    gint64 ns = 0;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) || ns < 0)
        return E_FAIL;
    *current = ns / kUnitsPerNs;
    return S_OK;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current)
        if (HRESULT hr = GetCurrentPosition(current); FAILED(hr))
            return hr;
    if (stop)
        return GetStopPosition(stop);
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG*, DWORD) {
    if ((current_flags & 3) == AM_SEEKING_NoPositioning)
        return S_OK;
    if (!current)
        return E_POINTER;
    LONGLONG target = *current;
    if ((current_flags & 3) == AM_SEEKING_RelativePositioning) {
        LONGLONG now = 0;
        if (HRESULT hr = GetCurrentPosition(&now); FAILED(hr))
            return hr;
        target += now;
    }
    target = std::max<LONGLONG>(target, 0);
    if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 target * kUnitsPerNs))
        return E_FAIL;
    std::lock_guard hold(bus_mutex_);
    eos_ = false;
    return S_OK;
}

// ---- Sound level ----------------------------------------------------------------------------

HRESULT FilterGraph::put_Volume(LONG level) {
    if (level > 0 || level < -10000)
        return E_INVALIDARG;
    volume_db_ = level;
    volume_ = level <= -10000 ? 0.0 : std::pow(10.0, level / 2000.0);
    if (playbin_)
        g_object_set(playbin_, "volume", volume_, nullptr);
    return S_OK;
}

HRESULT FilterGraph::get_Volume(LONG* level) {
    if (!level)
        return E_POINTER;
    *level = volume_db_;
    return S_OK;
}

HRESULT FilterGraph::put_Balance(LONG) {
    return E_NOTIMPL;
}

HRESULT FilterGraph::get_Balance(LONG* balance) {
    if (!balance)
        return E_POINTER;
    *balance = 0;
    return S_OK;
}

// ---- Video window: the graph's renderer's ----------------------------------------------------

VideoWindow* FilterGraph::Window() const {
    for (Filter* f : filters_)
        if (auto* r = dynamic_cast<RendererBase*>(f))
            return &r->window();
    return nullptr;
}

#define QK_WINDOW_CALL(call)                                                                       \
    VideoWindow* w = Window();                                                                     \
    if (!w)                                                                                        \
        return E_NOINTERFACE;                                                                      \
    return w->call

HRESULT FilterGraph::put_Owner(OAHWND owner) {
    QK_WINDOW_CALL(SetOwner(reinterpret_cast<HWND>(owner)));
}
HRESULT FilterGraph::get_Owner(OAHWND* owner) {
    if (!owner)
        return E_POINTER;
    QK_WINDOW_CALL(GetOwner(owner));
}
HRESULT FilterGraph::put_WindowStyle(LONG style) {
    QK_WINDOW_CALL(SetStyle(style));
}
HRESULT FilterGraph::get_WindowStyle(LONG* style) {
    if (!style)
        return E_POINTER;
    QK_WINDOW_CALL(GetStyle(style));
}
HRESULT FilterGraph::put_MessageDrain(OAHWND drain) {
    QK_WINDOW_CALL(SetDrain(drain));
}
HRESULT FilterGraph::get_MessageDrain(OAHWND* drain) {
    if (!drain)
        return E_POINTER;
    QK_WINDOW_CALL(GetDrain(drain));
}
HRESULT FilterGraph::put_Visible(LONG visible) {
    QK_WINDOW_CALL(SetVisible(visible != OAFALSE));
}
HRESULT FilterGraph::get_Visible(LONG* visible) {
    if (!visible)
        return E_POINTER;
    QK_WINDOW_CALL(GetVisible(visible));
}
HRESULT FilterGraph::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
    QK_WINDOW_CALL(SetPosition(left, top, width, height));
}
HRESULT FilterGraph::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
    if (!left || !top || !width || !height)
        return E_POINTER;
    QK_WINDOW_CALL(GetPosition(left, top, width, height));
}

#undef QK_WINDOW_CALL

} // namespace media
