// The section bitmap selected into one of the library's device contexts, for code of the library
// that reads a context's pixels directly.
#pragma once

#include <slateo/gdi.h>

struct GdiSectionView {
    int width = 0, height = 0, bitsPerPixel = 0, stride = 0;
    const BYTE* pixels = nullptr; // rows bottom-up
};

bool GdiSelectedSection(HDC hdc, GdiSectionView* view);
