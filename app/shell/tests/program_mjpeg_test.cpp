// The Motion-JPEG camera as a teacher meets it: the simulated chip made the program's product-id-6
// camera sends 4:2:2 Motion-JPEG, and its live picture, a still capture and a recording each come
// through the program's own decoder (the media library's log names the decoder that finished each
// frame; the system's JPEG decoder never sees one).
#include "program_fixture.h"

#include <map>

namespace {

using namespace program_test;

class ProgramMjpegTest : public ProgramTest {
protected:
    // Whether the screen shows the quadrants blue, green / red, white with these centres.
    // Frames each video decoder finished so far, by the decoder's element name.
    std::map<std::string, int> DecodedFrames() const {
        const std::string finished = "gst_video_decoder_finish_frame:<";
        std::map<std::string, int> frames;
        std::istringstream in(ReadFile(media_log_));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(finished);
            const size_t end = at == std::string::npos ? at : line.find('>', at);
            if (end != std::string::npos)
                ++frames[line.substr(at + finished.size(), end - at - finished.size())];
        }
        return frames;
    }
    // Frames the program's own decoders finished, leaving out the first one's (the main preview).
    int RecordingDecoderFrames() const {
        int n = 0;
        for (const auto& [name, frames] : DecodedFrames())
            if (name.rfind("qkframedec", 0) == 0 && name != "qkframedec0")
                n += frames;
        return n;
    }
    pid_t StartMotionJpegCamera(const test_support::XvfbDisplay& display) {
        media_log_ = dir_.path() + "/media.log";
        return Start(display, true, {},
                     {{"QK318_SIMULATED_CAMERA_PRODUCT", "6"},
                      // The recording's save box opens in the user's Videos folder, else home.
                      {"HOME", dir_.path()},
                      {"GST_DEBUG", "videodecoder:6"},
                      {"GST_DEBUG_FILE", media_log_},
                      {"GST_DEBUG_NO_COLOR", "1"}});
    }

    std::string media_log_;
};

TEST_F(ProgramMjpegTest, LivePictureStillAndRecordingComeThroughTheProgramsOwnDecoder) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const pid_t pid = StartMotionJpegCamera(display);
    ASSERT_FALSE(MainWindow(display).empty());

    // The camera's largest Motion-JPEG picture, 640 x 480, centred in the camera window of the
    // main window at (128, 128).
    const cv::Point live[4] = {{480, 407}, {800, 407}, {480, 647}, {800, 647}};
    ASSERT_TRUE(WaitFor([&] { return ShowsAt(Screen(display), live, kQuadrants); }))
        << "no live picture";
    std::map<std::string, int> decoded = DecodedFrames();
    EXPECT_LT(0, decoded["qkframedec0"]) << "the live picture passed the decoder";
    // Later frames keep coming through it.
    const int shown = decoded["qkframedec0"];
    EXPECT_TRUE(WaitFor([&] { return DecodedFrames()["qkframedec0"] >= shown + 10; }));

    // Camera > Still Capture: the picture editor opens on the still.
    ASSERT_TRUE(Choose(display, {222, 140}, {285, 190}, [&] {
        return WindowShown(display, "Edit Picture");
    })) << "no editor";
    const cv::Point still[4] = {{397, 392}, {717, 392}, {397, 632}, {717, 632}};
    EXPECT_TRUE(WaitFor([&] { return ShowsAt(Screen(display), still, kQuadrants); }))
        << "the still";
    Xdo(display, "mousemove 1045 802 click 1"); // Cancel
    ASSERT_TRUE(WaitFor([&] { return !WindowShown(display, "Edit Picture"); }));

    // Camera > Video Recording...: its record button turns red once the graph is built.
    ASSERT_TRUE(Choose(display, {222, 140}, {305, 215}, [&] {
        return WindowShown(display, "Record Video");
    })) << "no dialog";
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat screen = Screen(display);
        if (screen.empty())
            return false;
        const cv::Vec3b p = screen.at<cv::Vec3b>(cv::Point(570, 749));
        return p[2] > 150 && p[1] < 120 && p[0] < 120;
    })) << "the record button stays grey";
    const int before = RecordingDecoderFrames();
    // The film's length is judged against the time between the two clicks alone: on a busy
    // machine moving the pointer takes its time too.
    Xdo(display, "mousemove 584 749");
    const ClickTime record = TimedClick([&] { Xdo(display, "click 1"); });
    // A few seconds of frames (the chip sends some 25 a second).
    EXPECT_TRUE(WaitFor([&] { return RecordingDecoderFrames() >= before + 60; }))
        << "the recording's frames did not pass the decoder";
    Xdo(display, "mousemove 654 749");
    const ClickTime stop = TimedClick([&] { Xdo(display, "click 1"); });

    // The file box covers the screen above the main window: the recording's name, then Save.
    ASSERT_TRUE(WaitFor([&] {
        const cv::Mat screen = Screen(display);
        if (screen.empty())
            return false;
        const cv::Vec3b p = screen.at<cv::Vec3b>(cv::Point(148, 118));
        return p[0] + p[1] + p[2] > 300;
    })) << "no file box";
    // The box opens in the home folder, here the test's own: a short name (a long one meets the
    // box's own completion half-way), then Save until the file is there.
    Xdo(display, "type --delay 50 lesson.wmv");
    std::string film;
    EXPECT_TRUE(WaitFor([&] {
        Xdo(display, "mousemove 1138 899 click 1"); // Save
        return WaitFor(
            [&] {
                for (const auto& entry : fs::directory_iterator(dir_.path()))
                    if (entry.path().extension() == ".wmv")
                        film = entry.path().string();
                return !film.empty();
            },
            3);
    })) << "no recording";
    // Message 3003, the video saved, once the file is in place.
    EXPECT_TRUE(WaitFor([&] { return CountMessages("3003") > 0; })) << "no word of the saved video";
    Xdo(display, "key Return");

    const FilmProbe probe = ProbeFilm(film);
    EXPECT_EQ("640", probe.width) << probe.said;
    EXPECT_EQ("480", probe.height) << probe.said;
    ExpectFilmBetween(probe, record, stop, 0.6);
    EXPECT_EQ("", probe.errors);

    // No frame of this camera went to the system's JPEG decoder.
    for (const auto& [name, frames] : DecodedFrames())
        EXPECT_EQ(0u, name.rfind("qkframedec", 0)) << name << " decoded " << frames << " frames";
    EXPECT_EQ(0, waitpid(pid, nullptr, WNOHANG));
}

} // namespace
