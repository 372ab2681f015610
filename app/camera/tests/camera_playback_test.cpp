// Playback of sound files through the graph manager, heard by nobody (the sound sink is a fake).
#include "camera/camera_graph_manager.h"

#include <platform/media/media.h>

#include "media_files.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "temp_dir.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr LONGLONG kSecond = 10000000;

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        manager_ = std::make_unique<CCameraGraphManager>();
    }
    void TearDown() override {
        manager_.reset();
        CoUninitialize();
    }
    std::string Sound(const std::string& name, double seconds) {
        const std::string path = dir_.path() + "/" + name;
        EXPECT_TRUE(test_support::MakeSoundFile(path, seconds));
        return path;
    }
    // Where the file stands once a seek under way has settled (the player reports no state while
    // it changes).
    LONGLONG Position() {
        EXPECT_TRUE(test_support::wait_until([&] { return manager_->GetPlayState() != 0; }, 60));
        ComPtr<IMediaSeeking> seeking;
        LONGLONG at = -1;
        if (manager_->GetPlayGraph() &&
            manager_->GetPlayGraph()->QueryInterface(IID_IMediaSeeking, seeking.put_void()) == S_OK)
            seeking->GetCurrentPosition(&at);
        return at;
    }

    test_support::TempDir dir_;
    std::unique_ptr<CCameraGraphManager> manager_;
};

TEST_F(PlaybackTest, WithoutAGraphNothingHappens) {
    CCameraGraphManager& m = *manager_;
    int seconds = 7;
    EXPECT_EQ(1, m.GetPlayDuration(&seconds));
    EXPECT_EQ(0, seconds);
    EXPECT_EQ(0, m.GetPlayState());
    EXPECT_EQ(1, m.PausePlay());
    EXPECT_EQ(1, m.ResumePlay());
    EXPECT_EQ(0, m.CheckPlayEnd());
    m.SeekPlay(TRUE, 5);
    m.SetPlayVolume(50);
    EXPECT_EQ(1, m.StopPlay(TRUE));
    EXPECT_EQ(0, m.GetMediaState());
    // A file that is not there does not play.
    EXPECT_EQ(0, m.StartPlay(dir_.path() + "/none.wav"));
    EXPECT_EQ(E_FAIL, m.BuildPlayGraph(dir_.path() + "/none.wav"));
}

TEST_F(PlaybackTest, LevelsAreHundredthsOfADecibelWithZeroSilent) {
    CCameraGraphManager& m = *manager_;
    ASSERT_EQ(1, m.StartPlayAtVolume(Sound("a.wav", 1), 0));
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(S_OK, m.GetPlayGraph()->QueryInterface(IID_IBasicAudio, audio.put_void()));
    LONG level = 1;
    ASSERT_EQ(S_OK, audio->get_Volume(&level));
    EXPECT_EQ(-10000, level);
    for (auto [given, expected] :
         {std::pair{1, -4950}, std::pair{50, -2500}, std::pair{100, 0}, std::pair{0, -10000}}) {
        m.SetPlayVolume(given);
        ASSERT_EQ(S_OK, audio->get_Volume(&level));
        EXPECT_EQ(expected, level) << given;
    }
}

TEST_F(PlaybackTest, SeeksStayBetweenTheStartAndTheStopPosition) {
    CCameraGraphManager& m = *manager_;
    ASSERT_EQ(1, m.StartPlay(Sound("ten.wav", 10)));
    EXPECT_EQ(1, m.PausePlay());
    EXPECT_EQ(1, m.GetMediaState());
    // The unheard sound plays as fast as it can: the pause may find it anywhere, even at the end.
    m.SeekPlayTo(0);
    EXPECT_NEAR(0, Position(), kSecond / 10);
    m.SeekPlay(FALSE, 3);
    EXPECT_NEAR(3 * kSecond, Position(), kSecond / 10);
    m.SeekPlay(TRUE, 5);
    EXPECT_NEAR(0, Position(), kSecond / 10);
    m.SeekPlay(FALSE, 100);
    EXPECT_NEAR(10 * kSecond, Position(), kSecond / 10);
}

TEST_F(PlaybackTest, DurationIsInWholeSeconds) {
    CCameraGraphManager& m = *manager_;
    ASSERT_EQ(S_OK, m.BuildPlayGraph(Sound("long.wav", 90.9)));
    int seconds = 0;
    EXPECT_EQ(0, m.GetPlayDuration(&seconds));
    EXPECT_EQ(90, seconds);
}

TEST_F(PlaybackTest, TheEndIsNoticedRewoundAndTheGraphKept) {
    CCameraGraphManager& m = *manager_;
    ASSERT_EQ(1, m.StartPlay(Sound("short.wav", 0.3)));
    EXPECT_EQ(2, m.GetMediaState());
    // The fake sink plays as fast as it can: the end comes at once.
    EXPECT_TRUE(test_support::wait_until([&] { return m.CheckPlayEnd() != 1; }));
    EXPECT_EQ(4, m.GetMediaState());
    EXPECT_EQ(4, m.GetPlayState());
    EXPECT_NE(nullptr, m.GetPlayGraph());
    EXPECT_NEAR(0, Position(), kSecond / 10);
    EXPECT_EQ(0, m.CheckPlayEnd());
    // It plays again from the start.
    ASSERT_EQ(1, m.StartPlay(dir_.path() + "/short.wav"));
    EXPECT_EQ(2, m.GetMediaState());
}

TEST_F(PlaybackTest, StartingWhilePausedResumesThePausedFile) {
    CCameraGraphManager& m = *manager_;
    ASSERT_EQ(1, m.StartPlay(Sound("five.wav", 5)));
    EXPECT_EQ(1, m.PausePlay());
    EXPECT_EQ(1, m.GetPlayState());
    EXPECT_EQ(1, m.StartPlay(Sound("two.wav", 2)));
    int seconds = 0;
    EXPECT_EQ(0, m.GetPlayDuration(&seconds));
    EXPECT_EQ(5, seconds);
    EXPECT_EQ(2, m.GetMediaState());
    // Stopped and released, the next start takes the file it is given.
    EXPECT_EQ(1, m.StopPlay(TRUE));
    EXPECT_EQ(nullptr, m.GetPlayGraph());
    ASSERT_EQ(1, m.StartPlay(dir_.path() + "/two.wav"));
    EXPECT_EQ(0, m.GetPlayDuration(&seconds));
    EXPECT_EQ(2, seconds);
}

} // namespace
