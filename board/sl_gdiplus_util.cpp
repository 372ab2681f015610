#include <slateo/sl_gdiplus_util.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

enum Format { kBmp, kJpeg, kGif, kEmf, kTiff, kPng, kFormats };

const char* const kMimeTypes[kFormats] = {"image/bmp", "image/jpeg", "image/gif",
                                          "image/emf", "image/tiff", "image/png"};
// Our own identifiers for the encoders, one per format.
constexpr GUID kCodecIds[kFormats] = {
    {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
    {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
    {0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
    {0x557CF403, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
    {0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
    {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
};
// The gdk-pixbuf name of the writer of each format.
const char* const kWriterNames[kFormats] = {"bmp", "jpeg", "gif", "emf", "tiff", "png"};

struct CodecTable {
    std::mutex lock;
    bool read = false;
    GUID ids[kFormats] = {};
    bool found[kFormats] = {};
};
CodecTable& codecs() {
    static CodecTable t;
    return t;
}
std::atomic<uintptr_t> g_tokens{0};

// The encoder table: every writable format, matched to ours by MIME type (case-sensitive).
void read_encoders(CodecTable& t) {
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        auto* format = static_cast<GdkPixbufFormat*>(f->data);
        if (!gdk_pixbuf_format_is_writable(format))
            continue;
        gchar** mimes = gdk_pixbuf_format_get_mime_types(format);
        for (gchar** m = mimes; m && *m; ++m)
            for (int i = 0; i < kFormats; ++i)
                if (std::strcmp(*m, kMimeTypes[i]) == 0) {
                    t.ids[i] = kCodecIds[i];
                    t.found[i] = true;
                }
        g_strfreev(mimes);
    }
    g_slist_free(formats);
    t.read = true;
}

const GUID& codec(Format f) {
    CodecTable& t = codecs();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.ids[f];
}

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const {
        if (p)
            g_object_unref(p);
    }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

gboolean write_to_stream(const gchar* buf, gsize count, GError**, gpointer data) {
    auto* stream = static_cast<IStream*>(data);
    while (count > 0) {
        const ULONG chunk = count > 0x40000000 ? 0x40000000 : static_cast<ULONG>(count);
        ULONG written = 0;
        if (FAILED(stream->Write(buf, chunk, &written)) || written != chunk)
            return FALSE;
        buf += chunk;
        count -= chunk;
    }
    return TRUE;
}

} // namespace

void* CSlGdiplusUtil::CGdiplus::InitGdiPlus() {
    CodecTable& t = codecs();
    {
        std::lock_guard<std::mutex> hold(t.lock);
        if (!t.read)
            read_encoders(t);
    }
    return reinterpret_cast<void*>(++g_tokens);
}

void CSlGdiplusUtil::CGdiplus::ExitGdiPlus(void*) {}

const GUID& CSlGdiplusUtil::CGdiplus::GetBmpCodecID() {
    return codec(kBmp);
}
const GUID& CSlGdiplusUtil::CGdiplus::GetJpgCodecID() {
    return codec(kJpeg);
}
const GUID& CSlGdiplusUtil::CGdiplus::GetGifCodecID() {
    return codec(kGif);
}
const GUID& CSlGdiplusUtil::CGdiplus::GetEmfCodecID() {
    return codec(kEmf);
}
const GUID& CSlGdiplusUtil::CGdiplus::GetTifCodecID() {
    return codec(kTiff);
}
const GUID& CSlGdiplusUtil::CGdiplus::GetPngCodecID() {
    return codec(kPng);
}

int CSlGdiplusUtil::Load(IStream* stream, CSlBitmap& bitmap) {
    if (bitmap.GetDC())
        bitmap.Destroy();
    if (!stream)
        return 0;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = true;
    std::vector<guchar> chunk(64 * 1024);
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
        if (FAILED(hr)) {
            ok = false;
            break;
        }
        if (got > 0 && !gdk_pixbuf_loader_write(loader, chunk.data(), got, nullptr)) {
            ok = false;
            break;
        }
        if (got < chunk.size())
            break;
    }
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    Pixbuf picture(decoded ? static_cast<GdkPixbuf*>(g_object_ref(decoded)) : nullptr);
    g_object_unref(loader);
    if (!picture || gdk_pixbuf_get_colorspace(picture.get()) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(picture.get()) != 8)
        return 0;
    const int w = gdk_pixbuf_get_width(picture.get()), h = gdk_pixbuf_get_height(picture.get());
    if (!bitmap.Create(w, h, 32))
        return 0;
    const int channels = gdk_pixbuf_get_n_channels(picture.get());
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(picture.get());
    const int rowstride = gdk_pixbuf_get_rowstride(picture.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(picture.get());
    // Premultiplied by the picture's own alpha, rounded, as a renderer composes it.
    auto mul = [](int c, int a) {
        const int t = c * a + 0x80;
        return ((t >> 8) + t) >> 8;
    };
    for (int y = 0; y < h; ++y) {
        const guchar* in = pixels + static_cast<size_t>(y) * rowstride;
        BYTE* out = bitmap.Row(y);
        for (int x = 0; x < w; ++x, in += channels, out += 4) {
            const int a = hasAlpha ? in[3] : 255;
            out[0] = static_cast<BYTE>(mul(in[2], a));
            out[1] = static_cast<BYTE>(mul(in[1], a));
            out[2] = static_cast<BYTE>(mul(in[0], a));
            out[3] = static_cast<BYTE>(a);
        }
    }
    return 1;
}

int CSlGdiplusUtil::Save(IStream* stream, const GUID& encoder, CSlBitmap& bitmap, ULONG quality) {
    if (!bitmap.GetDC() || !stream)
        return 0;
    int format = -1;
    {
        CodecTable& t = codecs();
        std::lock_guard<std::mutex> hold(t.lock);
        for (int i = 0; i < kFormats; ++i)
            if (t.found[i] && std::memcmp(&t.ids[i], &encoder, sizeof(GUID)) == 0)
                format = i;
    }
    if (format < 0)
        return 0;
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    Pixbuf picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
    if (!picture)
        return 0;
    // What the section holds, top row first; the alpha byte is not part of the picture.
    const int rowstride = gdk_pixbuf_get_rowstride(picture.get());
    guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
    const int bpp = bitmap.GetBitsPerPixel();
    const auto* palette = reinterpret_cast<const RGBQUAD*>(bitmap.GetHeader() + 1);
    for (int y = 0; y < h; ++y) {
        const BYTE* in = bitmap.Row(y);
        guchar* out = pixels + static_cast<size_t>(y) * rowstride;
        for (int x = 0; x < w; ++x, out += 3) {
            if (bpp == 32) {
                out[0] = in[x * 4 + 2];
                out[1] = in[x * 4 + 1];
                out[2] = in[x * 4 + 0];
            } else {
                const RGBQUAD& q = palette[in[x]];
                out[0] = q.rgbRed;
                out[1] = q.rgbGreen;
                out[2] = q.rgbBlue;
            }
        }
    }
    gboolean saved;
    if (format == kJpeg) {
        const std::string q = std::to_string(quality > 100 ? 100 : quality);
        saved = gdk_pixbuf_save_to_callback(picture.get(), write_to_stream, stream,
                                            kWriterNames[format], nullptr, "quality", q.c_str(),
                                            nullptr);
    } else {
        saved = gdk_pixbuf_save_to_callback(picture.get(), write_to_stream, stream,
                                            kWriterNames[format], nullptr, nullptr);
    }
    return saved ? 1 : 0;
}
