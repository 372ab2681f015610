#include "../../../core/base/tests/temp_dir.h"
#include "media_test_support.h"

#include <platform/media/media.h>

#include "graph.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using media_test::PinOf;

const std::string kPage = std::string(QK_TESTDATA_DIR) + "/pages/models/blox.jpg";

// What ffprobe reads of a file: "<duration seconds> <stream kinds...>".
std::string Probe(const std::string& path) {
    const std::string command = "ffprobe -v error -show_entries format=duration:stream=codec_name"
                                " -of csv=p=0 '" +
                                path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer;
    while (pipe && fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    return out;
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        camera_id = media::AddPictureCamera(kPage, media::kCameraProductIds[3]);
        path = scratch.file("recording.wmv");
    }
    void TearDown() override {
        media::RemovePictureCamera(camera_id);
        std::filesystem::remove(path);
        CoUninitialize();
    }
    int camera_id = 0;
    test_support::TempDir scratch{"media-recording"};
    std::string path;
};

// The recording graph of the movie dialog: camera → decoder → Smart Tee; its capture pin and the
// microphone → ASF writer; its preview pin → renderer. Capture streams start held back.
TEST_F(Recording, AWritingGraphStoppedGivesAWholeFileWithVideoAndSound) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.put_void()));
    ComPtr<IBaseFilter> camera = media_test::Bind(CLSID_VideoInputDeviceCategory, "pid_3318");
    ComPtr<IBaseFilter> audio = media_test::Bind(CLSID_AudioInputDeviceCategory, "QK318");
    ComPtr<IBaseFilter> writer = media_test::SystemFilter(CLSID_WMAsfWriter);
    ComPtr<IBaseFilter> decoder = media_test::SystemFilter(CLSID_MjpegDec);
    ComPtr<IBaseFilter> tee = media_test::SystemFilter(CLSID_SmartTee);
    ComPtr<IBaseFilter> renderer = media_test::SystemFilter(CLSID_VideoRenderer);
    ASSERT_TRUE(camera && audio && writer && decoder && tee && renderer);
    ASSERT_EQ(S_OK, media_test::ChooseFormat(camera.get(), MEDIASUBTYPE_MJPG, 320, 240));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, sink.put_void()));
    ASSERT_EQ(S_OK, sink->SetFileName(media::Utf16(path).c_str(), nullptr));
    ComPtr<IConfigAsfWriter> config;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IConfigAsfWriter, config.put_void()));

    for (auto [filter, name] : {std::pair{camera.get(), u"Camera"},
                                {audio.get(), u"Audio Filter"},
                                {writer.get(), u"WMV Writer"},
                                {decoder.get(), u"Decompressor"},
                                {renderer.get(), u"Renderer"},
                                {tee.get(), u"SmartTee"}})
        ASSERT_EQ(S_OK, graph->AddFilter(filter, name));
    ASSERT_EQ(S_OK, graph->Connect(PinOf(camera.get(), PINDIR_OUTPUT).get(),
                                   PinOf(decoder.get(), PINDIR_INPUT).get()));
    ASSERT_EQ(S_OK, graph->Connect(PinOf(decoder.get(), PINDIR_OUTPUT).get(),
                                   PinOf(tee.get(), PINDIR_INPUT).get()));
    // The writer's first input takes sound: the video goes to the next one.
    ComPtr<IPin> capture = PinOf(tee.get(), PINDIR_OUTPUT, 1);
    EXPECT_EQ(VFW_E_CANNOT_CONNECT,
              graph->Connect(capture.get(), PinOf(writer.get(), PINDIR_INPUT, 1).get()));
    ASSERT_EQ(S_OK, graph->Connect(capture.get(), PinOf(writer.get(), PINDIR_INPUT, 2).get()));
    ASSERT_EQ(S_OK, graph->Connect(PinOf(tee.get(), PINDIR_OUTPUT, 2).get(),
                                   PinOf(renderer.get(), PINDIR_INPUT).get()));
    ComPtr<IPin> sound = PinOf(audio.get(), PINDIR_OUTPUT);
    ASSERT_EQ(S_OK, graph->Connect(sound.get(), PinOf(writer.get(), PINDIR_INPUT, 1).get()));

    ComPtr<IAMStreamControl> video_gate, sound_gate;
    ASSERT_EQ(S_OK, capture->QueryInterface(IID_IAMStreamControl, video_gate.put_void()));
    ASSERT_EQ(S_OK, sound->QueryInterface(IID_IAMStreamControl, sound_gate.put_void()));
    const REFERENCE_TIME never = MAXLONGLONG;
    EXPECT_EQ(S_OK, video_gate->StartAt(&never, 0));
    EXPECT_EQ(S_OK, sound_gate->StartAt(&never, 0));

    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
    ASSERT_EQ(S_OK, control->Run());
    // Live sources: the file needs a little real time to hold something. What was held back
    // before the streams started is not in the file, which starts at zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, video_gate->StartAt(nullptr, 0));
    EXPECT_EQ(S_OK, sound_gate->StartAt(nullptr, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // A busy machine may sleep longer than asked, and the writers take what comes until they
    // have caught up with the stop: the file is at most as long as the streams ran until then.
    ASSERT_EQ(S_OK, control->Stop());
    const double ran =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::string probe = Probe(path);
    EXPECT_NE(std::string::npos, probe.find("wmv2")) << probe;
    EXPECT_NE(std::string::npos, probe.find("wmav2")) << probe;
    double seconds = -1;
    const size_t last = probe.find_last_of('\n', probe.size() - 2);
    std::sscanf(probe.c_str() + (last == std::string::npos ? 0 : last + 1), "%lf", &seconds);
    // Stamped on running time: not hours on.
    EXPECT_GT(seconds, 0.3) << probe;
    EXPECT_LT(seconds, ran + 0.3) << probe;
}

TEST_F(Recording, AWriterWithoutAFileNameDoesNotRun) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.put_void()));
    ComPtr<IBaseFilter> audio = media_test::Bind(CLSID_AudioInputDeviceCategory, "QK318");
    ComPtr<IBaseFilter> writer = media_test::SystemFilter(CLSID_WMAsfWriter);
    ASSERT_EQ(S_OK, graph->AddFilter(audio.get(), u"Audio"));
    ASSERT_EQ(S_OK, graph->AddFilter(writer.get(), u"Writer"));
    ASSERT_EQ(S_OK, graph->Connect(PinOf(audio.get(), PINDIR_OUTPUT).get(),
                                   PinOf(writer.get(), PINDIR_INPUT).get()));
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
    EXPECT_EQ(E_FAIL, control->Run());
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Stopped, state);
}

