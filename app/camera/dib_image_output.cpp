// Drawing and the clipboard: the toolkit's side of the picture.
#include <camera/dib_image.h>

#include <platform/ui/dib.h>
#include <platform/ui/wx_dib.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The picture as a 24-bit picture of the drawing layer; the smaller depths through their palette.
ui::Dib toDib(const CDibImage& image) {
    if (!image.IsValid())
        return {};
    if (image.GetBitCount() == 24)
        return ui::Dib::FromBits(image.GetBits(), image.GetWidth(), image.GetHeight());
    CDibImage converted;
    const BYTE* palette = image.GetDib() + CDibImage::kHeaderSize;
    if (!converted.CreateFromBits(image.GetBits(), image.GetWidth(), image.GetHeight(),
                                  image.GetBitCount(), palette))
        return {};
    return ui::Dib::FromBits(converted.GetBits(), converted.GetWidth(), converted.GetHeight());
}

} // namespace

int CDibImage::DrawAt(wxDC& dc, int x, int y) const {
    const ui::Dib dib = toDib(*this);
    if (dib.IsEmpty())
        return 0;
    ui::DrawDib(dc, x, y, dib);
    return dib.Height();
}

void CDibImage::StretchDraw(wxDC& dc, int x, int y, int width, int height) const {
    StretchDrawPart(dc, x, y, width, height, 0, 0, _width, _height);
}

void CDibImage::StretchDrawPart(wxDC& dc, int x, int y, int width, int height, int srcX, int srcY,
                                int srcWidth, int srcHeight) const {
    const ui::Dib dib = toDib(*this);
    if (dib.IsEmpty() || width == 0 || height == 0)
        return;
    // Nearest pixel, as colour-on-colour stretching gives; a negative size mirrors.
    ui::Dib target(std::abs(width), std::abs(height));
    ui::StretchNearest(target, 0, 0, width, height, dib, srcX, srcY, srcWidth, srcHeight);
    ui::DrawDib(dc, width < 0 ? x + width : x, height < 0 ? y + height : y, target);
}

BOOL CDibImage::CopyToClipboard() const {
    if (!IsValid())
        return FALSE;
    // X has no packed-bitmap format: the block goes out as a bitmap file.
    const uint32_t fileHeader = 14;
    const uint32_t fileSize = fileHeader + uint32_t(_size);
    const uint32_t offset = fileHeader + kHeaderSize + 4 * uint32_t(GetPaletteSize());
    std::vector<BYTE> file(fileSize, 0);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(&file[2], &fileSize, 4);
    std::memcpy(&file[10], &offset, 4);
    std::memcpy(&file[fileHeader], _block.get(), size_t(_size));

    if (!wxTheClipboard->Open())
        return FALSE;
    auto* data = new wxCustomDataObject(wxDataFormat("image/bmp"));
    data->SetData(file.size(), file.data());
    wxTheClipboard->Clear();
    const bool set = wxTheClipboard->SetData(data);
    wxTheClipboard->Close();
    return set ? TRUE : FALSE;
}
