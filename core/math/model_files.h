#pragma once

#include <crvbase/configuration.h>
#include <crvbase/xml_config_source.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Vudaviz {

// Helpers of the statistical models' XML and binary files.

// Largest model the file readers build: components x (2 D x D matrices + mean), in doubles.
// Files are untrusted: a dimension is checked against this and against the numbers the file
// holds before anything is allocated for it.
constexpr uint64_t kMaxModelDoubles = uint64_t(1) << 24;
bool model_size_fits(uint64_t classes, uint64_t components, uint64_t dim);

// A decimal attribute of key read as strtol reads it.
unsigned long read_decimal(Configuration& cfg, const void* key, const char* name, long* out);

// How many numbers the "value" attribute of the child named child holds; false when the child,
// its value or its number list is missing or malformed.
bool count_listed_values(Configuration& cfg, const void* key, const char* child, unsigned* count);

// A model's own XML file: its source, the configuration over it and the root key.
struct ModelFile {
    XmlConfigSource source;
    Configuration cfg{source};
    const void* key = nullptr;
};
// A new file whose root element is root; failures are warned on log as the models word them.
unsigned long create_model_file(ModelFile* file, const char* path, const char* root,
                                LoggingCategory& log);
// An existing file read with "." as its search path.
unsigned long open_model_file(ModelFile* file, const char* path, const char* root,
                              LoggingCategory& log);

// The child "name" of parent whose "id" is index, or null.
const void* find_indexed_child(Configuration& cfg, const void* parent, const char* name,
                               unsigned int index);

// Writes a model's components under key through write; a failure is warned on log as "Failed
// to write the components of the <root>".
using ModelWriter = std::function<unsigned long(Configuration& cfg, const void* key)>;
unsigned long write_model_components(Configuration& cfg, const void* key, const char* root,
                                     LoggingCategory& log, const ModelWriter& write);
// A new file whose root element is root, with the model's components written under it.
unsigned long write_model_file(const char* path, const char* root, LoggingCategory& log,
                               const ModelWriter& write);
// A new child root of parent with "id" index, the model's components written under it;
// index_failure is the warning when the id cannot be set.
unsigned long write_indexed_model(Configuration& cfg, const void* parent, const char* root,
                                  unsigned int index, LoggingCategory& log,
                                  const char* index_failure, const ModelWriter& write);
// The child root of parent with "id" index, or null with a warning on log.
const void* find_indexed_model(Configuration& cfg, const void* parent, const char* root,
                               unsigned int index, LoggingCategory& log);

// Whole little-endian files: read at once (with a size limit) and written through a temporary
// file renamed over the target, so that a failed write leaves the old file.
bool read_whole_file(const char* path, uint64_t limit, std::string* bytes, bool* opened);
bool write_whole_file(const char* path, const std::string& bytes);

} // namespace Vudaviz
