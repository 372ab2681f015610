#include <crvresource/colorspace.h>

#include <cstring>

namespace Vudaviz {

const ColorFormatDesc* ColorspaceUtils::get_format_description(ColorFormat format) {
    const ColorFormatDesc* table = color_format_table();
    for (unsigned i = 0; i < COLOR_FORMAT_COUNT; ++i) {
        if (table[i].format == format) {
            return &table[i];
        }
    }
    return nullptr;
}

ColorFormat ColorspaceUtils::string_to_format(const char* name) {
    if (name == nullptr || name[0] < 'G' || name[0] > 'Y') {
        return FORMAT_UNSPECIFIED;
    }
    static const struct {
        const char* name;
        ColorFormat format;
    } names[] = {
        {"IYUV", FORMAT_IYUV},
        {"I420", FORMAT_I420},
        {"IYU1", FORMAT_IYU1},
        {"IYU2", FORMAT_IYU2},
        {"UYVY", FORMAT_UYVY},
        {"YVU9", FORMAT_YVU9},
        {"YV12", FORMAT_YV12},
        {"YUV", FORMAT_YUV},
        {"RGB24", FORMAT_RGB24},
        {"RGB32", FORMAT_RGB32},
        {"VWX", FORMAT_VWX},
        {"Grayscale", FORMAT_GRAYSCALE},
        {"Y800", FORMAT_GRAYSCALE},
        {"Grayscale_16", FORMAT_GRAYSCALE_16},
        {"Y1600", FORMAT_GRAYSCALE_16},
    };
    for (const auto& entry : names) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.format;
        }
    }
    return FORMAT_UNSPECIFIED;
}

void ColorspaceUtils::get_all_formats(std::deque<ColorFormat>* out) {
    if (out == nullptr) {
        return;
    }
    out->clear();
    const ColorFormatDesc* table = color_format_table();
    for (unsigned i = 1; i < COLOR_FORMAT_COUNT; ++i) {
        out->push_back(table[i].format);
    }
}

void ColorspaceUtils::find_matching_format(ColorFormat format, unsigned criteria,
                                           std::deque<ColorFormat>* out) {
    if (out == nullptr) {
        return;
    }
    out->push_back(format);
    const ColorFormatDesc* own = get_format_description(format);
    if (criteria == 0 || own == nullptr) {
        return;
    }
    const ColorFormatDesc* table = color_format_table();
    for (unsigned i = 0; i < COLOR_FORMAT_COUNT; ++i) {
        const ColorFormatDesc& row = table[i];
        if (row.format == format) {
            continue;
        }
        bool match = false;
        if (criteria & MATCH_COLORSPACE) {
            match = row.colorspace == own->colorspace;
        } else if (criteria & MATCH_BITS_PER_PIXEL) {
            match = row.bits_per_pixel == own->bits_per_pixel;
        } else if (criteria & MATCH_PLANAR) {
            match = row.planar == own->planar;
        }
        if (match) {
            out->push_back(row.format);
        }
    }
}

} // namespace Vudaviz
