// Recordings from the picture camera and its microphone, read back by ffprobe and ffmpeg. The
// sources are live: each recording takes a moment of real time.
#include "camera/camera_graph_manager.h"

#include <platform/media/media.h>

#include "media_files.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "temp_dir.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Taken before the tests move into their own folders.
const std::string kPage =
    std::filesystem::absolute(std::string(QK_TESTDATA_DIR) + "/pages/models/blox.jpg").string();

std::string Page() {
    return kPage;
}

// Real time for the live sources to fill: a span of a recording, or a moment before or after
// one, is time by the clock and nothing else.
void Wait(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Number(const std::string& text) {
    return text.empty() ? -1 : std::atof(text.c_str());
}

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // Profiles are read from the current folder: none here unless a test puts them.
        ASSERT_NE(nullptr, getcwd(cwd_, sizeof cwd_));
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
    }
    void TearDown() override {
        manager_.reset();
        for (int id : cameras_)
            media::RemovePictureCamera(id);
        EXPECT_EQ(0, chdir(cwd_));
        CoUninitialize();
    }
    void AddCamera(int k = 4) {
        cameras_.push_back(media::AddPictureCamera(Page(), CCameraGraphManager::ProductId(k)));
    }
    CCameraGraphManager& Manager() {
        if (!manager_)
            manager_ = std::make_unique<CCameraGraphManager>();
        return *manager_;
    }
    std::string File(const std::string& name) const { return dir_.path() + "/" + name; }
    // Films of each case, read back for their size and sound.
    void RecordSizes(const std::vector<struct SizeCase>& cases);

    // A film: held back for a moment, then recorded for `seconds`; gives the recorded time.
    double RecordFilm(const std::string& path, int sizeMode, double seconds) {
        EXPECT_EQ(1, Manager().StartVideoRecord(nullptr, path, sizeMode));
        EXPECT_EQ(5, Manager().GetCameraState());
        Wait(0.3);
        const Clock::time_point start = Clock::now();
        Manager().StartCaptureStreams();
        EXPECT_EQ(3, Manager().GetCameraState());
        Wait(seconds);
        const Clock::time_point end = Clock::now();
        EXPECT_EQ(1, Manager().StopVideoRecord());
        EXPECT_EQ(4, Manager().GetCameraState());
        return Seconds(end - start);
    }

    test_support::TempDir dir_;
    char cwd_[4096] = {};
    std::unique_ptr<CCameraGraphManager> manager_;
    std::vector<int> cameras_;
};

TEST_F(RecordingTest, AFilmHoldsWhatCameAfterTheStreamsStartedFromZero) {
    AddCamera();
    const std::string path = File("film.wmv");
    const double recorded = RecordFilm(path, 0, 1.2);
    const std::string probe = test_support::Probe(path);
    EXPECT_EQ("asf", test_support::ProbeValue(probe, "format_name")) << probe;
    EXPECT_NE(std::string::npos, probe.find("codec_name=wmv2")) << probe;
    EXPECT_NE(std::string::npos, probe.find("codec_name=wmav2")) << probe;
    EXPECT_NEAR(0.0, Number(test_support::ProbeValue(probe, "start_time")), 0.1) << probe;
    EXPECT_NEAR(recorded, Number(test_support::ProbeValue(probe, "duration")), 0.5) << probe;

    // A frame of the film is the page (below the source's frame-number mark).
    const std::string frame = File("frame.png");
    test_support::RunOutput("ffmpeg -v quiet -y -i '" + path + "' -frames:v 1 '" + frame +
                            "' 2>&1");
    const cv::Mat got = cv::imread(frame);
    ASSERT_EQ(320, got.cols);
    ASSERT_EQ(240, got.rows);
    cv::Mat expected = cv::imread(Page());
    cv::resize(expected, expected, got.size(), 0, 0, cv::INTER_AREA);
    const cv::Rect body(0, 24, got.cols, got.rows - 24);
    EXPECT_GT(cv::PSNR(got(body), expected(body)), 18.0);
}

