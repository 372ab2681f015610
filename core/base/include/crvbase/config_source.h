#pragma once

#include <crvbase/result_code.h>

#include <string>

namespace Vudaviz {

// The store behind the configuration key tree. Keys and values are opaque handles; null means
// "none". Out strings are replaced only when something is found; a null out string is allowed.
class CRVBASE_API IConfigSource {
public:
    // The kind of a main document, fixed by the name of its root element.
    enum ConfigRoot : int {
        CONFIG_ROOT_NONE = 0,
        CONFIG_ROOT_OTHER = 1,
        CONFIG_ROOT_APPLICATIONS = 2,
        CONFIG_ROOT_BEHAVIORS = 3,
        CONFIG_ROOT_PERSONALITIES = 4,
        CONFIG_ROOT_RESOURCES = 5,
        CONFIG_ROOT_SEMANTICS = 6,
        CONFIG_ROOT_USER = 7,
    };

    virtual unsigned long init_source(const char* file_name) = 0;
    virtual unsigned long init_source(ConfigRoot root, const char* search_path) = 0;
    virtual const void* open_repository(const char* name) = 0;
    virtual void close_repository(const char* name) = 0;
    virtual ConfigRoot get_config_root() = 0;
    // With a null key, the document's root element.
    virtual const void* find_first(const void* key, std::string* name) = 0;
    virtual const void* find_next(const void* key, std::string* name) = 0;
    virtual const void* find_first_value(const void* key, std::string* name, std::string* data) = 0;
    virtual const void* find_next_value(const void* value, std::string* name,
                                        std::string* data) = 0;
    virtual const void* find_indexed_sub_key(const void* key, const char* name, int index) = 0;
    virtual bool get_key_name(const void* key, std::string* name) = 0;
    virtual bool get_value_data(const void* value, std::string* name, std::string* data) = 0;
    virtual const void* create_key(const void* parent, const char* name, bool commit) = 0;
    // A null name stands for the key's own text.
    virtual unsigned long set_value(const void* key, const char* name, const char* data,
                                    bool commit) = 0;
    virtual unsigned long delete_key(const void* key) = 0;
    virtual unsigned long delete_value(const void* value) = 0;
    virtual unsigned long commit() = 0;

protected:
    IConfigSource() = default;
    IConfigSource(const IConfigSource&) = default;
    IConfigSource& operator=(const IConfigSource&) = default;
    // Sources are destroyed through their own classes.
    ~IConfigSource() = default;
};

// The interface as a source declares it: every source implements all of it.
#define VIZI_CONFIG_SOURCE_OVERRIDES                                                               \
    unsigned long init_source(const char* file_name) override;                                     \
    unsigned long init_source(ConfigRoot root, const char* search_path) override;                  \
    const void* open_repository(const char* name) override;                                        \
    void close_repository(const char* name) override;                                              \
    ConfigRoot get_config_root() override;                                                         \
    const void* find_first(const void* key, std::string* name) override;                           \
    const void* find_next(const void* key, std::string* name) override;                            \
    const void* find_first_value(const void* key, std::string* name, std::string* data) override;  \
    const void* find_next_value(const void* value, std::string* name, std::string* data) override; \
    const void* find_indexed_sub_key(const void* key, const char* name, int index) override;       \
    bool get_key_name(const void* key, std::string* name) override;                                \
    bool get_value_data(const void* value, std::string* name, std::string* data) override;         \
    const void* create_key(const void* parent, const char* name, bool commit) override;            \
    unsigned long set_value(const void* key, const char* name, const char* data, bool commit)      \
        override;                                                                                  \
    unsigned long delete_key(const void* key) override;                                            \
    unsigned long delete_value(const void* value) override;                                        \
    unsigned long commit() override;

// A source that holds nothing.
class CRVBASE_API NullConfigSource : public IConfigSource {
public:
    NullConfigSource() = default;
    virtual ~NullConfigSource() = default;

    // commit: nothing to save, RESULT_FAILURE, as every change to this source fails.
    VIZI_CONFIG_SOURCE_OVERRIDES
};

} // namespace Vudaviz
