#include <camera_pages/rgf_settings.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = "/tmp/rgf_test_XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
        return path + "/" + name;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

std::string sample_bytes() {
    std::string bytes(RgfSettingsRecord::kSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 37 + 11) & 0xFF);
    return bytes;
}

} // namespace

TEST(RgfSettingsTest, LoadThenSaveIsByteIdentical) {
    Folder folder;
    const std::string original = sample_bytes();
    RgfSettingsRecord record;
    ASSERT_EQ(LoadRgfSettings(folder.write("CustomCol.rgf", original), record), RgfResult::Ok);
    // Words are little-endian: bytes 0..3 are 11, 48, 85, 122.
    EXPECT_EQ(record.words[RgfSettingsRecord::Brightness], 11 | 48 << 8 | 85 << 16 | 122 << 24);
    ASSERT_EQ(SaveRgfSettings(folder.path + "/copy.rgf", record), RgfResult::Ok);
    EXPECT_EQ(folder.read("copy.rgf"), original);

    // Saving over an existing file replaces it whole.
    record.words[RgfSettingsRecord::Gamma] = -2;
    ASSERT_EQ(SaveRgfSettings(folder.path + "/copy.rgf", record), RgfResult::Ok);
    const std::string changed = folder.read("copy.rgf");
    ASSERT_EQ(changed.size(), RgfSettingsRecord::kSize);
    EXPECT_EQ(changed.substr(20, 4), std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(changed.substr(24), original.substr(24));
}

TEST(RgfSettingsTest, RefusedFilesLeaveTheRecordAlone) {
    Folder folder;
    const std::string bytes = sample_bytes();
    struct Case {
        std::string path;
        RgfResult expected;
        const char* message;
    } cases[] = {
        {folder.write("short.rgf", bytes.substr(0, 123)), RgfResult::BadSize,
         "GetFileSize failed!"},
        {folder.write("long.rgf", bytes + "x"), RgfResult::BadSize, "GetFileSize failed!"},
        {folder.write("empty.rgf", ""), RgfResult::BadSize, "GetFileSize failed!"},
        {folder.path, RgfResult::BadSize, "GetFileSize failed!"}, // a folder
        {folder.path + "/missing.rgf", RgfResult::OpenFailed, "File open failed."},
    };
    for (const Case& c : cases) {
        RgfSettingsRecord record;
        record.words[0] = 77;
        EXPECT_EQ(LoadRgfSettings(c.path, record), c.expected) << c.path;
        EXPECT_STREQ(RgfMessage(c.expected), c.message);
        EXPECT_EQ(record.words[0], 77);
    }
    EXPECT_EQ(SaveRgfSettings(folder.path + "/no/such/folder/x.rgf", RgfSettingsRecord{}),
              RgfResult::OpenFailed);
    EXPECT_STREQ(RgfMessage(RgfResult::NothingRead), "Zero bytes read.");
}

TEST(RgfSettingsTest, AWriteThatFailsLeavesTheOldFileWhole) {
    Folder folder;
    const std::string old = folder.write("kept.rgf", sample_bytes());
    // The process may write no more than 64 bytes into any file: the 124 cannot be written.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RgfResult result = SaveRgfSettings(old, RgfSettingsRecord{});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, RgfResult::OpenFailed);
    EXPECT_EQ(folder.read("kept.rgf"), sample_bytes());
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path))
        ++files;
    EXPECT_EQ(files, 1u) << "no half-written file is left beside it";
}
