// Draws the resource library's bitmaps and cursors from the table (bitmaps.tbl) with Cairo and
// the DejaVu fonts, and writes them as packed 24-bit DIBs in one blob with an index for the
// library's source, plus the pictures that the program keeps as files.
//
//   rcgen <table> <font file> <output folder>
//
// The same table and font give the same bytes.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};

struct TableRow {
    std::vector<uint32_t> ids;
    std::string file; // a picture of the program folder instead of ids
    int width = 0, height = 0;
    std::string kind, states, glyph;
    uint32_t fg = 0, bg = 0;
    bool has_key = false;
    uint32_t key = 0; // RRGGBB
    int hot_x = 0, hot_y = 0;
    // Where a gradient's text goes (x, y, width, height); empty: centred on the whole picture.
    int text_x = 0, text_y = 0, text_w = 0, text_h = 0;
    int line = 0;
};

Colour colour_of(uint32_t rrggbb) {
    return {((rrggbb >> 16) & 0xFF) / 255.0, ((rrggbb >> 8) & 0xFF) / 255.0,
            (rrggbb & 0xFF) / 255.0};
}
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour lighter(Colour c, double t) {
    return mix(c, {1, 1, 1}, t);
}
Colour darker(Colour c, double t) {
    return mix(c, {0, 0, 0}, t);
}
Colour grey(Colour c) {
    double y = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
    return {y, y, y};
}
void set(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error(why);
}

uint32_t parse_hex(const std::string& text, int line) {
    if (text.size() != 6 || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        fail("line " + std::to_string(line) + ": bad colour " + text);
    return uint32_t(std::stoul(text, nullptr, 16));
}

std::vector<TableRow> read_table(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path);
    std::vector<TableRow> rows;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#' || text.find_first_not_of(" \t") == std::string::npos)
            continue;
        std::istringstream fields(text);
        std::vector<std::string> f;
        for (std::string word; fields >> word;)
            f.push_back(word);
        if (f.size() < 8)
            fail("line " + std::to_string(line) + ": too few fields");
        TableRow s;
        s.line = line;
        if (f[0].rfind("file:", 0) == 0) {
            s.file = f[0].substr(5);
        } else {
            size_t dash = f[0].find('-');
            uint32_t first = uint32_t(std::stoul(f[0].substr(0, dash)));
            uint32_t last =
                dash == std::string::npos ? first : uint32_t(std::stoul(f[0].substr(dash + 1)));
            if (last < first)
                fail("line " + std::to_string(line) + ": bad range");
            for (uint32_t id = first; id <= last; ++id)
                s.ids.push_back(id);
        }
        size_t x = f[1].find('x');
        if (x == std::string::npos)
            fail("line " + std::to_string(line) + ": bad size");
        s.width = std::stoi(f[1].substr(0, x));
        s.height = std::stoi(f[1].substr(x + 1));
        if (s.width <= 0 || s.height <= 0 || s.width > 4096 || s.height > 4096)
            fail("line " + std::to_string(line) + ": bad size");
        s.kind = f[2];
        s.states = f[3];
        s.glyph = f[4];
        s.fg = parse_hex(f[5], line);
        s.bg = parse_hex(f[6], line);
        if (f[7] != "-") {
            s.has_key = true;
            s.key = parse_hex(f[7], line);
        }
        for (size_t i = 8; i < f.size(); ++i)
            if (f[i].rfind("hot=", 0) == 0) {
                size_t comma = f[i].find(',');
                s.hot_x = std::stoi(f[i].substr(4, comma - 4));
                s.hot_y = std::stoi(f[i].substr(comma + 1));
            } else if (f[i].rfind("text=", 0) == 0) {
                std::istringstream box(f[i].substr(5));
                char c1 = 0, c2 = 0, c3 = 0;
                if (!(box >> s.text_x >> c1 >> s.text_y >> c2 >> s.text_w >> c3 >> s.text_h) ||
                    c1 != ',' || c2 != ',' || c3 != ',' || s.text_w <= 0 || s.text_h <= 0 ||
                    s.text_x + s.text_w > s.width || s.text_y + s.text_h > s.height)
                    fail("line " + std::to_string(line) + ": bad text box");
            }
        if (s.states == "-")
            s.states = std::string(std::max<size_t>(1, s.ids.size()), 'N');
        if (!s.file.empty() ? s.states.size() != 1 : s.states.size() != s.ids.size())
            fail("line " + std::to_string(line) + ": one state letter per id");
        rows.push_back(s);
    }
    return rows;
}