// The sound note graph: microphone → WMA encoder → WAV Dest → file writer.
TEST_F(Recording, ASoundGraphWritesTheEncodedSound) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.put_void()));
    ComPtr<IBaseFilter> audio = media_test::Bind(CLSID_AudioInputDeviceCategory, "QK318");
    ComPtr<IBaseFilter> encoder = media_test::Bind(CLSID_AudioCompressorCategory, "");
    ComPtr<IBaseFilter> wav = media_test::SystemFilter(CLSID_WavDest);
    ComPtr<IBaseFilter> file = media_test::SystemFilter(CLSID_FileWriter);
    ASSERT_TRUE(audio && encoder && wav && file);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, file->QueryInterface(IID_IFileSinkFilter, sink.put_void()));
    ASSERT_EQ(S_OK, sink->SetFileName(media::Utf16(path).c_str(), nullptr));
    LPOLESTR name = nullptr;
    ASSERT_EQ(S_OK, sink->GetCurFile(&name, nullptr));
    EXPECT_EQ(path, media::Utf8(name));
    CoTaskMemFree(name);
    ASSERT_EQ(S_OK, graph->AddFilter(audio.get(), u"AudioInput"));
    ASSERT_EQ(S_OK, graph->AddFilter(encoder.get(), u"WMA Encoder"));
    ASSERT_EQ(S_OK, graph->AddFilter(wav.get(), u"WAV Dest"));
    ASSERT_EQ(S_OK, graph->AddFilter(file.get(), media::Utf16(path).c_str()));
    ASSERT_EQ(S_OK, graph->Connect(PinOf(audio.get(), PINDIR_OUTPUT).get(),
                                   PinOf(encoder.get(), PINDIR_INPUT).get()));
    ASSERT_EQ(S_OK, graph->Connect(PinOf(encoder.get(), PINDIR_OUTPUT).get(),
                                   PinOf(wav.get(), PINDIR_INPUT).get()));
    ASSERT_EQ(S_OK, graph->Connect(PinOf(wav.get(), PINDIR_OUTPUT).get(),
                                   PinOf(file.get(), PINDIR_INPUT).get()));
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, control->Run());
    // The graph's position is the end of the last sound the file writer took (0 before the
    // first), on the running time of the sound source, which may start late: 300 ms after the
    // first sound are there, however slowly the machine runs.
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaSeeking, seeking.put_void()));
    constexpr LONGLONG kWritten = 3000000; // 300 ms
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    LONGLONG first = -1, position = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        if (seeking->GetCurrentPosition(&position) == S_OK && position > 0) {
            if (first < 0)
                first = position;
            if (position - first >= kWritten)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(first, 0) << "no sound reached the file writer";
    ASSERT_GE(position - first, kWritten) << "the file writer took no 300 ms of sound";
    ASSERT_EQ(S_OK, control->Stop());

    // Whole: the header's sizes, written at the stop, count every byte after it.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    EXPECT_EQ(bytes.size() - 8, word(4));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, "WAVE", 4));
    const std::string text(bytes.begin(), bytes.begin() + 100);
    const size_t data = text.find("data");
    ASSERT_NE(std::string::npos, data);
    EXPECT_EQ(bytes.size() - data - 8, word(data + 4));
    EXPECT_GT(word(data + 4), 1000u) << "sound";
}

