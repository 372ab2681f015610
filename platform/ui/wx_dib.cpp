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

wxRegion RegionFromDib(const Dib& dib, COLORREF key) {
    wxRegion region;
    const uint8_t kb = uint8_t(GetBValue(key)), kg = uint8_t(GetGValue(key)),
                  kr = uint8_t(GetRValue(key));
    for (int y = 0; y < dib.Height(); ++y) {
        const uint8_t* row = dib.Row(y);
        int x = 0;
        while (x < dib.Width()) {
            auto is_key = [&](int i) {
                return row[3 * i] == kb && row[3 * i + 1] == kg && row[3 * i + 2] == kr;
            };
            while (x < dib.Width() && is_key(x))
                ++x;
            const int start = x;
            while (x < dib.Width() && !is_key(x))
                ++x;
            if (x > start)
                region.Union(start, y, x - start, 1);
        }
    }
    return region;
}

} // namespace ui
