// Any bytes as a camera frame: parse, decode, scale to a stream size and write every layout.
#include "jpeg/jpeg_decoder.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static JpegDecoderContext context{};
    static bool ready = JpegDecoderInit(&context) != 0;
    static std::vector<uint8_t> output(1280 * 1024 * 3);
    if (!ready || size > (1u << 20))
        return 0;
    context.input = data;
    context.input_length = static_cast<ULONG>(size);
    if (!JpegParseMarkers(&context))
        return 0;
    JpegDecodeFrame(&context);
    ScaleDecodedFrame(&context, 320, 240);
    context.output = output.data();
    context.output_length = static_cast<ULONG>(output.size());
    for (uint32_t subtype : {0x30323449u, 0x32595559u, 0x47504A4Du, kSubtypeRgb8, kSubtypeRgb24})
        JpegWriteOutput(&context, subtype);
    return 0;
}