struct SizeCase {
    int sizeMode;
    bool profileFiles;
    const char* width;
    const char* height;
    const char* channels; // the profile files record one, the system profiles two
    int captureWidth, captureHeight;
};

TEST_F(RecordingTest, WithoutProfileFilesTheSystemProfilesSetTheSize) {
    AddCamera();
    RecordSizes({
        {0, false, "320", "240", "2", 320, 240},
        {1, false, "640", "480", "2", 640, 480},
        // The writer's own settings: the camera's size and sound, the capture size kept.
        {2, false, "320", "240", "1", 640, 480},
    });
}

TEST_F(RecordingTest, TheProfileFilesOfTheProgramFolderSetTheSize) {
    AddCamera();
    RecordSizes({
        {0, true, "320", "240", "1", 320, 240},
        {1, true, "640", "480", "1", 640, 480},
    });
}

void RecordingTest::RecordSizes(const std::vector<SizeCase>& cases) {
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "sizeMode " << c.sizeMode << " files " << c.profileFiles);
        for (const char* name : {"QVGAProfile", "VGAProfile"}) {
            std::filesystem::remove(File(name));
            if (c.profileFiles)
                std::filesystem::copy_file(std::string(QK_CAMERA_SOURCE_DIR) + "/" + name,
                                           File(name));
        }
        const std::string path = File("size.wmv");
        RecordFilm(path, c.sizeMode, 0.4);
        const std::string probe = test_support::RunOutput(
            "ffprobe -v error -show_entries stream=width,height,channels -of default=nw=1 '" +
            path + "'");
        EXPECT_EQ(c.width, test_support::ProbeValue(probe, "width")) << probe;
        EXPECT_EQ(c.height, test_support::ProbeValue(probe, "height")) << probe;
        EXPECT_EQ(c.channels, test_support::ProbeValue(probe, "channels")) << probe;
        int w = 0, h = 0;
        Manager().GetCaptureSize(&w, &h);
        EXPECT_EQ(c.captureWidth, w);
        EXPECT_EQ(c.captureHeight, h);
    }
}

// Films one after another, sizes alternating, with the program folder's profiles and the
// system's: each holds the whole span from its start to its stop at its profile's frame rate,
// and ends in packets a reader takes without complaint.
TEST_F(RecordingTest, FilmsInARowHoldTheirWholeSpanAtTheirRateAndEndCleanly) {
    AddCamera();
    struct Case {
        int sizeMode;
        bool profileFiles;
        int framesPerSecond;
    } cases[] = {{0, true, 15}, {1, true, 15}, {0, true, 15}, {1, false, 30}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "film " << n << " sizeMode " << c.sizeMode);
        for (const char* name : {"QVGAProfile", "VGAProfile"}) {
            std::filesystem::remove(File(name));
            if (c.profileFiles)
                std::filesystem::copy_file(std::string(QK_CAMERA_SOURCE_DIR) + "/" + name,
                                           File(name));
        }
        const std::string path = File("film" + std::to_string(n++) + ".wmv");
        const double recorded = RecordFilm(path, c.sizeMode, 2.0);
        const std::string probe = test_support::RunOutput(
            "ffprobe -v error -count_frames -select_streams v -show_entries "
            "format=duration:stream=avg_frame_rate,nb_read_frames -of default=nw=1 '" +
            path + "'");
        const double duration = Number(test_support::ProbeValue(probe, "duration"));
        EXPECT_NEAR(recorded, duration, 0.5) << probe;
        EXPECT_EQ(std::to_string(c.framesPerSecond) + "/1",
                  test_support::ProbeValue(probe, "avg_frame_rate"))
            << probe;
        // Every frame of the span is there: none lost, none doubled beyond the rate.
        EXPECT_NEAR(duration * c.framesPerSecond,
                    Number(test_support::ProbeValue(probe, "nb_read_frames")),
                    c.framesPerSecond * 0.3)
            << probe;
        EXPECT_EQ("", test_support::RunOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1"));
    }
}

