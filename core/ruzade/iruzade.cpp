#include <crvobjrec/iruzade.h>
#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>
#include <crvresource/resource_config.h>

#include <atomic>
#include <cstring>
#include <new>

namespace Vudaviz {

namespace {

LoggingCategory& iruzade_log() {
    static std::atomic<LoggingCategory*> cache{nullptr};
    return vizi_log_category(cache, "Vudaviz.Core.RuzAde.IRuzAde");
}

const char* const kDriverId = "Vudaviz.IRuzAde";

// The first of the two names that the configuration gives, else the default.
float double_parameter(const ResourceConfig& config, const char* name, const char* other_name,
                       double fallback) {
    double value = fallback;
    if (config.get_parameter(name, &value) != RESULT_SUCCESS &&
        config.get_parameter(other_name, &value) != RESULT_SUCCESS)
        value = fallback;
    return static_cast<float>(value);
}

bool bool_parameter(const ResourceConfig& config, const char* name, bool fallback) {
    bool value = fallback;
    return config.get_parameter(name, &value) == RESULT_SUCCESS ? value : fallback;
}

template <class T> T* make_front_object(const char* class_name) {
    T* object = new (std::nothrow) T;
    if (object == nullptr)
        iruzade_log().warn("Failed to create an %s.", class_name);
    return object;
}

// The front's objects may not know the flag; they are handed out all the same.
template <class T>
void set_coprocessor(T* object, const std::string& driver, const std::string& name,
                     const char* kind) {
    if (object->set_flag("coprocessor-driver", driver.c_str(), name.c_str()) != RESULT_SUCCESS)
        iruzade_log().warn("could not set coprocessor-driver on %s", kind);
}

// An empty text counts as absent.
bool text_parameter(const ResourceConfig& config, const char* name, std::string* value) {
    return config.get_parameter(name, value) == RESULT_SUCCESS && !value->empty();
}

} // namespace

const char* const IRuzAde::INTERFACE_ID = kDriverId;

namespace {

// Registered when the library is loaded, so that resources naming the driver find it.
[[maybe_unused]] const unsigned long registration =
    ResourceRegistry::register_resource(kDriverId, IRuzAde::create_resource);

} // namespace

unsigned long IRuzAde::create_resource(unsigned long id, const ResourceConfig& config,
                                       IResourceContainer& container, IResourceDriver** out) {
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    IRuzAde* driver = new (std::nothrow) IRuzAde(id, config, container);
    if (driver == nullptr)
        return RESULT_OUT_OF_MEMORY;
    *out = driver;
    return RESULT_SUCCESS;
}

const char* IRuzAde::__get_driver_id() {
    return kDriverId;
}

IRuzAde::IRuzAde(unsigned long id, const ResourceConfig& config, IResourceContainer& container)
    : ResourceDriverImpl(id, config, container),
      _feature_strength(double_parameter(config, "peak_threshold", "feature_strength", 1.0)),
      _feature_quality(double_parameter(config, "max_dip", "feature_quality", 1.0)),
      _upsample(true), _merging(bool_parameter(config, "merging", true)),
      _allow_multiple(bool_parameter(config, "allow_multiple", false)), _use_coprocessor(false) {
    if (config.get_parameter("upsample", &_upsample) != RESULT_SUCCESS) {
        iruzade_log().warn("error parsing upsample parameter");
        _upsample = true;
    }
    const bool has_driver = text_parameter(config, "coprocessor_driver", &_coprocessor_driver);
    const bool has_name = text_parameter(config, "coprocessor_name", &_coprocessor_name);
    if (has_driver && has_name)
        _use_coprocessor = true;
    else if (has_driver)
        iruzade_log().warn("had 'coprocessor_driver' but no 'coprocessor_name': not allowed");
    else if (has_name)
        iruzade_log().warn("had 'coprocessor_name' but no 'coprocessor_driver': not allowed");
    LoggingCategoryPostfixed(&iruzade_log())
        .trace("IRuzAde::_use_coprocessor=%d", _use_coprocessor ? 1 : 0);
}

unsigned long IRuzAde::activate() {
    return RESULT_SUCCESS;
}

unsigned long IRuzAde::deactivate() {
    return RESULT_SUCCESS;
}

bool IRuzAde::is_active() {
    return true;
}

unsigned long IRuzAde::get_id(std::string* out) {
    if (out == nullptr)
        return RESULT_INVALID_ARGUMENT;
    *out = kDriverId;
    return RESULT_SUCCESS;
}

unsigned long IRuzAde::obtain_interface(unsigned long, const char* interface_id, void** out,
                                        unsigned int*) {
    if (interface_id == nullptr || out == nullptr || std::strcmp(interface_id, INTERFACE_ID) != 0)
        return RESULT_NOT_FOUND;
    // The container gives this reference back when the program releases the interface.
    add_ref();
    *out = this;
    return RESULT_SUCCESS;
}

RuzAdeKeypointList* IRuzAde::create_keypoint_list() const {
    RuzAdeKeypointList* list = make_front_object<RuzAdeKeypointList>("RuzAdeKeypointList");
    if (list == nullptr)
        return nullptr;
    list->set_flag("feature-quality", static_cast<double>(_feature_quality));
    list->set_flag("feature-strength", static_cast<double>(_feature_strength));
    list->set_flag("upsample", _upsample ? 1 : 0);
    if (_use_coprocessor)
        set_coprocessor(list, _coprocessor_driver, _coprocessor_name, "keypoint-list");
    return list;
}

RuzAdeDatabase* IRuzAde::create_database() const {
    RuzAdeDatabase* database = make_front_object<RuzAdeDatabase>("RuzAdeDatabase");
    if (database == nullptr)
        return nullptr;
    database->set_flag("allow-merging", _merging ? 1 : 0);
    if (_use_coprocessor)
        set_coprocessor(database, _coprocessor_driver, _coprocessor_name, "database");
    return database;
}

RuzAdeQuery* IRuzAde::create_query() const {
    RuzAdeQuery* query = make_front_object<RuzAdeQuery>("RuzAdeQuery");
    if (query != nullptr)
        query->set_flag("allow-multiple", _allow_multiple ? 1 : 0);
    return query;
}

} // namespace Vudaviz
