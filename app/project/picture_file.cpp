// Picture files through the image library.

#include <project/path_helpers.h>
#include <project/picture_file.h>

#include <crvresource/image.h>
#include <crvresource/image_io.h>
#include <platform/ui/resources.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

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

bool WritePictureFile(const std::string& path, const RgbPicture& picture) {
    if (picture.IsEmpty() ||
        picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3)
        return false;
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "jpeg")
        extension = "jpg";
    Vudaviz::IImageWriterProvider* provider =
        Vudaviz::ImageIO::get_writer_provider_by_extension(extension.c_str());
    if (provider == nullptr)
        return false;
    const Vudaviz::Image image(unsigned(picture.width), unsigned(picture.height),
                               Vudaviz::FORMAT_RGB24, picture.rgb.data());
    return Vudaviz::ImageIO::write(image, provider->get_format_name(), nullptr,
                                   ToNativePath(path).c_str()) == 0;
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
    request.multiple = true;
    return ui::ShowFileDialog(request);
}
