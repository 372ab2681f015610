#include "project/rx_bitmap.h"

void CRXBitmap::SetBitmapInfo(int width, int height) {
    m_info = BitmapInfoHeader();
    m_info.biWidth = width;
    m_info.biHeight = height;
    m_info.biSizeImage = uint32_t(width) * uint32_t(height) * 3;
}
