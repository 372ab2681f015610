// Bringing a picture file into a project: a readable picture is copied as it is, one too large
// to hold is written reduced in its own proportions, and a file that is not a whole picture, or
// too large even reduced, leaves nothing behind.
#include "project/path_helpers.h"
#include "project/picture_file.h"

#include "file_bytes.h"
#include "temp_dir.h"

#include <crvresource/image.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <wx/imagbmp.h>
#include <wx/image.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A JPEG of the size, a left-to-right ramp, as its bytes.
std::string jpeg(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    for (int x = 0; x < width; ++x)
        picture.col(x).setTo(cv::Scalar(x * 255 / width, 128, 255 - x * 255 / width));
    std::vector<uchar> bytes;
    cv::imencode(".jpg", picture, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The same bytes with the size in the frame header replaced: the file claims a picture its data
// do not hold.
std::string with_claimed_size(std::string bytes, int width, int height) {
    for (size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (uchar(bytes[i]) == 0xFF &&
            (uchar(bytes[i + 1]) == 0xC0 || uchar(bytes[i + 1]) == 0xC2)) {
            bytes[i + 5] = char(height >> 8), bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8), bytes[i + 8] = char(width & 0xFF);
            return bytes;
        }
    }
    return {};
}

TEST(CopyPictureFile, OnlyWholePicturesThatCanBeHeldComeIn) {
    test_support::TempDir dir("qk318-pictures");
    const std::string small = jpeg(64, 48);
    const struct {
        const char* what;
        std::string bytes; // none: no source file
        PictureCopy result;
    } cases[] = {
        {"a picture", small, PictureCopy::Copied},
        {"a text named .jpg", "These are the notes of the lesson.\n", PictureCopy::NotAPicture},
        {"an empty file", "", PictureCopy::NotAPicture},
        {"the start of a picture", small.substr(0, small.size() / 2), PictureCopy::NotAPicture},
        {"a large header over the data of a small picture", with_claimed_size(small, 16000, 12000),
         PictureCopy::NotAPicture},
        {"too large even at an eighth", with_claimed_size(small, 65000, 65000),
         PictureCopy::TooLarge},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = dir.file("in" + std::to_string(n) + ".jpg");
        const std::string target = dir.file("Image/out" + std::to_string(n++) + ".jpg");
        fs::create_directories(fs::path(target).parent_path());
        write_bytes(source, c.bytes);
        EXPECT_EQ(c.result, CopyPictureFile(FromNativePath(source), FromNativePath(target)));
        if (c.result == PictureCopy::Copied)
            EXPECT_EQ(c.bytes, read_bytes(target));
        else
            EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(PictureCopy::NotCopied, CopyPictureFile(FromNativePath(dir.file("gone.jpg")),
                                                      FromNativePath(dir.file("Image/g.jpg"))));
    EXPECT_FALSE(fs::exists(dir.file("Image/g.jpg")));
}

// A picture longer than the program holds comes in at the decoder's largest step that fits,
// here six eighths, in its own proportions. (Make mode's test adds an 8000 x 6000 photograph.)
TEST(CopyPictureFile, APictureTooLargeToHoldComesInReducedInItsProportions) {
    test_support::TempDir dir("qk318-pictures");
    const std::string source = dir.file("strip.jpg"), target = dir.file("page.jpg");
    write_bytes(source, jpeg(40000, 16));
    RgbPicture picture;
    ASSERT_FALSE(ReadPictureFile(source, picture));
    ASSERT_EQ(PictureCopy::Reduced,
              CopyPictureFile(FromNativePath(source), FromNativePath(target)));
    ASSERT_TRUE(ReadPictureFile(target, picture));
    EXPECT_EQ(30000, picture.width);
    EXPECT_EQ(12, picture.height);
    // The ramp runs the same way: the left end red, the right end blue.
    const uint8_t* left = &picture.rgb[size_t(picture.height / 2) * size_t(picture.width) * 3];
    const uint8_t* right = left + size_t(picture.width - 1) * 3;
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 55);
    EXPECT_LT(right[0], 55);
    EXPECT_GT(right[2], 200);
}

// A grey photograph of 8000 x 6000 reads whole in one byte a pixel but not in the three the
// program holds it in: it comes in reduced, as a colour one does, and not as it is.
TEST(CopyPictureFile, AGreyPictureTooLargeInColourComesInReduced) {
    test_support::TempDir dir("qk318-pictures");
    const std::string source = dir.file("grey.jpg"), target = dir.file("page.jpg");
    {
        std::vector<uchar> bytes;
        cv::imencode(".jpg", cv::Mat(6000, 8000, CV_8UC1, cv::Scalar(90)), bytes);
        write_bytes(source, std::string(bytes.begin(), bytes.end()));
    }
    ASSERT_EQ(PictureCopy::Reduced,
              CopyPictureFile(FromNativePath(source), FromNativePath(target)));
    // Seven eighths: 7000 x 5250, read back here at an eighth of that.
    const cv::Mat seen = cv::imread(target, cv::IMREAD_REDUCED_GRAYSCALE_8);
    EXPECT_EQ(cv::Size(875, 657), seen.size());
    EXPECT_NEAR(90, cv::mean(seen)[0], 3);
}

} // namespace

// The picture helpers take a path in stored form as well as in native form.
TEST(PictureFiles, StoredAndNativePathsReachTheSameFile) {
    test_support::TempDir dir("qk318-picture-paths");
    const bool addBmp = wxImage::FindHandler(wxBITMAP_TYPE_BMP) == nullptr;
    if (addBmp)
        wxImage::AddHandler(new wxBMPHandler);
    std::vector<uint8_t> rgb(16 * 8 * 3, 200);
    const Vudaviz::Image picture(16, 8, Vudaviz::FORMAT_RGB24, rgb.data());
    for (const std::string& path :
         {dir.file("native.bmp"), FromNativePath(dir.file("stored.bmp"))}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(0u, WriteImageFile(path, picture, 0.9));
        Vudaviz::Image read;
        ASSERT_EQ(0u, ReadImageFile(path, read));
        EXPECT_EQ(16u, read.get_width());
        EXPECT_EQ(8u, read.get_height());
        wxImage shown;
        EXPECT_TRUE(LoadPictureImage(path, shown));
        EXPECT_EQ(wxSize(16, 8), shown.GetSize());
    }
    EXPECT_TRUE(fs::exists(dir.file("stored.bmp")));
    wxImage none;
    EXPECT_FALSE(LoadPictureImage(FromNativePath(dir.file("gone.bmp")), none));
    if (addBmp)
        wxImage::CleanUpHandlers();
}
