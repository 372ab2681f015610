// Draws the launcher's pictures with Cairo and writes them as packed 24-bit DIBs in one blob,
// with an index for the program's source:
//
//   launcher_art <font file> <output folder>
//
// 128 the window icon, 129 the background, 130 to 132 the button faces (normal, pressed, under
// the mouse) on the pure-red key colour. The same font gives the same bytes.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r, g, b;
};

void set(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void vertical_gradient(cairo_t* cr, double top, double bottom, Colour a, Colour b) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

struct Picture {
    uint32_t id;
    cairo_surface_t* surface;
};

// The header's fields one by one, little-endian, then the rows bottom-up padded to 4 bytes.
std::vector<uint8_t> packed_dib(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = ((w * 24 + 31) / 32) * 4;
    std::vector<uint8_t> out;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    put(40, 4);
    put(uint32_t(w), 4);
    put(uint32_t(h), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(uint32_t(stride * h), 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int source_stride = cairo_image_surface_get_stride(surface);
    for (int y = h - 1; y >= 0; --y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * source_stride);
        size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            out.push_back(uint8_t(row[x]));       // blue
            out.push_back(uint8_t(row[x] >> 8));  // green
            out.push_back(uint8_t(row[x] >> 16)); // red
        }
        out.resize(start + size_t(stride), 0);
    }
    return out;
}

cairo_surface_t* draw_background(cairo_font_face_t* font) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 420);
    cairo_t* cr = cairo_create(s);
    vertical_gradient(cr, 0, 420, {0.10, 0.22, 0.42}, {0.36, 0.55, 0.80});
    cairo_paint(cr);
    // A light band behind the title and a soft panel where the buttons sit.
    set(cr, {0.93, 0.95, 0.99});
    cairo_rectangle(cr, 0, 40, 600, 86);
    cairo_fill(cr);
    set(cr, {0.20, 0.36, 0.62});
    rounded_rect(cr, 64, 156, 189, 181, 10);
    cairo_fill(cr);
    // A lens on the right: the camera.
    set(cr, {0.85, 0.90, 0.98});
    cairo_arc(cr, 430, 260, 92, 0, 2 * M_PI);
    cairo_fill(cr);
    set(cr, {0.12, 0.24, 0.45});
    cairo_arc(cr, 430, 260, 64, 0, 2 * M_PI);
    cairo_fill(cr);
    set(cr, {0.55, 0.70, 0.92});
    cairo_arc(cr, 408, 238, 18, 0, 2 * M_PI);
    cairo_fill(cr);

    cairo_set_font_face(cr, font);
    set(cr, {0.10, 0.22, 0.42});
    cairo_set_font_size(cr, 40);
    cairo_move_to(cr, 80, 92);
    cairo_show_text(cr, "QK318");
    cairo_set_font_size(cr, 16);
    cairo_move_to(cr, 82, 116);
    cairo_show_text(cr, "Document camera  -  Setup");
    cairo_destroy(cr);
    return s;
}

// A face: a rounded bar on pure red, its edge drawn without smoothing so that every pixel is
// either the key or the face.
cairo_surface_t* draw_face(Colour top, Colour bottom, Colour edge) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 157, 27);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    rounded_rect(cr, 0, 0, 157, 27, 8);
    set(cr, edge);
    cairo_fill(cr);
    rounded_rect(cr, 1, 1, 155, 25, 7);
    vertical_gradient(cr, 1, 26, top, bottom);
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}

cairo_surface_t* draw_icon() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 32, 32);
    cairo_t* cr = cairo_create(s);
    vertical_gradient(cr, 0, 32, {0.20, 0.40, 0.72}, {0.10, 0.22, 0.42});
    cairo_paint(cr);
    set(cr, {0.93, 0.95, 0.99});
    cairo_arc(cr, 16, 16, 11, 0, 2 * M_PI);
    cairo_fill(cr);
    set(cr, {0.12, 0.24, 0.45});
    cairo_arc(cr, 16, 16, 7, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font file> <output folder>\n", argv[0]);
        return 2;
    }
    FT_Library ft;
    FT_Face face;
    if (FT_Init_FreeType(&ft) != 0 || FT_New_Face(ft, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "cannot read the font %s\n", argv[1]);
        return 1;
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);

    const std::vector<Picture> pictures = {
        {128, draw_icon()},
        {129, draw_background(font)},
        {130, draw_face({0.97, 0.98, 1.00}, {0.78, 0.85, 0.95}, {0.05, 0.15, 0.35})},
        {131, draw_face({0.55, 0.65, 0.82}, {0.70, 0.78, 0.90}, {0.05, 0.15, 0.35})},
        {132, draw_face({1.00, 0.97, 0.82}, {0.96, 0.84, 0.52}, {0.45, 0.30, 0.05})},
    };

    const std::string folder = argv[2];
    std::ofstream blob(folder + "/launcher_art.bin", std::ios::binary);
    std::ofstream index(folder + "/launcher_art_index.inc");
    size_t offset = 0;
    for (const Picture& p : pictures) {
        std::vector<uint8_t> dib = packed_dib(p.surface);
        blob.write(reinterpret_cast<const char*>(dib.data()), std::streamsize(dib.size()));
        index << "{" << p.id << "u, " << dib.size() << "u, " << offset << "u},\n";
        offset += (dib.size() + 15) / 16 * 16;
        // Every picture starts on a 16-byte boundary.
        for (size_t pad = dib.size(); pad % 16 != 0; ++pad)
            blob.put('\0');
        cairo_surface_destroy(p.surface);
    }
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
    if (!blob || !index) {
        std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
