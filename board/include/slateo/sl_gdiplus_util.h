// Loads pictures into 32-bit board bitmaps and saves board bitmaps through an image encoder
// into a stream. The decoders and encoders are those of gdk-pixbuf; each encoder has a fixed
// identifier of our own, found by its MIME type.
#pragma once

#include <slateo/sl_bitmap.h>

#include <platform/stream.h>

class SLATEO_API CSlGdiplusUtil {
public:
    class SLATEO_API CGdiplus {
    public:
        static void* InitGdiPlus();
        static void ExitGdiPlus(void* token);
        static const GUID& GetBmpCodecID();
        static const GUID& GetJpgCodecID();
        static const GUID& GetGifCodecID();
        static const GUID& GetEmfCodecID();
        static const GUID& GetTifCodecID();
        static const GUID& GetPngCodecID();
    };

    static int Load(IStream* stream, CSlBitmap& bitmap);
    static int Save(IStream* stream, const GUID& encoder, CSlBitmap& bitmap, ULONG quality);
};
