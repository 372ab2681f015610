#pragma once

#include <crvbase/config_source.h>
#include <crvbase/logging.h>

#include <string>

namespace Vudaviz {

// Settings read and written through a configuration source by paths of key names. A path
// separates names by "/" or "\"; "name:n" picks the n-th sibling of that name (from 0). From
// no key the first name is that of the document's root element. The source is not owned.
class CRVBASE_API Configuration {
public:
    explicit Configuration(IConfigSource& source);
    virtual ~Configuration();

    IConfigSource& get_config_source() { return _source; }
    const IConfigSource& get_config_source() const { return _source; }
    IConfigSource::ConfigRoot get_config_root() const { return _config_root; }

    unsigned long init_source(const char* file_name);
    unsigned long init_source(IConfigSource::ConfigRoot root, const char* search_path);
    unsigned long commit();
    // The root element of the named repository; key is not used.
    const void* find_repository_key(const char* name, const void* key = nullptr) const;

    const void* find_key(const char* path) const;
    const void* find_key(const void* key, const char* path) const;
    // Makes the keys of the path that are missing and returns the last; an existing last key
    // is returned as it is rather than doubled.
    const void* create_key(const char* path);
    // Appends a child; "name:n" makes the missing children of that name up to position n.
    const void* create_sub_key(const void* parent, const char* name, bool commit);
    unsigned long delete_key(const void* key);
    unsigned long delete_key(const char* path);
    unsigned long delete_key(const void* key, const char* path);

    // A null value name means the key's own text. Numbers are read in the "C" notation
    // whatever the process locale is; text that begins with no number gives
    // RESULT_INVALID_TYPE and a number that does not fit RESULT_OUT_OF_BOUND, the out value
    // untouched in both cases.
    unsigned long get_value(const void* key, const char* path, const char* value_name,
                            std::string* out) const;
    unsigned long get_value(const void* key, const char* path, const char* value_name,
                            double* out) const;
    unsigned long get_value(const void* key, const char* path, const char* value_name,
                            long* out) const;
    unsigned long get_value(const void* key, const char* path, const char* value_name,
                            unsigned long* out) const;
    unsigned long get_value(const char* path, const char* value_name, std::string* out) const;
    unsigned long get_value(const char* path, const char* value_name, double* out) const;
    unsigned long get_value(const char* path, const char* value_name, long* out) const;
    unsigned long get_value(const char* path, const char* value_name, unsigned long* out) const;

    // Numbers are written as "%.12f", "%ld" or "%lu" would write them in the "C" locale.
    unsigned long set_value(const void* key, const char* path, const char* value_name,
                            const char* data, bool commit);
    unsigned long set_value(const void* key, const char* path, const char* value_name, double value,
                            bool commit);
    unsigned long set_value(const void* key, const char* path, const char* value_name, long value,
                            bool commit);
    unsigned long set_value(const void* key, const char* path, const char* value_name,
                            unsigned long value, bool commit);
    unsigned long set_value(const void* key, const char* path, const char* value_name, int value,
                            bool commit);
    unsigned long set_value(const char* path, const char* value_name, const char* data,
                            bool commit);
    unsigned long set_value(const char* path, const char* value_name, double value, bool commit);
    unsigned long set_value(const char* path, const char* value_name, long value, bool commit);
    unsigned long set_value(const char* path, const char* value_name, unsigned long value,
                            bool commit);
    unsigned long set_value(const char* path, const char* value_name, int value, bool commit);

    unsigned long delete_value(const void* key, const char* value_name);
    unsigned long delete_value(const char* path, const char* value_name);
    unsigned long delete_value(const void* key, const char* path, const char* value_name);

    // A series of integers such as "1, 3:6 -2" (ranges count up or down); count holds the
    // room in values and receives the number stored.
    unsigned long get_series(const void* key, const char* path, const char* value_name,
                             long* values, unsigned* count) const;
    unsigned long get_series(const char* path, const char* value_name, long* values,
                             unsigned* count) const;

    // The first key at the path, or among its later siblings of the same name, whose value
    // value_name is exactly value.
    const void* find_key_with_value(const char* path, const char* value_name,
                                    const char* value) const;
    const void* find_key_with_value(const void* key, const char* path, const char* value_name,
                                    const char* value) const;

    VIZI_LOG_DECLARE(Configuration)

protected:
    const void* find_sub_key(const void* key, const char* path) const;
    const void* find_value(const void* key, const char* path, const char* value_name,
                           std::string* data) const;
    const void* find_indexed_key_with_value(const void* key, int index, const char* value_name,
                                            const char* value) const;
    static unsigned long parse_long_series(const char* text, long* values, unsigned* count);

private:
    IConfigSource& _source;
    IConfigSource::ConfigRoot _config_root;
};

} // namespace Vudaviz
