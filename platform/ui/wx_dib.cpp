#include <platform/ui/wx_dib.h>

namespace ui {

wxImage DibToImage(const Dib& dib) {
    if (dib.IsEmpty())
        return wxImage();
    wxImage image(dib.Width(), dib.Height(), false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < dib.Height(); ++y) {
        const uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.Width(); ++x, out += 3) {
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    return image;
}

Dib DibFromImage(const wxImage& image) {
    if (!image.IsOk())
        return {};
    Dib dib(image.GetWidth(), image.GetHeight());
    const unsigned char* in = image.GetData();
    for (int y = 0; y < dib.Height(); ++y) {
        uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.Width(); ++x, in += 3) {
            row[3 * x] = in[2];
            row[3 * x + 1] = in[1];
            row[3 * x + 2] = in[0];
        }
    }
    return dib;
}

wxBitmap DibToBitmap(const Dib& dib) {
    return dib.IsEmpty() ? wxBitmap() : wxBitmap(DibToImage(dib), 24);
}

void DrawDib(wxDC& dc, int x, int y, const Dib& dib) {
    if (!dib.IsEmpty())
        dc.DrawBitmap(DibToBitmap(dib), x, y, false);
}

} // namespace ui
