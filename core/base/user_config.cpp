#include <crvbase/acquirable.h>
#include <crvbase/configuration.h>
#include <crvbase/platform.h>
#include <crvbase/user_config.h>
#include <crvbase/xml_config_source.h>

#include "user_config_lookup.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Vudaviz::UserConfig {

namespace {

LoggingCategory& log() {
    static std::atomic<LoggingCategory*> category{nullptr};
    return vizi_log_category(category, "Vudaviz.Core.Base.UserConfig");
}

using ValueMap = std::map<std::string, std::string>;

struct Store {
    // The configuration is declared after its source, so it goes first.
    XmlConfigSource source;
    std::unique_ptr<Configuration> config;
    bool available = false;
    bool loaded = false;
    std::map<std::string, std::string> aliases;
    AcquirableMap<std::string, ValueMap> cache;
};

Store& store() {
    static Store instance;
    return instance;
}

// Runs under the cache's lock on the first call.
void load(Store& s) {
    s.loaded = true;
    std::string path;
    if (Platform::get_system_property(Platform::CONFIG_PATH, &path) == RESULT_SUCCESS &&
        s.source.set_search_path(path.c_str()) == RESULT_SUCCESS) {
        s.config = std::make_unique<Configuration>(s.source);
        s.available =
            s.config->init_source(IConfigSource::CONFIG_ROOT_USER, nullptr) == RESULT_SUCCESS;
    }
    s.aliases["VisualAvoidanceTolerance"] = "UserConfig/VisualAvoidance/Tolerance";
    s.aliases["ObstacleAvoidanceMethod"] = "UserConfig/ObstacleAvoidance/Method";
    if (!s.available)
        return;
    for (int i = 0;; ++i) {
        const std::string alias_path = "/UserConfig/Aliases/Alias:" + std::to_string(i);
        const void* key = s.config->find_key(alias_path.c_str());
        if (!key)
            break;
        std::string name;
        std::string value;
        if (s.config->get_value(key, nullptr, "name", &name) != RESULT_SUCCESS ||
            s.config->get_value(key, nullptr, "value", &value) != RESULT_SUCCESS) {
            log().warn("Unable to parse alias declaration in user configuration: Could not "
                       "find 'value' parameter.");
            continue;
        }
        s.aliases[name] = value;
    }
}

// Splits a key, after alias replacement, into key path and value name.
bool split_key(const Store& s, const char* key, std::string* key_path, std::string* value_name) {
    std::string text = key;
    if (!text.empty() && text[0] == '$') {
        auto alias = s.aliases.find(text.substr(1));
        text = alias == s.aliases.end() ? std::string() : alias->second;
    }
    const size_t last = text.rfind('/');
    const bool well_formed = !text.empty() && text.front() != '/' && text.back() != '/' &&
                             text.find("//") == std::string::npos && last != std::string::npos &&
                             text.find('/') != last;
    if (!well_formed) {
        log().warn("Malformed key + value. Valid keys should be of the form "
                   "root/key(1..n)/value");
        return false;
    }
    *key_path = text.substr(0, last);
    *value_name = text.substr(last + 1);
    return true;
}

// What both calls do first, under the cache's lock: load the store on the first call, check
// the arguments and split the key.
unsigned long prepare(Store& s, const AcquirableLock& lock, const char* key, bool have_data,
                      std::string* key_path, std::string* value_name) {
    if (!lock.is_held())
        return RESULT_ACQUISITION_ERROR;
    if (!s.loaded)
        load(s);
    if (!key || !have_data)
        return RESULT_INVALID_ARGUMENT;
    return split_key(s, key, key_path, value_name) ? RESULT_SUCCESS : RESULT_FAILURE;
}

} // namespace

unsigned long look_up_user_config(const char* key, std::optional<std::string>* value) {
    Store& s = store();
    AcquirableLock lock(s.cache);
    std::string key_path;
    std::string value_name;
    const unsigned long ready = prepare(s, lock, key, value != nullptr, &key_path, &value_name);
    if (ready != RESULT_SUCCESS)
        return ready;
    auto& cache = s.cache.get_map();
    auto cached_path = cache.find(key_path);
    if (cached_path != cache.end()) {
        auto cached = cached_path->second.find(value_name);
        if (cached != cached_path->second.end()) {
            *value = cached->second;
            return RESULT_SUCCESS;
        }
    }
    // No user configuration file is no error: the caller keeps its default.
    if (!s.available)
        return RESULT_SUCCESS;
    std::string text;
    if (s.config->get_value(key_path.c_str(), value_name.c_str(), &text) != RESULT_SUCCESS)
        return RESULT_FAILURE;
    cache[key_path][value_name] = text;
    *value = std::move(text);
    return RESULT_SUCCESS;
}

unsigned long get_user_config(const char* key, std::string* out) {
    std::optional<std::string> value;
    const unsigned long result = look_up_user_config(key, out ? &value : nullptr);
    if (result == RESULT_SUCCESS && value)
        *out = std::move(*value);
    return result;
}

unsigned long set_user_config(const char* key, const char* value, bool persist) {
    Store& s = store();
    AcquirableLock lock(s.cache);
    std::string key_path;
    std::string value_name;
    const unsigned long ready = prepare(s, lock, key, value != nullptr, &key_path, &value_name);
    if (ready != RESULT_SUCCESS)
        return ready;
    if (s.available && persist) {
        const void* found = s.config->find_key(key_path.c_str());
        if (!found)
            found = s.config->create_key(key_path.c_str());
        if (!found ||
            s.config->set_value(found, nullptr, value_name.c_str(), value, true) != RESULT_SUCCESS)
            return RESULT_FAILURE;
    }
    s.cache.get_map()[key_path][value_name] = value;
    return RESULT_SUCCESS;
}

} // namespace Vudaviz::UserConfig
