#include "model_files.h"

#include <crvbase/array.h>
#include <crvbase/result_code.h>
#include <crvmath/parse_utils.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace Vudaviz {

namespace {
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

unsigned long find_root_key(ModelFile* file, const char* root, LoggingCategory& log) {
    file->key = file->cfg.find_key(root);
    if (file->key == nullptr) {
        log.warn("Failed on getting key '%s'", root);
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

} // namespace

bool model_size_fits(uint64_t classes, uint64_t components, uint64_t dim) {
    if (classes == 0 || components == 0 || dim == 0 || dim > kMaxModelDoubles ||
        components > kMaxModelDoubles || classes > kMaxModelDoubles) {
        return false;
    }
    const uint64_t per_component = 2 * dim * dim + dim + 2;
    return per_component <= kMaxModelDoubles / components &&
           per_component * components <= kMaxModelDoubles / classes;
}

unsigned long read_decimal(Configuration& cfg, const void* key, const char* name, long* out) {
    std::string text;
    const unsigned long result = cfg.get_value(key, nullptr, name, &text);
    if (result == RESULT_SUCCESS) {
        *out = std::strtol(text.c_str(), nullptr, 10);
    }
    return result;
}

bool count_listed_values(Configuration& cfg, const void* key, const char* child, unsigned* count) {
    std::string text;
    if (cfg.get_value(key, child, "value", &text) != RESULT_SUCCESS) {
        return false;
    }
    DoubleArray values;
    if (ParseUtils::parse_double_array(text.c_str(), &values) != RESULT_SUCCESS) {
        return false;
    }
    *count = values.size();
    return true;
}

unsigned long create_model_file(ModelFile* file, const char* path, const char* root,
                                LoggingCategory& log) {
    const unsigned long result =
        file->source.create_source(XmlConfigSource::CREATE_FILE_PATH_AS_GIVEN, path, root);
    if (result != RESULT_SUCCESS) {
        log.warn("Failed on create_source () for '%s'", path);
        return result;
    }
    return find_root_key(file, root, log);
}

unsigned long open_model_file(ModelFile* file, const char* path, const char* root,
                              LoggingCategory& log) {
    file->source.set_search_path(".");
    const unsigned long result = file->cfg.init_source(path);
    if (result != RESULT_SUCCESS) {
        log.warn("Failed on init_source () for '%s'", path);
        return result;
    }
    return find_root_key(file, root, log);
}

const void* find_indexed_child(Configuration& cfg, const void* parent, const char* name,
                               unsigned int index) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    return cfg.find_key_with_value(parent, name, "id", text);
}

unsigned long write_model_components(Configuration& cfg, const void* key, const char* root,
                                     LoggingCategory& log, const ModelWriter& write) {
    const unsigned long result = write(cfg, key);
    if (result != RESULT_SUCCESS) {
        log.warn("Failed to write the components of the %s", root);
    }
    return result;
}

unsigned long write_model_file(const char* path, const char* root, LoggingCategory& log,
                               const ModelWriter& write) {
    ModelFile file;
    const unsigned long result = create_model_file(&file, path, root, log);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    return write_model_components(file.cfg, file.key, root, log, write);
}

unsigned long write_indexed_model(Configuration& cfg, const void* parent, const char* root,
                                  unsigned int index, LoggingCategory& log,
                                  const char* index_failure, const ModelWriter& write) {
    if (parent == nullptr) {
        log.warn("Null ConfigKey for parent");
        return RESULT_FAILURE;
    }
    const void* key = cfg.create_sub_key(parent, root, true);
    if (key == nullptr) {
        log.warn("Failed on getting key '%s'", root);
        return RESULT_FAILURE;
    }
    const unsigned long result = cfg.set_value(key, nullptr, "id", (unsigned long)index, true);
    if (result != RESULT_SUCCESS) {
        log.warn("%s", index_failure);
        return result;
    }
    return write_model_components(cfg, key, root, log, write);
}

const void* find_indexed_model(Configuration& cfg, const void* parent, const char* root,
                               unsigned int index, LoggingCategory& log) {
    if (parent == nullptr) {
        log.warn("Null ConfigKey for parent");
        return nullptr;
    }
    const void* key = find_indexed_child(cfg, parent, root, index);
    if (key == nullptr) {
        char index_text[16];
        std::snprintf(index_text, sizeof index_text, "%d", index);
        log.warn("Failed on getting key '%s' with 'id=%s'", root, index_text);
    }
    return key;
}

bool read_whole_file(const char* path, uint64_t limit, std::string* bytes, bool* opened) {
    File f(std::fopen(path, "rb"));
    *opened = f != nullptr;
    if (!f) {
        return false;
    }
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        if (bytes->size() + n > limit) {
            return false;
        }
        bytes->append(buffer, n);
    }
    return std::ferror(f.get()) == 0;
}

bool write_whole_file(const char* path, const std::string& bytes) {
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path) == 0) {
        return true;
    }
    std::remove(temporary.c_str());
    return false;
}

} // namespace Vudaviz
