#include "crvmath/class_mixture_cache.h"

#include "model_files.h"

#include <crvbase/result_code.h>

#include <cstring>

namespace Vudaviz {

VIZI_LOG_DEFINE(ClassMixtureCache, "Vudaviz.Core.Math.ClassMixtureCache")

namespace {
constexpr size_t kHeaderSize = 28;
// Extents a file may state: up to 2^26 words (256 MiB).
constexpr uint64_t kMaxWords = uint64_t(1) << 26;

void put_u32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(char((v >> (8 * i)) & 0xFF));
    }
}

uint32_t get_u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

ClassMixtureCache::ClassMixtureCache() = default;

ClassMixtureCache::ClassMixtureCache(ClassMixture& model, int x0, int y0, int x1, int y1,
                                     double t) {
    set_cache(model, x0, y0, x1, y1, t);
}

ClassMixtureCache::ClassMixtureCache(const ClassMixtureCache& other)
    : CompactCacheTable(other), threshold(other.threshold), filled(other.filled),
      class_dim(other.class_dim) {}

ClassMixtureCache& ClassMixtureCache::operator=(const ClassMixtureCache& other) {
    if (this != &other) {
        CompactCacheTable::operator=(other);
        threshold = other.threshold;
        filled = other.filled;
        class_dim = other.class_dim;
    }
    return *this;
}

ClassMixtureCache::~ClassMixtureCache() = default;

bool ClassMixtureCache::set_cache(ClassMixture& model, int x0, int y0, int x1, int y1, double t) {
    filled = force_realloc_memory(x0, y0, x1, y1);
    threshold = t;
    class_dim = int32_t(model.get_class_dim());
    // The model is evaluated at two-value points: another dimension would read past them.
    if (class_dim > 32 || model.get_data_dim() != 2 || !filled) {
        force_realloc_memory(0, 0);
        filled = false;
        return false;
    }
    Vector<double> values(model.get_class_dim(), 0.0);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double point[2] = {double(x), double(y)};
            model.log_likelihood_nonormal(point, 2, &values);
            for (int c = 0; c < class_dim; ++c) {
                set_val(x, y, c, values.data[c] > threshold);
            }
        }
    }
    filled = true;
    return true;
}

bool ClassMixtureCache::log_likelihood(int x, int y, int c) const {
    if (c < 0 || c > 31) {
        return false;
    }
    return get_val(x, y, c);
}

unsigned long ClassMixtureCache::write_class_mixture_cache(const char* path) {
    std::string bytes;
    put_u32(&bytes, uint32_t(get_minx()));
    put_u32(&bytes, uint32_t(get_miny()));
    put_u32(&bytes, uint32_t(get_maxx()));
    put_u32(&bytes, uint32_t(get_maxy()));
    put_u32(&bytes, uint32_t(class_dim));
    uint64_t bits;
    std::memcpy(&bits, &threshold, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(char((bits >> (8 * i)) & 0xFF));
    }
    for (int y = get_miny(); y < get_maxy(); ++y) {
        for (int x = get_minx(); x < get_maxx(); ++x) {
            put_u32(&bytes, uint32_t(get_element(x, y)));
        }
    }
    if (path == nullptr || !write_whole_file(path, bytes)) {
        VIZI_LOG(ClassMixtureCache)
            .warn("Could not open %s to write a cached class mixture", path ? path : "(null)");
        return 1;
    }
    return 0;
}

unsigned long ClassMixtureCache::read_class_mixture_cache(const char* path) {
    std::string bytes;
    bool opened = false;
    if (path == nullptr || !read_whole_file(path, kHeaderSize + 4 * kMaxWords, &bytes, &opened) ||
        bytes.size() < kHeaderSize) {
        return 1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const int32_t x_min = int32_t(get_u32(p));
    const int32_t y_min = int32_t(get_u32(p + 4));
    const int32_t x_max = int32_t(get_u32(p + 8));
    const int32_t y_max = int32_t(get_u32(p + 12));
    const int32_t classes = int32_t(get_u32(p + 16));
    // Nothing changes unless the header is sound and the file holds exactly its words.
    if (x_max < x_min || y_max < y_min || classes < 0 || classes > 32) {
        return 1;
    }
    const uint64_t width = uint64_t(int64_t(x_max) - x_min);
    const uint64_t height = uint64_t(int64_t(y_max) - y_min);
    if (width > INT32_MAX || height > INT32_MAX || width * height > kMaxWords ||
        bytes.size() != kHeaderSize + 4 * width * height) {
        return 1;
    }
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | p[20 + i];
    }
    double t;
    std::memcpy(&t, &bits, sizeof t);
    if (width * height == 0) {
        force_realloc_memory(0, 0);
    } else if (!force_realloc_memory(x_min, y_min, x_max, y_max)) {
        return 1;
    } else {
        const unsigned char* word = p + kHeaderSize;
        for (int32_t y = y_min; y < y_max; ++y) {
            for (int32_t x = x_min; x < x_max; ++x, word += 4) {
                set_element(x, y, get_u32(word));
            }
        }
    }
    threshold = t;
    class_dim = classes;
    return 0;
}

} // namespace Vudaviz