// Closing the record dialog or changing the size before recording stops a graph whose film
// never started: at once, not after a wait for streams that never came.
TEST_F(RecordingTest, AFilmNeverStartedStopsAtOnce) {
    AddCamera();
    ASSERT_EQ(1, Manager().StartVideoRecord(nullptr, File("never.wmv"), 0));
    Wait(0.5);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(1, Manager().StopVideoRecord());
    EXPECT_LT(Seconds(Clock::now() - start), 2.0);
    EXPECT_EQ(4, Manager().GetCameraState());
}

TEST_F(RecordingTest, AFilmThatCannotStartLeavesNothingRunning) {
    // No camera (and so no microphone).
    EXPECT_EQ(E_FAIL, Manager().BuildVideoRecordGraph(nullptr, File("none.wmv"), 0));
    EXPECT_EQ(0, Manager().StartVideoRecord(nullptr, File("none.wmv"), 0));
    EXPECT_EQ(0, Manager().GetCameraState());
    // A camera without a microphone.
    AddCamera();
    media::ShowPictureMicrophone(false);
    const HRESULT built = Manager().BuildVideoRecordGraph(nullptr, File("none.wmv"), 0);
    const int started = Manager().StartVideoRecord(nullptr, File("none.wmv"), 0);
    const int noted = Manager().StartSoundRecord(File("none.wma"));
    media::ShowPictureMicrophone(true);
    EXPECT_EQ(E_FAIL, built);
    EXPECT_EQ(0, started);
    EXPECT_EQ(0, noted);
    EXPECT_EQ(0, Manager().GetCameraState());
    EXPECT_NE(3, Manager().GetMediaState());
    // A file that cannot be made: the graph does not run and the camera state stays.
    Manager().SetCameraState(1);
    EXPECT_EQ(0, Manager().StartVideoRecord(nullptr, File("no/such/folder/film.wmv"), 0));
    EXPECT_EQ(1, Manager().GetCameraState());
    EXPECT_FALSE(std::filesystem::exists(File("none.wmv")));
}

TEST_F(RecordingTest, AFilmOrANoteThatFailsWhileWritingEndsStoppedAndIsNotReportedGood) {
    AddCamera();
    // The disk is full from the first byte on.
    ASSERT_EQ(1, Manager().StartVideoRecord(nullptr, "/dev/full", 0));
    Manager().StartCaptureStreams();
    Wait(0.3);
    EXPECT_EQ(0, Manager().StopVideoRecord());
    EXPECT_EQ(4, Manager().GetCameraState());

    ASSERT_EQ(1, Manager().StartSoundRecord("/dev/full"));
    Wait(0.3);
    EXPECT_EQ(0, Manager().StopSoundRecord());
    EXPECT_EQ(4, Manager().GetMediaState());
    EXPECT_EQ(4, Manager().GetSoundRecordState());
}

