#include "crvmath/matrix_printer.h"

#include <crvbase/vizi_snprintf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct Block {
    size_t width = 0;
    std::vector<std::string> lines; // each exactly width characters
};

struct Options {
    char justify = 'c';
    std::string format = "%.04g";
    double threshold = 1e-10;
    int columns = 3;
    int rows = 3;
    int spacing = 1;
    bool homogeneous = false;
    bool diagonal = false;
    bool transpose = false;
};

void write_row(FILE* stream, std::vector<Block>* row) {
    if (row->empty()) {
        return;
    }
    size_t height = 0;
    for (const Block& b : *row) {
        height = std::max(height, b.lines.size());
    }
    for (size_t line = 0; line < height; ++line) {
        std::string text;
        for (const Block& b : *row) {
            const size_t offset = (height - b.lines.size()) / 2;
            if (line >= offset && line < offset + b.lines.size()) {
                text += b.lines[line - offset];
            } else {
                text.append(b.width, ' ');
            }
        }
        std::fprintf(stream, "%s\n", text.c_str());
    }
    row->clear();
}

void flush_pending(std::string* pending, std::vector<Block>* row) {
    if (pending->empty()) {
        return;
    }
    Block b;
    b.width = pending->size();
    b.lines.push_back(*pending);
    row->push_back(std::move(b));
    pending->clear();
}

// Reads the options of one matrix item; false never (unknown entries are reported and skipped).
void read_options(const std::string& text, va_list* args, Options* o) {
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string entry = text.substr(begin, end - begin);
        begin = end + 1;
        if (entry.empty() && end == text.size()) {
            break;
        }
        const size_t eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        const bool size_option = name == "width" || name == "columns" || name == "cols" ||
                                 name == "height" || name == "rows";
        int number = 0;
        if (size_option && value == "?") {
            number = va_arg(*args, int);
        } else {
            number = std::atoi(value.c_str());
        }
        bool known = eq != std::string::npos;
        if (!known) {
        } else if (name == "justify") {
            o->justify = value.empty() ? 'c' : value[0];
        } else if (name == "format") {
            o->format = value;
        } else if (name == "threshold") {
            o->threshold = std::strtod(value.c_str(), nullptr);
        } else if ((name == "width" || name == "columns" || name == "cols") && number >= 0) {
            o->columns = number;
        } else if ((name == "height" || name == "rows") && number >= 0) {
            o->rows = number;
        } else if (name == "spacing" && number >= 0) {
            o->spacing = number;
        } else if (name == "homogeneous") {
            o->homogeneous = number != 0;
        } else if (name == "diagonal") {
            o->diagonal = number != 0;
        } else if (name == "transpose") {
            o->transpose = number != 0;
        } else {
            known = false;
        }
        if (!known) {
            std::printf("unrecognized option %s\n", entry.c_str());
        }
    }
}

Block matrix_block(const double* data, const Options& o) {
    const int rows = o.rows, cols = o.columns;
    const int shown_rows = o.transpose ? cols : rows;
    const int shown_cols = o.transpose ? rows : cols;
    std::vector<std::string> cells(size_t(rows) * cols);
    char text[1024];
    for (int i = 0; i < rows * cols; ++i) {
        const int r = i / cols, c = i % cols;
        double value = o.diagonal ? (r == c ? data[r] : 0.0) : data[i];
        if (-o.threshold < value && value < o.threshold) {
            value = 0.0;
        }
        vizi_snprintf(text, sizeof text, o.format.c_str(), value);
        const int sr = o.transpose ? c : r, sc = o.transpose ? r : c;
        cells[size_t(sr) * shown_cols + sc] = text;
    }
    std::vector<size_t> widths(shown_cols, 0);
    for (int r = 0; r < shown_rows; ++r) {
        for (int c = 0; c < shown_cols; ++c) {
            widths[c] = std::max(widths[c], cells[size_t(r) * shown_cols + c].size());
        }
    }
    if (o.homogeneous && !widths.empty()) {
        std::fill(widths.begin(), widths.end(), *std::max_element(widths.begin(), widths.end()));
    }
    const size_t gap = o.spacing > 0 ? size_t(o.spacing) : 0;
    Block b;
    for (int r = 0; r < shown_rows; ++r) {
        std::string line = "|";
        for (int c = 0; c < shown_cols; ++c) {
            if (c > 0) {
                line.append(gap, ' ');
            }
            const std::string& cell = cells[size_t(r) * shown_cols + c];
            const size_t spare = widths[c] - cell.size();
            const size_t before = o.justify == 'l' ? 0 : o.justify == 'r' ? spare : spare / 2;
            line.append(before, ' ');
            line += cell;
            line.append(spare - before, ' ');
        }
        line += "|";
        b.lines.push_back(line);
    }
    b.width = 2;
    for (size_t w : widths) {
        b.width += w;
    }
    if (shown_cols > 1) {
        b.width += size_t(shown_cols - 1) * gap;
    }
    return b;
}

void format_lines(FILE* stream, const char* format, va_list* args) {
    std::string pending;
    std::vector<Block> row;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p == '%') {
            flush_pending(&pending, &row);
            if (p[1] == '{') {
                const char* close = std::strchr(p + 2, '}');
                if (close == nullptr) {
                    std::printf("mismatched brace at '%s'", p + 1);
                    std::printf("!!!\n");
                    return;
                }
                Options options;
                const double* data = va_arg(*args, const double*);
                read_options(std::string(p + 2, close), args, &options);
                row.push_back(matrix_block(data, options));
                p = close;
            } else if (p[1] == 'u') {
                char text[5120];
                std::snprintf(text, sizeof text, "%u", va_arg(*args, unsigned int));
                pending += text;
                ++p;
            } else {
                std::printf("can't handle format string '%s'", p);
                std::printf("!!!\n");
                return;
            }
        } else if (*p == '\n') {
            flush_pending(&pending, &row);
            write_row(stream, &row);
        } else {
            pending.push_back(*p);
        }
    }
}

} // namespace

void matrix_vfprintf(FILE* stream, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    try {
        format_lines(stream, format, &copy);
    } catch (const std::bad_alloc&) {
        // Debugging output must never end the program.
        std::fprintf(stderr, "out of memory!!!\n");
    }
    va_end(copy);
}

void matrix_fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    matrix_vfprintf(stream, format, args);
    va_end(args);
    std::fflush(stream);
}

void matrix_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    matrix_vfprintf(stderr, format, args);
    va_end(args);
}

void matrix_matlab_dump(const char* name, int m, int n, const double* a) {
    std::printf("%s = [ ", name);
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < n; ++c) {
            std::printf("%.17g ", a[r * n + c]);
        }
        if (r + 1 < m) {
            std::printf(";\n");
        }
    }
    std::printf("]\n");
}

namespace {
template <class T>
void ascii_dump(const char* path, int m, int n, int stride, const T* a, const char* format) {
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open '%s' to dump a matrix\n", path);
        return;
    }
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < n; ++c) {
            std::fprintf(f, format, a[size_t(r) * stride + c]);
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}
} // namespace

void matrix_ascii_dump(const char* path, int m, int n, int stride, const double* a) {
    ascii_dump(path, m, n, stride, a, "%.17g ");
}

void matrix_ascii_dump_size_t(const char* path, int m, int n, int stride, const unsigned int* a) {
    ascii_dump(path, m, n, stride, a, "%u ");
}
