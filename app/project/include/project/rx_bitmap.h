// The description of a 24-bit bottom-up picture of a given size, as the bitmap calls take it.
#pragma once

#include <cstdint>

class CRXBitmap {
public:
    // The platform's bitmap header, field for field.
    struct BitmapInfoHeader {
        uint32_t biSize = 40;
        int32_t biWidth = 0;
        int32_t biHeight = 0; // positive: rows stored bottom-up
        uint16_t biPlanes = 1;
        uint16_t biBitCount = 24;
        uint32_t biCompression = 0;
        uint32_t biSizeImage = 0;
        int32_t biXPelsPerMeter = 0;
        int32_t biYPelsPerMeter = 0;
        uint32_t biClrUsed = 0;
        uint32_t biClrImportant = 0;
    };

    void SetBitmapInfo(int width, int height);
    const BitmapInfoHeader& GetBitmapInfo() const { return m_info; }

private:
    BitmapInfoHeader m_info;
};
