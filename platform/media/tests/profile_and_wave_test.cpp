// The recording profiles' texts and fixed sets, and the sound-note file's RIFF header.
#include "wav_dest.h"
#include "wm_profile.h"

#include <platform/media/media.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const std::u16string kGood = u"\xFEFF<profile version=\"1\" name=\"QVGAProfile\">\r\n"
                             u"  <video width=\"320\" height=\"240\" framerate=\"15\" "
                             u"bitrate=\"256000\" />\r\n"
                             u"  <audio samplerate=\"44100\" channels=\"1\" bitrate=\"48000\"/>\r\n"
                             u"</profile>\r\n";

// {F3D45FBB-8782-44DF-97C6-8678E2F9B13D}
constexpr GUID kQvga = {
    0xF3D45FBB, 0x8782, 0x44DF, {0x97, 0xC6, 0x86, 0x78, 0xE2, 0xF9, 0xB1, 0x3D}};
// {7A747920-2449-4D76-99CB-FDB0C90484D4}
constexpr GUID kVga = {
    0x7A747920, 0x2449, 0x4D76, {0x99, 0xCB, 0xFD, 0xB0, 0xC9, 0x04, 0x84, 0xD4}};

std::u16string Replace(std::u16string text, const std::u16string& from, const std::u16string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(std::u16string::npos, at);
    return text.replace(at, from.size(), to);
}

TEST(ProfileText, TheSettingsAreReadAndAnythingIncompleteIsRefused) {
    const std::optional<media::ProfileSettings> s = media::ParseProfileText(kGood.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(320, s->width);
    EXPECT_EQ(240, s->height);
    EXPECT_EQ(15, s->frames_per_second);
    EXPECT_EQ(256000, s->video_bitrate);
    EXPECT_EQ(44100, s->sample_rate);
    EXPECT_EQ(1, s->channels);
    EXPECT_EQ(48000, s->audio_bitrate);

    const std::pair<std::u16string, std::u16string> broken[] = {
        {u"<profile", u"<profiles"},              // not a profile text
        {u"width=\"320\"", u""},                  // a value missing
        {u"height=\"240\"", u"height=\"24x\""},   // not a number
        {u"width=\"320\"", u"width=\"321\""},     // an odd size
        {u"channels=\"1\"", u"channels=\"3\""},   // out of range
        {u"bitrate=\"48000\"", u"bitrate=\"1\""}, // below what the encoder takes
        {u"<audio", u"<sound"},                   // no sound settings
        {u"framerate=\"15\"", u"framerate=\"15"}, // an unended value
    };
    for (const auto& [from, to] : broken)
        EXPECT_FALSE(media::ParseProfileText(Replace(kGood, from, to).c_str()))
            << media::Utf8(to.c_str());
    EXPECT_FALSE(media::ParseProfileText(nullptr));
    EXPECT_FALSE(media::ParseProfileText(u""));
}

TEST(ProfileText, TheTwoSystemProfilesAreFixedSizes) {
    ASSERT_TRUE(media::SystemProfile(kQvga));
    EXPECT_EQ(320, media::SystemProfile(kQvga)->width);
    EXPECT_EQ(240, media::SystemProfile(kQvga)->height);
    ASSERT_TRUE(media::SystemProfile(kVga));
    EXPECT_EQ(640, media::SystemProfile(kVga)->width);
    EXPECT_EQ(480, media::SystemProfile(kVga)->height);
    EXPECT_FALSE(media::SystemProfile(GUID_NULL));
}

TEST(ProfileText, TheWriterTakesAProfileByTextOrBySystemIdentifier) {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        ComPtr<IWMProfileManager> manager;
        ASSERT_EQ(S_OK, WMCreateProfileManager(manager.put()));
        ComPtr<IWMProfile> profile;
        EXPECT_EQ(E_INVALIDARG, manager->LoadProfileByData(u"<profile/>", profile.put()));
        EXPECT_FALSE(profile);
        EXPECT_EQ(E_POINTER, manager->LoadProfileByData(nullptr, profile.put()));
        ASSERT_EQ(S_OK, manager->LoadProfileByData(kGood.c_str(), profile.put()));
        ASSERT_TRUE(profile);

        ComPtr<IConfigAsfWriter> writer;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IConfigAsfWriter, writer.put_void()));
        EXPECT_EQ(E_POINTER, writer->ConfigureFilterUsingProfile(nullptr));
        EXPECT_EQ(S_OK, writer->ConfigureFilterUsingProfile(profile.get()));
        EXPECT_EQ(E_INVALIDARG, writer->ConfigureFilterUsingProfileGuid(GUID_NULL));
        EXPECT_EQ(S_OK, writer->ConfigureFilterUsingProfileGuid(kVga));
        GUID current{};
        EXPECT_EQ(S_OK, writer->GetCurrentProfileGuid(&current));
        EXPECT_TRUE(current == kVga);
    }
    CoUninitialize();
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

TEST(WaveHeader, HoldsTheFormatItsExtraBytesTheSampleCountAndTheSizes) {
    media::WaveFormat f;
    f.channels = 1;
    f.sample_rate = 44100;
    f.bytes_per_second = 16000;
    f.block_align = 2972;
    f.extra = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> h = media::WaveHeader(f, 88200, 5944);
    ASSERT_EQ(68u, h.size());
    EXPECT_EQ("RIFF", std::string(h.begin(), h.begin() + 4));
    EXPECT_EQ(60u + 5944u, U32(h, 4));
    EXPECT_EQ("WAVEfmt ", std::string(h.begin() + 8, h.begin() + 16));
    EXPECT_EQ(28u, U32(h, 16));
    EXPECT_EQ(0x0161, U16(h, 20));
    EXPECT_EQ(1, U16(h, 22));
    EXPECT_EQ(44100u, U32(h, 24));
    EXPECT_EQ(16000u, U32(h, 28));
    EXPECT_EQ(2972, U16(h, 32));
    EXPECT_EQ(16, U16(h, 34));
    EXPECT_EQ(10, U16(h, 36));
    EXPECT_EQ(1, h[42]);
    EXPECT_EQ("fact", std::string(h.begin() + 48, h.begin() + 52));
    EXPECT_EQ(4u, U32(h, 52));
    EXPECT_EQ(88200u, U32(h, 56));
    EXPECT_EQ("data", std::string(h.begin() + 60, h.begin() + 64));
    EXPECT_EQ(5944u, U32(h, 64));

    // A chunk of odd size is padded to an even one, and the RIFF size counts the pad.
    f.extra.resize(3);
    const std::vector<uint8_t> odd = media::WaveHeader(f, 0, 0);
    EXPECT_EQ(62u, odd.size());
    EXPECT_EQ(21u, U32(odd, 16));
    EXPECT_EQ("fact", std::string(odd.begin() + 42, odd.begin() + 46));
    EXPECT_EQ(odd.size() - 8, U32(odd, 4));
}

} // namespace
