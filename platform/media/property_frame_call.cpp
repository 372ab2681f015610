// The property frame the layer's OleCreatePropertyFrame opens is the window layer's; its text
// is wide where the media interfaces are UTF-16, so it lives apart from them.
#include <platform/ui/property_frame.h>

#include <string>

namespace media {

HRESULT ShowPropertyFrame(HWND owner, UINT x, UINT y, const char16_t* caption, ULONG object_count,
                          IUnknown** objects, ULONG page_count, const CLSID* pages) {
    std::wstring text;
    for (const char16_t* p = caption; p && *p; ++p) {
        // Pairs of surrogates become one character.
        if (*p >= 0xD800 && *p < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            text.push_back(wchar_t(0x10000 + ((p[0] - 0xD800) << 10) + (p[1] - 0xDC00)));
            ++p;
        } else {
            text.push_back(wchar_t(*p));
        }
    }
    return ui::OleCreatePropertyFrame(owner, x, y, text.c_str(), object_count, objects, page_count,
                                      pages);
}

} // namespace media