class Painter {
public:
    explicit Painter(const std::string& font_path) {
        if (FT_Init_FreeType(&_library) != 0 ||
            FT_New_Face(_library, font_path.c_str(), 0, &_face) != 0)
            fail("cannot load the font " + font_path);
        _font = cairo_ft_font_face_create_for_ft_face(_face, 0);
        _options = cairo_font_options_create();
        // Fixed rendering settings: no hinting, grey antialiasing, whatever the desktop says.
        cairo_font_options_set_antialias(_options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(_options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(_options, CAIRO_HINT_METRICS_OFF);
    }
    ~Painter() {
        cairo_font_options_destroy(_options);
        cairo_font_face_destroy(_font);
        // Cairo's caches still hold the face until they are emptied.
        cairo_debug_reset_static_data();
        FT_Done_Face(_face);
        FT_Done_FreeType(_library);
    }

    // The picture as rows top-down, three bytes blue, green, red per pixel.
    std::vector<uint8_t> Draw(const TableRow& s, char state) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.width, s.height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_font_face(cr, _font);
        cairo_set_font_options(cr, _options);
        if (s.kind == "button" || s.kind == "tab" || s.kind == "link")
            button(cr, s, state);
        else if (s.kind == "flat")
            flat(cr, s);
        else if (s.kind == "gradient")
            gradient(cr, s);
        else if (s.kind == "picture")
            picture(cr, s);
        else if (s.kind == "splash")
            splash(cr, s);
        else if (s.kind == "cursor")
            cursor(cr, s);
        else
            fail("line " + std::to_string(s.line) + ": unknown kind " + s.kind);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        std::vector<uint8_t> pixels(size_t(s.width) * s.height * 3);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                uint32_t p;
                std::memcpy(&p, data + size_t(y) * stride + 4 * x, 4);
                uint8_t* out = &pixels[(size_t(y) * s.width + x) * 3];
                out[0] = uint8_t(p);
                out[1] = uint8_t(p >> 8);
                out[2] = uint8_t(p >> 16);
            }
        cairo_surface_destroy(surface);
        return pixels;
    }

private:
    static void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }

    // A text centred in the box, as large as fits.
    void text(cairo_t* cr, const std::string& label, double cx, double cy, double max_w,
              double max_h) {
        std::string t = label;
        std::replace(t.begin(), t.end(), '_', ' ');
        double size = max_h;
        cairo_text_extents_t e;
        for (;;) {
            cairo_set_font_size(cr, size);
            cairo_text_extents(cr, t.c_str(), &e);
            if ((e.width <= max_w && e.height <= max_h) || size < 5)
                break;
            size *= 0.9;
        }
        cairo_move_to(cr, std::round(cx - e.width / 2 - e.x_bearing),
                      std::round(cy - e.height / 2 - e.y_bearing));
        cairo_show_text(cr, t.c_str());
    }

    void arrow_head(cairo_t* cr, double x, double y, double dx, double dy, double size) {
        double len = std::hypot(dx, dy);
        dx /= len;
        dy /= len;
        cairo_move_to(cr, x + dx * size, y + dy * size);
        cairo_line_to(cr, x - dy * size * 0.8, y + dx * size * 0.8);
        cairo_line_to(cr, x + dy * size * 0.8, y - dx * size * 0.8);
        cairo_close_path(cr);
        cairo_fill(cr);
    }

    // Shapes in a square of side u centred on (cx, cy).
    void shape(cairo_t* cr, const std::string& name, double cx, double cy, double u) {
        const double h = u / 2, lw = std::max(1.5, u / 10);
        cairo_set_line_width(cr, lw);
        auto tri = [&](double x0, double dir, double size) {
            cairo_move_to(cr, x0, cy - size);
            cairo_line_to(cr, x0 + dir * size * 1.5, cy);
            cairo_line_to(cr, x0, cy + size);
            cairo_close_path(cr);
            cairo_fill(cr);
        };
        if (name == "play") {
            tri(cx - h * 0.6, 1, h * 0.8);
        } else if (name == "pause") {
            cairo_rectangle(cr, cx - h * 0.7, cy - h * 0.8, h * 0.5, h * 1.6);
            cairo_rectangle(cr, cx + h * 0.2, cy - h * 0.8, h * 0.5, h * 1.6);
            cairo_fill(cr);
        } else if (name == "stop") {
            cairo_rectangle(cr, cx - h * 0.7, cy - h * 0.7, h * 1.4, h * 1.4);
            cairo_fill(cr);
        } else if (name == "next") {
            tri(cx - h * 0.7, 1, h * 0.7);
            cairo_rectangle(cr, cx + h * 0.4, cy - h * 0.7, h * 0.3, h * 1.4);
            cairo_fill(cr);
        } else if (name == "prev") {
            tri(cx + h * 0.7, -1, h * 0.7);
            cairo_rectangle(cr, cx - h * 0.7, cy - h * 0.7, h * 0.3, h * 1.4);
            cairo_fill(cr);
        } else if (name == "fwd") {
            tri(cx - h * 0.9, 1, h * 0.6);
            tri(cx, 1, h * 0.6);
        } else if (name == "back") {
            tri(cx + h * 0.9, -1, h * 0.6);
            tri(cx, -1, h * 0.6);
        } else if (name == "speaker") {
            cairo_rectangle(cr, cx - h * 0.8, cy - h * 0.3, h * 0.5, h * 0.6);
            cairo_fill(cr);
            cairo_move_to(cr, cx - h * 0.4, cy - h * 0.3);
            cairo_line_to(cr, cx + h * 0.3, cy - h * 0.9);
            cairo_line_to(cr, cx + h * 0.3, cy + h * 0.9);
            cairo_line_to(cr, cx - h * 0.4, cy + h * 0.3);
            cairo_close_path(cr);
            cairo_fill(cr);
            cairo_arc(cr, cx + h * 0.3, cy, h * 0.6, -M_PI / 4, M_PI / 4);
            cairo_stroke(cr);
        } else if (name == "zoomin" || name == "zoomout") {
            cairo_arc(cr, cx - h * 0.15, cy - h * 0.15, h * 0.6, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_move_to(cr, cx + h * 0.3, cy + h * 0.3);
            cairo_line_to(cr, cx + h * 0.9, cy + h * 0.9);
            cairo_stroke(cr);
            cairo_move_to(cr, cx - h * 0.45, cy - h * 0.15);
            cairo_line_to(cr, cx + h * 0.15, cy - h * 0.15);
            if (name == "zoomin") {
                cairo_move_to(cr, cx - h * 0.15, cy - h * 0.45);
                cairo_line_to(cr, cx - h * 0.15, cy + h * 0.15);
            }
            cairo_stroke(cr);
        } else if (name == "up" || name == "down") {
            const double d = name == "up" ? -1 : 1;
            cairo_move_to(cr, cx, cy - d * h * 0.8);
            cairo_line_to(cr, cx, cy + d * h * 0.2);
            cairo_stroke(cr);
            arrow_head(cr, cx, cy + d * h * 0.2, 0, d, h * 0.6);
            cairo_move_to(cr, cx - h * 0.8, cy + d * h * 0.9);
            cairo_line_to(cr, cx + h * 0.8, cy + d * h * 0.9);
            cairo_stroke(cr);
        } else if (name == "full") {
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) {
                    cairo_move_to(cr, cx + sx * h * 0.9, cy + sy * h * 0.3);
                    cairo_line_to(cr, cx + sx * h * 0.9, cy + sy * h * 0.9);
                    cairo_line_to(cr, cx + sx * h * 0.3, cy + sy * h * 0.9);
                }
            cairo_stroke(cr);
        } else if (name == "doc" || name == "file") {
            cairo_move_to(cr, cx - h * 0.6, cy - h * 0.9);
            cairo_line_to(cr, cx + h * 0.2, cy - h * 0.9);
            cairo_line_to(cr, cx + h * 0.6, cy - h * 0.5);
            cairo_line_to(cr, cx + h * 0.6, cy + h * 0.9);
            cairo_line_to(cr, cx - h * 0.6, cy + h * 0.9);
            cairo_close_path(cr);
            cairo_stroke(cr);
            if (name == "doc")
                for (int i = 0; i < 3; ++i) {
                    cairo_move_to(cr, cx - h * 0.35, cy - h * 0.2 + i * h * 0.35);
                    cairo_line_to(cr, cx + h * 0.35, cy - h * 0.2 + i * h * 0.35);
                }
            cairo_stroke(cr);
        } else if (name == "folder") {
            cairo_move_to(cr, cx - h * 0.9, cy - h * 0.6);
            cairo_line_to(cr, cx - h * 0.3, cy - h * 0.6);
            cairo_line_to(cr, cx - h * 0.1, cy - h * 0.4);
            cairo_line_to(cr, cx + h * 0.9, cy - h * 0.4);
            cairo_line_to(cr, cx + h * 0.9, cy + h * 0.7);
            cairo_line_to(cr, cx - h * 0.9, cy + h * 0.7);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else if (name == "disk") {
            cairo_rectangle(cr, cx - h * 0.8, cy - h * 0.8, h * 1.6, h * 1.6);
            cairo_stroke(cr);
            cairo_rectangle(cr, cx - h * 0.45, cy - h * 0.8, h * 0.9, h * 0.6);
            cairo_fill(cr);
        } else if (name == "printer") {
            cairo_rectangle(cr, cx - h * 0.9, cy - h * 0.3, h * 1.8, h * 0.8);
            cairo_fill(cr);
            cairo_rectangle(cr, cx - h * 0.5, cy - h * 0.9, h, h * 0.5);
            cairo_rectangle(cr, cx - h * 0.5, cy + h * 0.5, h, h * 0.4);
            cairo_stroke(cr);
        } else if (name == "dot") {
            cairo_arc(cr, cx, cy, h * 0.25, 0, 2 * M_PI);
            cairo_fill(cr);
        } else if (name == "turn") {
            cairo_arc(cr, cx, cy, h * 0.7, -M_PI / 2, M_PI);
            cairo_stroke(cr);
            arrow_head(cr, cx - h * 0.7, cy - h * 0.1, 0, -1, h * 0.4);
        } else if (name == "cam") {
            cairo_rectangle(cr, cx - h * 0.9, cy - h * 0.5, h * 1.8, h * 1.2);
            cairo_rectangle(cr, cx - h * 0.4, cy - h * 0.8, h * 0.8, h * 0.3);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.2, 0.3, 0.5);
            cairo_arc(cr, cx, cy + h * 0.1, h * 0.4, 0, 2 * M_PI);
            cairo_fill(cr);
        } else if (name == "rec") {
            cairo_set_source_rgb(cr, 0.9, 0.15, 0.1);
            cairo_arc(cr, cx, cy, h * 0.65, 0, 2 * M_PI);
            cairo_fill(cr);
        } else if (name == "compare") {
            cairo_rectangle(cr, cx - h * 0.9, cy - h * 0.6, h * 0.8, h * 1.2);
            cairo_fill(cr);
            cairo_rectangle(cr, cx + h * 0.1, cy - h * 0.6, h * 0.8, h * 1.2);
            cairo_stroke(cr);
        } else if (name == "eye") {
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, 1, 0.55);
            cairo_arc(cr, 0, 0, h * 0.9, 0, 2 * M_PI);
            cairo_restore(cr);
            cairo_stroke(cr);
            cairo_arc(cr, cx, cy, h * 0.3, 0, 2 * M_PI);
            cairo_fill(cr);
        } else if (name == "pin") {
            cairo_arc(cr, cx, cy - h * 0.4, h * 0.4, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_move_to(cr, cx, cy);
            cairo_line_to(cr, cx, cy + h * 0.9);
            cairo_stroke(cr);
        } else if (name == "pen") {
            cairo_move_to(cr, cx + h * 0.6, cy - h * 0.9);
            cairo_line_to(cr, cx + h * 0.9, cy - h * 0.6);
            cairo_line_to(cr, cx - h * 0.5, cy + h * 0.8);
            cairo_line_to(cr, cx - h * 0.9, cy + h * 0.9);
            cairo_line_to(cr, cx - h * 0.8, cy + h * 0.5);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else if (name == "web") {
            cairo_arc(cr, cx, cy, h * 0.85, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, 0.4, 1);
            cairo_arc(cr, 0, 0, h * 0.85, 0, 2 * M_PI);
            cairo_restore(cr);
            cairo_move_to(cr, cx - h * 0.85, cy);
            cairo_line_to(cr, cx + h * 0.85, cy);
            cairo_stroke(cr);
        } else if (name == "film") {
            cairo_rectangle(cr, cx - h * 0.9, cy - h * 0.7, h * 1.8, h * 1.4);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            for (int i = 0; i < 4; ++i) {
                cairo_rectangle(cr, cx - h * 0.75 + i * h * 0.45, cy - h * 0.6, h * 0.2, h * 0.2);
                cairo_rectangle(cr, cx - h * 0.75 + i * h * 0.45, cy + h * 0.4, h * 0.2, h * 0.2);
            }
            cairo_fill(cr);
        } else if (name == "picture") {
            cairo_rectangle(cr, cx - h * 0.9, cy - h * 0.7, h * 1.8, h * 1.4);
            cairo_stroke(cr);
            cairo_move_to(cr, cx - h * 0.8, cy + h * 0.6);
            cairo_line_to(cr, cx - h * 0.2, cy - h * 0.1);
            cairo_line_to(cr, cx + h * 0.2, cy + h * 0.3);
            cairo_line_to(cr, cx + h * 0.5, cy);
            cairo_line_to(cr, cx + h * 0.8, cy + h * 0.6);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else if (name == "note") {
            cairo_arc(cr, cx - h * 0.3, cy + h * 0.5, h * 0.3, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_move_to(cr, cx, cy + h * 0.5);
            cairo_line_to(cr, cx, cy - h * 0.9);
            cairo_line_to(cr, cx + h * 0.6, cy - h * 0.6);
            cairo_stroke(cr);
        } else if (name == "separator") {
            cairo_move_to(cr, cx, cy - h * 0.9);
            cairo_line_to(cr, cx, cy + h * 0.9);
            cairo_stroke(cr);
        } else if (name == "corner") {
            cairo_arc(cr, cx, cy, h * 0.5, 0, 2 * M_PI);
            cairo_fill(cr);
        } else if (name == "cross") {
            cairo_move_to(cr, cx - h, cy);
            cairo_line_to(cr, cx + h, cy);
            cairo_move_to(cr, cx, cy - h);
            cairo_line_to(cr, cx, cy + h);
            cairo_stroke(cr);
        } else if (name == "move" || name.rfind("size_", 0) == 0) {
            std::vector<std::pair<double, double>> dirs;
            if (name == "move")
                dirs = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            else if (name == "size_ns")
                dirs = {{0, 1}, {0, -1}};
            else if (name == "size_we")
                dirs = {{1, 0}, {-1, 0}};
            else if (name == "size_nwse")
                dirs = {{1, 1}, {-1, -1}};
            else
                dirs = {{1, -1}, {-1, 1}};
            for (auto [dx, dy] : dirs) {
                double len = std::hypot(dx, dy);
                double ex = cx + dx / len * h * 0.7, ey = cy + dy / len * h * 0.7;
                cairo_move_to(cr, cx, cy);
                cairo_line_to(cr, ex, ey);
                cairo_stroke(cr);
                arrow_head(cr, ex, ey, dx, dy, h * 0.3);
            }
        } else if (name == "hand" || name == "grab") {
            const double spread = name == "hand" ? 0.3 : 0.2;
            rounded(cr, cx - h * 0.6, cy - h * 0.1, h * 1.2, h, h * 0.3);
            cairo_fill(cr);
            for (int i = 0; i < 4; ++i) {
                double fx = cx - h * 0.5 + i * h * spread * 1.2;
                double top = name == "hand" ? cy - h * 0.8 : cy - h * 0.35;
                cairo_rectangle(cr, fx, top, h * 0.22, cy - top);
            }
            cairo_fill(cr);
        } else if (name == "arrow") {
            cairo_move_to(cr, cx - h, cy - h);
            cairo_line_to(cr, cx - h, cy + h * 0.5);
            cairo_line_to(cr, cx - h * 0.55, cy + h * 0.1);
            cairo_line_to(cr, cx - h * 0.2, cy + h * 0.8);
            cairo_line_to(cr, cx, cy + h * 0.7);
            cairo_line_to(cr, cx - h * 0.35, cy);
            cairo_line_to(cr, cx + h * 0.15, cy);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else {
            fail("unknown shape " + name);
        }
    }

    void glyph(cairo_t* cr, const TableRow& s, double cx, double cy, double w, double h) {
        if (s.glyph == "-")
            return;
        if (s.glyph.rfind("t:", 0) == 0)
            text(cr, s.glyph.substr(2), cx, cy, w, h);
        else if (s.glyph.rfind("s:", 0) == 0)
            shape(cr, s.glyph.substr(2), cx, cy, std::min(w, h));
        else
            fail("line " + std::to_string(s.line) + ": bad glyph " + s.glyph);
    }

    void button(cairo_t* cr, const TableRow& s, char state) {
        const double w = s.width, h = s.height;
        Colour bg = colour_of(s.bg), fg = colour_of(s.fg);
        // The four states differ in fill, frame and glyph place, so each is seen at a glance.
        Colour frame = darker(bg, 0.45);
        double shift = 0;
        switch (state) {
        case 'H':
            bg = lighter(bg, 0.3);
            frame = {1, 1, 0.6};
            break;
        case 'P':
            bg = darker(bg, 0.3);
            frame = darker(bg, 0.6);
            shift = 1;
            break;
        case 'D':
            bg = lighter(grey(bg), 0.45);
            fg = mix(grey(fg), bg, 0.5);
            frame = grey(frame);
            break;
        default:
            break;
        }
        const bool shaped = s.kind == "tab" || (s.has_key && s.key != 0xFFFFFF);
        if (shaped) {
            // The outline stays hard-edged: the key colour must not blend into the picture.
            set(cr, colour_of(s.key));
            cairo_paint(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            const double r = std::min(w, h) / 4;
            if (s.kind == "tab") {
                cairo_move_to(cr, 0, h);
                cairo_line_to(cr, 0, r);
                cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
                cairo_line_to(cr, w - r - 6, 0);
                cairo_arc(cr, w - r - 6, r, r, -M_PI / 2, 0);
                cairo_line_to(cr, w - 6 + r * 0.5, h);
                cairo_close_path(cr);
            } else {
                rounded(cr, 0, 0, w, h, r);
            }
            set(cr, bg);
            cairo_fill_preserve(cr);
            set(cr, frame);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        } else {
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
            Colour top = state == 'P' ? darker(bg, 0.15) : lighter(bg, 0.25);
            cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
            cairo_pattern_add_color_stop_rgb(p, 1, bg.r, bg.g, bg.b);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_pattern_destroy(p);
            set(cr, frame);
            cairo_set_line_width(cr, state == 'H' ? 2 : 1);
            cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
            cairo_stroke(cr);
        }
        // A glyph in the key colour would be cut out wherever the key is made transparent: it is
        // drawn a step off the key, which looks the same.
        if (s.has_key && fg.r == colour_of(s.key).r && fg.g == colour_of(s.key).g &&
            fg.b == colour_of(s.key).b)
            fg = colour_of(s.key ^ 0x010101);
        set(cr, fg);
        if (s.kind == "link") {
            // The icon on the left; the caption is drawn by the button over the rest.
            glyph(cr, s, h / 2 + 4 + shift, h / 2 + shift, h * 0.7, h * 0.7);
        } else if (s.glyph.rfind("t:", 0) == 0) {
            glyph(cr, s, w / 2 + shift, h / 2 + shift, w * 0.8, h * 0.5);
        } else {
            glyph(cr, s, w / 2 + shift, h / 2 + shift, w * 0.6, h * 0.6);
        }
    }

    void flat(cairo_t* cr, const TableRow& s) {
        set(cr, colour_of(s.bg));
        cairo_paint(cr);
        set(cr, colour_of(s.fg));
        cairo_set_line_width(cr, 1);
        // Edge pieces carry a line along their length, so tiled they draw a frame; a caption,
        // long as it is, is not an edge.
        const bool caption = s.glyph.rfind("t:", 0) == 0;
        if (!caption &&
            (s.width == 1 || s.height == 1 || s.width > 3 * s.height || s.height > 3 * s.width)) {
            if (s.width >= s.height)
                cairo_rectangle(cr, 0, s.height / 2, s.width, 1);
            else
                cairo_rectangle(cr, s.width / 2, 0, 1, s.height);
            cairo_fill(cr);
        }
        if (caption)
            glyph(cr, s, s.width / 2.0, s.height / 2.0, s.width * 0.9, s.height * 0.7);
        else
            glyph(cr, s, s.width / 2.0, s.height / 2.0, s.width, s.height);
    }

    void gradient(cairo_t* cr, const TableRow& s) {
        Colour bg = colour_of(s.bg);
        Colour top = lighter(bg, 0.35);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, s.height);
        cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
        cairo_pattern_add_color_stop_rgb(p, 1, bg.r, bg.g, bg.b);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        set(cr, colour_of(s.fg));
        if (s.text_w > 0)
            glyph(cr, s, s.text_x + s.text_w / 2.0, s.text_y + s.text_h / 2.0, s.text_w, s.text_h);
        else
            glyph(cr, s, s.width / 2.0, s.height / 2.0, s.width * 0.8, s.height * 0.5);
    }

    void picture(cairo_t* cr, const TableRow& s) {
        Colour a = colour_of(s.bg), b = colour_of(s.fg);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, s.height);
        cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
        cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        // A row of growing circles along the bottom, each whole inside the picture: the tool
        // bars show their pictures at their own size, and a circle run past the edge is cut off.
        set(cr, darker(b, 0.15));
        const auto radius = [&](int i) { return s.height * (0.04 + 0.015 * i); };
        const double margin = 3, first = s.width * 0.15, last = s.width - margin - radius(5);
        for (int i = 0; i < 6; ++i) {
            const double r = radius(i);
            cairo_arc(cr, first + (last - first) * i / 5, s.height - margin - r, r, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        set(cr, darker(b, 0.55));
        glyph(cr, s, s.width / 2.0, s.height * 0.12, s.width * 0.6, s.height * 0.08);
    }

    void splash(cairo_t* cr, const TableRow& s) {
        set(cr, colour_of(s.key));
        cairo_paint(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        rounded(cr, 4, 4, s.width - 8, s.height - 8, 40);
        set(cr, colour_of(s.bg));
        cairo_fill_preserve(cr);
        // Nothing is drawn past the edge: a soft pixel there is not the key colour and would
        // stand beside the shaped window (the whiteboard's narrow panel is of this kind).
        cairo_clip(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        set(cr, colour_of(s.fg));
        glyph(cr, s, s.width / 2.0, s.height * 0.42, s.width * 0.6, s.height * 0.3);
        text(cr, "Document_camera_-_starting", s.width / 2.0, s.height * 0.75, s.width * 0.7,
             s.height * 0.07);
    }

    void cursor(cairo_t* cr, const TableRow& s) {
        set(cr, colour_of(s.key));
        cairo_paint(cr);
        // Hard edges only: every pixel is either the key or part of the cursor.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        const double cx = s.width / 2.0 - 0.5, cy = s.height / 2.0 - 0.5, u = s.width * 0.8;
        cairo_push_group(cr);
        set(cr, colour_of(s.bg));
        cairo_save(cr);
        shape(cr, s.glyph.substr(2), cx, cy, u + 3);
        cairo_restore(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
        set(cr, colour_of(s.fg));
        shape(cr, s.glyph.substr(2), cx, cy, u);
    }

    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
    cairo_font_face_t* _font = nullptr;
    cairo_font_options_t* _options = nullptr;
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A packed DIB: 40-byte header and rows bottom-up, padded to 4 bytes.
std::vector<uint8_t> packed_dib(const std::vector<uint8_t>& top_down, int w, int h) {
    const int stride = ((w * 24 + 31) / 32) * 4;
    std::vector<uint8_t> out;
    put32(out, 40);
    put32(out, uint32_t(w));
    put32(out, uint32_t(h));
    out.push_back(1);
    out.push_back(0);
    out.push_back(24);
    out.push_back(0);
    put32(out, 0);
    put32(out, uint32_t(stride * h));
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t* row = &top_down[size_t(y) * w * 3];
        out.insert(out.end(), row, row + size_t(w) * 3);
        out.insert(out.end(), size_t(stride - w * 3), 0);
    }
    return out;
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        fail("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <table> <font file> <output folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<TableRow> rows = read_table(argv[1]);
        Painter painter(argv[2]);
        const std::filesystem::path out = argv[3];
        std::vector<uint8_t> blob;
        std::ostringstream index;
        std::map<uint32_t, int> seen;
        for (const TableRow& s : rows) {
            if (!s.file.empty()) {
                std::vector<uint8_t> dib =
                    packed_dib(painter.Draw(s, s.states[0]), s.width, s.height);
                std::vector<uint8_t> file = {'B', 'M'};
                put32(file, uint32_t(14 + dib.size()));
                put32(file, 0);
                put32(file, 14 + 40);
                file.insert(file.end(), dib.begin(), dib.end());
                write_file(out / s.file, file);
                continue;
            }
            for (size_t i = 0; i < s.ids.size(); ++i) {
                const bool is_cursor = s.kind == "cursor";
                if (seen[s.ids[i] | (is_cursor ? 0x80000000u : 0)]++)
                    fail("line " + std::to_string(s.line) + ": id " + std::to_string(s.ids[i]) +
                         " given twice");
                std::vector<uint8_t> dib =
                    packed_dib(painter.Draw(s, s.states[i]), s.width, s.height);
                index << "{" << s.ids[i] << "u, " << dib.size() << "u, " << blob.size() << "u, "
                      << s.hot_x << ", " << s.hot_y << ", 0x" << std::hex
                      << ((s.key >> 16) | (s.key & 0xFF00) | ((s.key & 0xFF) << 16)) << std::dec
                      << "u, " << (is_cursor ? 1 : 0) << "},\n";
                blob.insert(blob.end(), dib.begin(), dib.end());
                blob.resize((blob.size() + 3) & ~size_t(3), 0);
            }
        }
        write_file(out / "bitmaps.bin", blob);
        const std::string text = index.str();
        write_file(out / "bitmap_index.inc", std::vector<uint8_t>(text.begin(), text.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rcgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
