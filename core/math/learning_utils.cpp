#include "crvmath/learning_utils.h"

#include "math_log.h"

#include <crvbase/result_code.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace Vudaviz {
namespace LearningUtils {

namespace {
std::atomic<LoggingCategory*> g_log{nullptr};
const char* const kCategory = "Vudaviz.Core.Math.LearningUtils";

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

bool read_u32(std::FILE* f, uint32_t* value) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, f) != 4) {
        return false;
    }
    *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
             uint32_t(bytes[3]) << 24;
    return true;
}

uint64_t file_size(std::FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

void warn_short(const std::string& name) {
    math_warn(&g_log, kCategory, "The training data file %s is shorter than its counts say.",
              name.c_str());
}
} // namespace

unsigned long read_speech_features(const char* control_path, Matrix<double>* features) {
    if (features == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    std::ifstream control(control_path != nullptr ? control_path : "", std::ios::binary);
    if (control_path == nullptr || !control) {
        math_warn(&g_log, kCategory, "Cannot open training data control file: %s",
                  control_path != nullptr ? control_path : "(null)");
        return RESULT_IO_ERROR;
    }

    // First pass: the total count, checked against what each file can hold before anything is
    // allocated for it.
    uint64_t total = 0;
    uint32_t dim = 0;
    unsigned names = 0;
    std::string name;
    while (control >> name) {
        File f(std::fopen(name.c_str(), "rb"));
        if (!f) {
            math_warn(&g_log, kCategory, "Cannot open the training data file: %s.", name.c_str());
            return RESULT_IO_ERROR;
        }
        uint32_t count = 0;
        if (!read_u32(f.get(), &count) || (count > 0 && !read_u32(f.get(), &dim))) {
            warn_short(name);
            return RESULT_IO_ERROR;
        }
        if (uint64_t(count) * (4 + 8 * uint64_t(dim)) > file_size(f.get()) - 4) {
            warn_short(name);
            return RESULT_IO_ERROR;
        }
        total += count;
        ++names;
    }
    if (total * uint64_t(dim) * sizeof(double) > (uint64_t(1) << 40)) {
        return RESULT_OUT_OF_MEMORY;
    }
    features->resize(uint32_t(total), dim);
    if (names == 0) {
        return RESULT_SUCCESS;
    }
    if (total > 0 && dim > 0 && features->data == nullptr) {
        return RESULT_OUT_OF_MEMORY;
    }

    control.clear();
    control.seekg(0);
    uint64_t row = 0;
    for (unsigned n = 0; n < names && control >> name; ++n) {
        File f(std::fopen(name.c_str(), "rb"));
        if (!f) {
            math_warn(&g_log, kCategory, "Cannot open the training data file, %s.", name.c_str());
            return RESULT_IO_ERROR;
        }
        uint32_t count = 0;
        if (!read_u32(f.get(), &count)) {
            warn_short(name);
            return RESULT_IO_ERROR;
        }
        for (uint32_t v = 0; v < count; ++v) {
            uint32_t vector_dim = 0;
            if (!read_u32(f.get(), &vector_dim)) {
                warn_short(name);
                return RESULT_IO_ERROR;
            }
            if (vector_dim != dim) {
                math_warn(&g_log, kCategory,
                          "Data dimensionality mistmatch: read %u, should have been %u.",
                          vector_dim, dim);
                return RESULT_PRECONDITION_ERROR;
            }
            // A file that grew since the first pass must not write past the rows counted.
            if (row >= total) {
                warn_short(name);
                return RESULT_IO_ERROR;
            }
            if (dim > 0 && std::fread(features->data[row], sizeof(double), dim, f.get()) != dim) {
                warn_short(name);
                return RESULT_IO_ERROR;
            }
            ++row;
        }
    }
    return RESULT_SUCCESS;
}

} // namespace LearningUtils
} // namespace Vudaviz