// A writer whose frames go nowhere, which can keep the end of its stream from its sink as a
// muxer held up past its graph's stop does.
class EndKeepingWriter : public media::Filter {
public:
    explicit EndKeepingWriter(bool keeps_end) : Filter("end keeping writer") {
        GstElement* sink = Make("fakesink");
        g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &EndKeepingWriter::OnFrame, this,
                          nullptr);
        if (keeps_end)
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &EndKeepingWriter::OnEvent,
                              nullptr, nullptr);
        AddPin(u"in", PINDIR_INPUT, media::kJpeg | media::kRaw)->SetTarget(pad);
        gst_object_unref(pad);
    }
    bool Writes() const override { return true; }

    std::atomic<int> frames{0};

private:
    static GstPadProbeReturn OnFrame(GstPad*, GstPadProbeInfo*, gpointer self) {
        ++static_cast<EndKeepingWriter*>(self)->frames;
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn OnEvent(GstPad*, GstPadProbeInfo* info, gpointer) {
        return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP
                                                                               : GST_PAD_PROBE_OK;
    }
};

// A writer finishes its file on the end of its stream: a stop that did not see the end reach it
// in time leaves an unfinished file, and is a failed stop that says why.
TEST_F(Recording, AWritingGraphStoppedBeforeItsEndReachedTheWriterFails) {
    struct Case {
        bool keeps_end;
        HRESULT stopped;
    };
    for (const Case c : {Case{false, S_OK}, Case{true, E_FAIL}}) {
        SCOPED_TRACE(c.keeps_end ? "the end is kept from the writer" : "the end reaches it");
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));
        ComPtr<IBaseFilter> camera = media_test::Bind(CLSID_VideoInputDeviceCategory, "pid_3318");
        ASSERT_TRUE(camera);
        ASSERT_EQ(S_OK, media_test::ChooseFormat(camera.get(), MEDIASUBTYPE_MJPG, 320, 240));
        auto* writing = new EndKeepingWriter(c.keeps_end);
        ComPtr<IBaseFilter> writer(writing);
        ASSERT_EQ(S_OK, graph->AddFilter(camera.get(), u"Camera"));
        ASSERT_EQ(S_OK, graph->AddFilter(writer.get(), u"Writer"));
        ASSERT_EQ(S_OK, graph->Connect(PinOf(camera.get(), PINDIR_OUTPUT).get(),
                                       PinOf(writer.get(), PINDIR_INPUT).get()));
        media::FilterGraph* graph_of = writing->graph();
        ASSERT_NE(nullptr, graph_of);
        // An end that is kept away never comes: the full wait for it would be time for nothing.
        // One that comes keeps the program's own bound, which a busy machine needs.
        if (c.keeps_end)
            graph_of->SetEndTimeout(std::chrono::seconds(1));

        ComPtr<IMediaControl> control;
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
        ASSERT_EQ(S_OK, control->Run());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (writing->frames == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(writing->frames, 0) << "no frame reached the writer";

        EXPECT_EQ(c.stopped, control->Stop());
        const std::string error = graph_of->LastError();
        if (c.keeps_end)
            EXPECT_NE(std::string::npos, error.find("not finished")) << error;
        else
            EXPECT_EQ("", error);
        OAFilterState state = -1;
        EXPECT_EQ(S_OK, control->GetState(100, &state));
        EXPECT_EQ(State_Stopped, state);
    }
}

} // namespace
