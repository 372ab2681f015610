// Picture files through the image library.

#include <project/path_helpers.h>
#include <project/picture_file.h>

#include <project/file_ops.h>
#include <project/path_helpers.h>

#include <crvresource/image.h>
#include <crvresource/image_io.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <jpeglib.h>
#include <wx/filefn.h>
#include <wx/image.h>

bool ReadPictureFile(const std::string& path, RgbPicture& picture) {
    Vudaviz::Image* image = nullptr;
    if (Vudaviz::ImageIO::read(ToNativePath(path).c_str(), nullptr, Vudaviz::FORMAT_RGB24,
                               &image) != 0 ||
        image == nullptr)
        return false;
    RgbPicture read;
    read.width = int(image->get_width());
    read.height = int(image->get_height());
    const size_t size = size_t(read.width) * size_t(read.height) * 3;
    if (image->get_data_size() >= size && size > 0) {
        read.rgb.assign(image->get_raw_data(), image->get_raw_data() + size);
        picture = std::move(read);
    }
    image->remove_ref();
    return !picture.IsEmpty() && picture.rgb.size() == size;
}

std::string WriteFailureText(int error) {
    if (error == 0)
        return "The file could not be written.";
    return std::generic_category().message(error);
}

bool WritePictureFile(const std::string& path, const RgbPicture& picture, std::string* why) {
    if (picture.IsEmpty() ||
        picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3) {
        if (why != nullptr)
            *why = "The picture is empty.";
        return false;
    }
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "jpeg")
        extension = "jpg";
    Vudaviz::IImageWriterProvider* provider =
        Vudaviz::ImageIO::get_writer_provider_by_extension(extension.c_str());
    if (provider == nullptr) {
        if (why != nullptr)
            *why = "Pictures are not written as ." + extension + " files.";
        return false;
    }
    const Vudaviz::Image image(unsigned(picture.width), unsigned(picture.height),
                               Vudaviz::FORMAT_RGB24, picture.rgb.data());
    errno = 0;
    if (Vudaviz::ImageIO::write(image, provider->get_format_name(), nullptr,
                                ToNativePath(path).c_str()) == 0)
        return true;
    // errno still holds the system's error of the failed open, write or close.
    if (why != nullptr)
        *why = WriteFailureText(errno);
    return false;
}

unsigned long ReadImageFile(const std::string& path, Vudaviz::Image& image) {
    return image.read_file(ToNativePath(path).c_str());
}

unsigned long WriteImageFile(const std::string& path, const Vudaviz::Image& image, double quality,
                             std::string* why) {
    errno = 0;
    const unsigned long result = image.write_file(ToNativePath(path).c_str(), quality);
    if (result != 0 && why != nullptr)
        *why = WriteFailureText(errno);
    return result;
}

bool LoadPictureImage(const std::string& path, wxImage& image) {
    const wxString native = wxString::FromUTF8(ToNativePath(path));
    return wxFileExists(native) && image.LoadFile(native);
}

namespace {

bool fits(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= uint64_t(kMaxPictureSide) &&
           height <= uint64_t(kMaxPictureSide) && width * height * 3 <= kMaxPictureBytes;
}

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Reads a JPEG at the decoder's largest reduced size (7/8 down to 1/8) that fits. False when
// the file is not a JPEG, does not decode whole, or does not fit even at 1/8; `tooLarge` then
// tells the last.
bool read_reduced_jpeg(const std::string& nativePath, RgbPicture& picture, bool& tooLarge) {
    tooLarge = false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(nativePath.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    };
    // A warning (damaged or cut-short data) fails the read as an error does: a page is taken
    // only when all of it is there.
    errors.manager.emit_message = [](j_common_ptr common, int level) {
        if (level < 0)
            std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    };
    errors.manager.output_message = [](j_common_ptr) {};
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        picture = RgbPicture();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    // A picture of a size that fits and still did not read is damaged, not too large.
    if (fits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    info.scale_denom = 8;
    bool found = false;
    for (unsigned eighths = 7; eighths >= 1 && !found; --eighths) {
        info.scale_num = eighths;
        jpeg_calc_output_dimensions(&info);
        found = fits(info.output_width, info.output_height);
    }
    if (!found) {
        tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const size_t row = size_t(info.output_width) * 3;
    picture.width = int(info.output_width);
    picture.height = int(info.output_height);
    picture.rgb.assign(row * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW at = picture.rgb.data() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &at, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

PictureCopy CopyPictureFile(const std::string& source, const std::string& target,
                            std::string* why) {
    const std::string native = ToNativePath(source);
    // A file that cannot be opened at all is one that could not be copied.
    if (std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(native.c_str(), "rb"), &std::fclose);
        !file)
        return PictureCopy::NotCopied;
    RgbPicture picture;
    // A grey picture reads whole within the image library's bounds for its one byte a pixel,
    // yet is held, trained and shown with three: it is copied only when it fits with three.
    if (ReadPictureFile(native, picture) &&
        fits(uint64_t(picture.width), uint64_t(picture.height))) {
        std::error_code error;
        if (FileOps::Copy(source, target, &error))
            return PictureCopy::Copied;
        if (why != nullptr)
            *why = WriteFailureText(error.value());
        return PictureCopy::NotWritten;
    }
    picture = RgbPicture();
    bool tooLarge = false;
    if (!read_reduced_jpeg(native, picture, tooLarge))
        return tooLarge ? PictureCopy::TooLarge : PictureCopy::NotAPicture;
    // A picture that read at full size fits by its header: only one too large to hold gets here.
    return WritePictureFile(target, picture, why) ? PictureCopy::Reduced : PictureCopy::NotWritten;
}

void RefusedPictures::Add(PictureCopy result, const std::string& name, const std::string& why) {
    if (result == PictureCopy::NotCopied)
        notCopied.push_back(name);
    else if (result == PictureCopy::NotWritten)
        notWritten.push_back(name + ": " + why);
    else if (result == PictureCopy::NotAPicture)
        notPictures.push_back(name);
    else if (result == PictureCopy::TooLarge)
        tooLarge.push_back(name);
}

void RefusedPictures::Report() const {
    const std::pair<const char*, const std::vector<std::string>*> reasons[] = {
        {"These files are not pictures that can be read, and were not added.\n\n", &notPictures},
        {"These pictures are too large to be used, and were not added.\n\n", &tooLarge},
        {"These pictures could not be copied into the project.\n\n", &notCopied},
        {"These pictures could not be written into the project, and were not added.\n\n",
         &notWritten},
    };
    for (const auto& [heading, names] : reasons) {
        if (names->empty())
            continue;
        std::string text = heading;
        for (const std::string& name : *names)
            text += name + "\n";
        ui::MessageBox(text, MB_ICONSTOP);
    }
}

RgbPicture TurnRight(const RgbPicture& picture) {
    RgbPicture turned;
    turned.width = picture.height;
    turned.height = picture.width;
    turned.rgb.resize(picture.rgb.size());
    // Source (x, y) lands at (height - 1 - y, x).
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            std::memcpy(
                &turned
                     .rgb[(size_t(x) * size_t(turned.width) + size_t(picture.height - 1 - y)) * 3],
                &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3], 3);
    return turned;
}

ui::FileDialogResult AskForPictureFiles(const char* filter) {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.title = ui::LoadString(2152).substr(0, 50);
    request.filter = filter;
    request.default_ext = "jpg";
    request.file_name = "*.jpg";
    request.initial_dir = ui::UserFolderPath(ui::UserFolder::Pictures);
    request.multiple = true;
    return ui::ShowFileDialog(request);
}