uint32_t U32(const std::vector<char>& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::vector<char>& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

TEST_F(RecordingTest, ANoteLeavesPausesOutResumesIntoItsFileAndPlaysToItsEnd) {
    AddCamera();
    CCameraGraphManager& m = Manager();
    const std::string path = File("note.wma");
    ASSERT_EQ(1, m.StartSoundRecord(path));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(3, m.GetMediaState());
    EXPECT_EQ(3, m.GetSoundRecordState());
    Wait(0.6);
    double recorded = Seconds(Clock::now() - start);
    ASSERT_EQ(1, m.PauseSoundRecord());
    EXPECT_EQ(1, m.GetSoundRecordState());
    Wait(0.6);
    // Started again while paused: the same file goes on, the other name is not made.
    ASSERT_EQ(1, m.StartSoundRecord(File("other.wma")));
    start = Clock::now();
    Wait(0.6);
    recorded += Seconds(Clock::now() - start);
    ASSERT_EQ(1, m.StopSoundRecord());
    EXPECT_EQ(4, m.GetSoundRecordState());
    EXPECT_FALSE(std::filesystem::exists(File("other.wma")));

    const std::string probe = test_support::Probe(path);
    EXPECT_EQ("wav", test_support::ProbeValue(probe, "format_name")) << probe;
    EXPECT_EQ("wmav2", test_support::ProbeValue(probe, "codec_name")) << probe;
    EXPECT_NEAR(recorded, Number(test_support::ProbeValue(probe, "duration")), 0.4) << probe;

    // The RIFF header: the format, the encoder's ten setup bytes, a fact chunk, whole blocks.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 68u);
    EXPECT_EQ("RIFF", std::string(bytes.data(), 4));
    EXPECT_EQ(bytes.size() - 8, U32(bytes, 4));
    EXPECT_EQ("WAVEfmt ", std::string(bytes.data() + 8, 8));
    EXPECT_EQ(28u, U32(bytes, 16));
    EXPECT_EQ(0x0161, U16(bytes, 20));
    const uint16_t blockAlign = U16(bytes, 32);
    EXPECT_EQ(10, U16(bytes, 36));
    EXPECT_EQ("fact", std::string(bytes.data() + 48, 4));
    EXPECT_EQ("data", std::string(bytes.data() + 60, 4));
    const uint32_t dataBytes = U32(bytes, 64);
    EXPECT_EQ(bytes.size() - 68, dataBytes);
    ASSERT_GT(blockAlign, 0);
    EXPECT_EQ(0u, dataBytes % blockAlign);

    // Our own player plays it through.
    ASSERT_EQ(1, m.StartPlay(path));
    int seconds = -1;
    EXPECT_EQ(0, m.GetPlayDuration(&seconds));
    EXPECT_EQ(int(Number(test_support::ProbeValue(probe, "duration"))), seconds);
    EXPECT_TRUE(test_support::wait_until([&] { return m.CheckPlayEnd() != 1; }));
    EXPECT_EQ(4, m.GetMediaState());
}

// The program closing while a note records: the note is ended as a stop would end it.
TEST_F(RecordingTest, ANoteStillRecordingWhenItsManagerGoesIsAWholeFile) {
    AddCamera();
    const std::string path = File("note.wma");
    ASSERT_EQ(1, Manager().StartSoundRecord(path));
    const Clock::time_point start = Clock::now();
    Wait(0.8);
    manager_.reset();
    const double recorded = Seconds(Clock::now() - start);

    const std::string probe = test_support::Probe(path);
    EXPECT_EQ("wmav2", test_support::ProbeValue(probe, "codec_name")) << probe;
    EXPECT_NEAR(recorded, Number(test_support::ProbeValue(probe, "duration")), 0.4) << probe;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 68u);
    EXPECT_EQ(bytes.size() - 8, U32(bytes, 4));
    EXPECT_EQ(bytes.size() - 68, U32(bytes, 64));
}

TEST_F(RecordingTest, WithoutAMicrophoneNoNoteIsRecorded) {
    EXPECT_EQ(E_FAIL, Manager().BuildSoundRecordGraph(File("none.wma")));
    EXPECT_EQ(0, Manager().StartSoundRecord(File("none.wma")));
    EXPECT_NE(3, Manager().GetSoundRecordState());
    EXPECT_NE(3, Manager().GetMediaState());
    // Without a graph pausing and stopping have nothing to do.
    Manager().ReleaseSoundRecordGraph();
    EXPECT_EQ(0, Manager().GetSoundRecordState());
    EXPECT_EQ(1, Manager().PauseSoundRecord());
    EXPECT_EQ(1, Manager().StopSoundRecord());
}

} // namespace
