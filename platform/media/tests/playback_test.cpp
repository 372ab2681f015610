#include "../../../core/base/tests/temp_dir.h"
#include "media_test_support.h"

#include <platform/media/media.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

constexpr LONGLONG kSecond = 10000000;

// A silent sound file of `seconds`, 8 kHz mono 16-bit.
void WriteWave(const std::string& path, double seconds) {
    const uint32_t rate = 8000, samples = uint32_t(seconds * rate), bytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        out.put(char(v & 0xFF));
        out.put(char(v >> 8));
    };
    out << "RIFF";
    u32(36 + bytes);
    out << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out << "data";
    u32(bytes);
    out << std::string(bytes, '\0');
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        path = scratch.file("playback.wav");
        WriteWave(path, 2.5);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, graph.put_void()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.put_void()));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaSeeking, seeking.put_void()));
    }
    void TearDown() override {
        seeking.reset();
        control.reset();
        graph.reset();
        std::filesystem::remove(path);
        CoUninitialize();
    }
    test_support::TempDir scratch{"media-playback"};
    std::string path;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
};

TEST_F(Playback, AFileIsRenderedWithItsLengthAndPlaysToItsEnd) {
    ASSERT_EQ(S_OK, graph->RenderFile(media::Utf16(path).c_str(), nullptr));
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Stopped, state);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(25 * kSecond / 10, duration);

    // Sought near the end, it runs out and then stands at its stop position.
    LONGLONG near_end = duration - kSecond / 10;
    ASSERT_EQ(S_OK, seeking->SetPositions(&near_end, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning));
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Running, state);
    LONGLONG current = 0, stop = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(S_OK, seeking->GetPositions(&current, &stop));
    } while (current != stop && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(duration, current);

    // Stopped, it is rewound and can be sought and paused.
    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(S_OK, control->GetState(100, &state));
    EXPECT_EQ(State_Stopped, state);
    ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&current));
    EXPECT_LT(current, kSecond / 10);
    LONGLONG one = kSecond;
    EXPECT_EQ(S_OK, seeking->SetPositions(&one, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning));
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(S_OK, control->GetState(1000, &state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&current));
    EXPECT_NEAR(double(kSecond), double(current), double(kSecond) / 10);
}

TEST_F(Playback, VolumeIsInHundredthsOfADecibel) {
    ASSERT_EQ(S_OK, graph->RenderFile(media::Utf16(path).c_str(), nullptr));
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IBasicAudio, audio.put_void()));
    for (LONG level : {0, -4950, -10000}) {
        EXPECT_EQ(S_OK, audio->put_Volume(level));
        LONG read = 1;
        EXPECT_EQ(S_OK, audio->get_Volume(&read));
        EXPECT_EQ(level, read);
    }
    EXPECT_EQ(E_INVALIDARG, audio->put_Volume(1));
    EXPECT_EQ(E_INVALIDARG, audio->put_Volume(-10001));
}

TEST_F(Playback, MissingAndUnplayableFilesAreNotRendered) {
    EXPECT_EQ(VFW_E_NOT_FOUND, graph->RenderFile(u"/nonexistent/note.wma", nullptr));
    const std::string junk = path + ".mp3";
    std::ofstream(junk) << "this is not sound";
    EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->RenderFile(media::Utf16(junk).c_str(), nullptr));
    std::filesystem::remove(junk);
    // The graph stays usable for a good file.
    EXPECT_EQ(S_OK, graph->RenderFile(media::Utf16(path).c_str(), nullptr));
}

} // namespace
