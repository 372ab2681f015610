// The header goes in front of the first block as the sound starts, with sizes of zero; once the
// graph has stopped and the file writer closed the file, the sizes are written over it and
// whatever follows the last whole block is cut off.
#include "wav_dest.h"

#include <platform/media/media.h>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace media {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Byte by byte: a range insert from a literal trips the optimiser's overflow warning.
void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

class WavDest : public Filter {
public:
    WavDest() : Filter("wav dest") {
        GstElement* pass = Make("identity");
        in_ = AddPin(u"In", PINDIR_INPUT, kAudio | kCoded);
        out_ = AddPin(u"Out", PINDIR_OUTPUT, kBytes);
        GstPad* sink = gst_element_get_static_pad(pass, "sink");
        in_->SetTarget(sink);
        gst_object_unref(sink);
        GstPad* src = gst_element_get_static_pad(pass, "src");
        out_->SetTarget(src);
        gst_pad_add_probe(
            src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            &WavDest::OnData, this, nullptr);
        gst_object_unref(src);
    }

    HRESULT Prepare() override {
        std::lock_guard hold(mutex_);
        format_ = WaveFormat{};
        known_ = false;
        header_size_ = 0;
        data_bytes_ = 0;
        duration_ = 0;
        return S_OK;
    }

    void Unprepare() override {
        std::lock_guard hold(mutex_);
        if (header_size_ == 0)
            return;
        const std::string path = OutputPath();
        header_size_ = 0;
        if (path.empty())
            return;
        // Only whole blocks are sound; a cut-off last one would be read as noise.
        const uint64_t whole =
            format_.block_align ? data_bytes_ - data_bytes_ % format_.block_align : data_bytes_;
        const uint32_t samples = uint32_t(duration_ * format_.sample_rate / GST_SECOND);
        const std::vector<uint8_t> header = WaveHeader(format_, samples, uint32_t(whole));
        FILE* file = std::fopen(path.c_str(), "r+b");
        if (!file)
            return;
        bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
        ok = std::fflush(file) == 0 && ok;
        if (ok)
            ok = ftruncate(fileno(file), off_t(header.size() + whole)) == 0;
        std::fclose(file);
    }

private:
    // The file writer after this filter names the file.
    std::string OutputPath() const {
        Pin* peer = out_->peer();
        if (!peer)
            return {};
        ComPtr<IFileSinkFilter> sink;
        if (FAILED(peer->filter()->QueryInterface(IID_IFileSinkFilter, sink.put_void())))
            return {};
        LPOLESTR name = nullptr;
        if (FAILED(sink->GetCurFile(&name, nullptr)) || !name)
            return {};
        std::string path = Utf8(name);
        CoTaskMemFree(name);
        return path;
    }

    void TakeCaps(GstCaps* caps) {
        const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        if (!s)
            return;
        int channels = 0, rate = 0, block = 0, bitrate = 0;
        gst_structure_get_int(s, "channels", &channels);
        gst_structure_get_int(s, "rate", &rate);
        gst_structure_get_int(s, "block_align", &block);
        gst_structure_get_int(s, "bitrate", &bitrate);
        format_.channels = uint16_t(channels);
        format_.sample_rate = uint32_t(rate);
        format_.block_align = uint16_t(block);
        format_.bytes_per_second = uint32_t(bitrate / 8);
        format_.extra.clear();
        if (const GValue* v = gst_structure_get_value(s, "codec_data");
            v && GST_VALUE_HOLDS_BUFFER(v)) {
            GstBuffer* data = gst_value_get_buffer(v);
            GstMapInfo map;
            if (gst_buffer_map(data, &map, GST_MAP_READ)) {
                format_.extra.assign(map.data, map.data + map.size);
                gst_buffer_unmap(data, &map);
            }
        }
        known_ = true;
    }

    static GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<WavDest*>(data);
        std::lock_guard hold(self->mutex_);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                self->TakeCaps(caps);
            }
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        self->data_bytes_ += gst_buffer_get_size(buffer);
        if (GST_BUFFER_DURATION_IS_VALID(buffer))
            self->duration_ += GST_BUFFER_DURATION(buffer);
        if (self->header_size_ == 0 && self->known_) {
            // The file's first bytes: a header of empty sizes, filled in at the end.
            const std::vector<uint8_t> header = WaveHeader(self->format_, 0, 0);
            GstBuffer* head = gst_buffer_new_memdup(header.data(), header.size());
            GST_PAD_PROBE_INFO_DATA(info) = gst_buffer_append(head, buffer);
            self->header_size_ = header.size();
        }
        return GST_PAD_PROBE_OK;
    }

    Pin* in_;
    Pin* out_;
    std::mutex mutex_;
    WaveFormat format_;
    bool known_ = false;
    size_t header_size_ = 0;
    uint64_t data_bytes_ = 0;
    GstClockTime duration_ = 0;
};

} // namespace

std::vector<uint8_t> WaveHeader(const WaveFormat& f, uint32_t samples, uint32_t data_bytes) {
    const uint32_t fmt_size = 18 + uint32_t(f.extra.size());
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 4 + (8 + fmt_size + (fmt_size & 1)) + (8 + 4) + 8 + data_bytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, fmt_size);
    Put16(out, f.format_tag);
    Put16(out, f.channels);
    Put32(out, f.sample_rate);
    Put32(out, f.bytes_per_second);
    Put16(out, f.block_align);
    Put16(out, f.bits_per_sample);
    Put16(out, uint32_t(f.extra.size()));
    out.insert(out.end(), f.extra.begin(), f.extra.end());
    if (fmt_size & 1)
        out.push_back(0);
    PutTag(out, "fact");
    Put32(out, 4);
    Put32(out, samples);
    PutTag(out, "data");
    Put32(out, data_bytes);
    return out;
}

IBaseFilter* CreateWavDest() {
    return new WavDest;
}

} // namespace media
