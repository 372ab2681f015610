#include <crvmath/numeric.h>
#include <crvresource/resource_config.h>

#include <cstdlib>

namespace Vudaviz {

VIZI_LOG_DEFINE(BaseResourceConfig, "Vudaviz.Core.Resource.ResourceConfigTypes")

double hw_atof(const char* text) {
    char stray = '\0';
    const double value = parse_pi_expressions(text, &stray);
    if (stray != '\0') {
        vizi_log_category(BaseResourceConfig::BaseResourceConfig__vizi_log,
                          BaseResourceConfig::BaseResourceConfig__vizi_log_category_name)
            .warn("Parameter value '%s' not fully parsed; unrecognized character '%c', "
                  "returning %f.",
                  text, stray, value);
    }
    return value;
}

BaseResourceConfig::BaseResourceConfig(ResourceConfigParser& parser, const void* key)
    : _parser(&parser), _key(key), _spec_key(nullptr) {}

unsigned long BaseResourceConfig::get_id(std::string* out) const {
    if (_key == nullptr) {
        return RESULT_NOT_FOUND;
    }
    return _parser->get_value(_key, nullptr, "id", out);
}

const void* BaseResourceConfig::find_parameter(const char* name) const {
    const void* found = nullptr;
    if (_key != nullptr) {
        found = _parser->find_key_with_value(_key, "Parameter", "name", name);
    }
    if (found == nullptr && _spec_key != nullptr) {
        found = _parser->find_key_with_value(_spec_key, "Parameter", "name", name);
    }
    return found;
}

unsigned long BaseResourceConfig::get_parameter(const char* name, std::string* value) const {
    if (name == nullptr || value == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const void* parameter = find_parameter(name);
    if (parameter == nullptr) {
        return RESULT_NOT_FOUND;
    }
    return _parser->get_value(parameter, nullptr, "value", value);
}

namespace {

// Reads the string value and converts it; the output is written only on success.
template <class T, class Convert>
unsigned long get_converted(const BaseResourceConfig& config, const char* name, T* value,
                            Convert convert) {
    if (name == nullptr || value == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    std::string text;
    const unsigned long result = config.get_parameter(name, &text);
    if (result == RESULT_SUCCESS) {
        *value = convert(text.c_str());
    }
    return result;
}

} // namespace

unsigned long BaseResourceConfig::get_parameter(const char* name, int* value) const {
    return get_converted(*this, name, value, [](const char* t) { return std::atoi(t); });
}

unsigned long BaseResourceConfig::get_parameter(const char* name, long* value) const {
    return get_converted(*this, name, value, [](const char* t) { return long(std::atoi(t)); });
}

unsigned long BaseResourceConfig::get_parameter(const char* name, unsigned int* value) const {
    return get_converted(*this, name, value,
                         [](const char* t) { return unsigned(std::strtoul(t, nullptr, 0)); });
}

unsigned long BaseResourceConfig::get_parameter(const char* name, unsigned long* value) const {
    return get_converted(*this, name, value,
                         [](const char* t) { return std::strtoul(t, nullptr, 0); });
}

unsigned long BaseResourceConfig::get_parameter(const char* name, double* value) const {
    return get_converted(*this, name, value, [](const char* t) { return hw_atof(t); });
}

unsigned long BaseResourceConfig::get_parameter(const char* name, bool* value) const {
    if (name == nullptr || value == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    std::string text;
    const unsigned long result = get_parameter(name, &text);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    if (text == "true") {
        *value = true;
    } else if (text == "false") {
        *value = false;
    } else {
        VIZI_LOG(BaseResourceConfig).warn("Bad value (%s) in a boolean parameter", text.c_str());
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

unsigned long BaseResourceConfig::get_series_parameter(const char* name, long* values,
                                                       unsigned int* count) const {
    if (name == nullptr || values == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const void* parameter = find_parameter(name);
    if (parameter == nullptr) {
        return RESULT_NOT_FOUND;
    }
    return _parser->get_series(parameter, nullptr, "value", values, count);
}

unsigned long BaseResourceConfig::set_parameter(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (_key == nullptr) {
        return RESULT_NOT_FOUND;
    }
    const void* parameter = _parser->find_key_with_value(_key, "Parameter", "name", name);
    if (parameter == nullptr) {
        parameter = _parser->create_sub_key(_key, "Parameter", false);
        if (parameter == nullptr) {
            return RESULT_FAILURE;
        }
    }
    unsigned long result = _parser->set_value(parameter, nullptr, "name", name, false);
    if (result == RESULT_SUCCESS) {
        result = _parser->set_value(parameter, nullptr, "value", value, false);
    }
    return result;
}

unsigned long BaseResourceConfig::parse_position_params(Vector3* out) const {
    double v[3];
    const char* names[3] = {"x", "y", "z"};
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        if (get_parameter(names[i], &v[i]) == RESULT_SUCCESS) {
            ++found;
        }
    }
    if (found == 0) {
        out->set(0.0, 0.0, 0.0);
        return RESULT_SUCCESS;
    }
    if (found == 3) {
        out->set(v[0], v[1], v[2]);
        return RESULT_SUCCESS;
    }
    std::string id;
    get_id(&id);
    VIZI_LOG(BaseResourceConfig)
        .warn("Position (x,y,z) only partially specified for device '%s'.", id.c_str());
    return RESULT_INVALID_CONFIGURATION;
}

unsigned long BaseResourceConfig::parse_orientation_params(EulerAngles* out) const {
    // EulerAngles index 0 is yaw, 1 pitch, 2 roll.
    const char* names[3] = {"roll", "pitch", "yaw"};
    const int index[3] = {2, 1, 0};
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        double value;
        if (get_parameter(names[i], &value) == RESULT_SUCCESS) {
            (*out)[index[i]] = value;
            ++found;
        }
    }
    if (found == 0) {
        out->set(0.0, 0.0, 0.0);
        return RESULT_SUCCESS;
    }
    if (found == 3) {
        return RESULT_SUCCESS;
    }
    std::string id;
    get_id(&id);
    VIZI_LOG(BaseResourceConfig)
        .warn("Roll, pitch, and yaw only partially specified for device '%s'.", id.c_str());
    return RESULT_INVALID_CONFIGURATION;
}

ResourceConfig::ResourceConfig(ResourceConfigParser& parser, const void* key)
    : BaseResourceConfig(parser, key) {}

unsigned long ResourceConfig::get_driver(std::string* out) const {
    unsigned long result = get_parser().get_value(get_key(), nullptr, "driver", out);
    if (result != RESULT_SUCCESS && get_spec_key() != nullptr) {
        result = get_parser().get_value(get_spec_key(), nullptr, "driver", out);
    }
    return result;
}

unsigned long ResourceConfig::get_library(std::string* out) const {
    const unsigned long result = get_parser().get_value(get_key(), nullptr, "library", out);
    if (result == RESULT_SUCCESS || get_spec_key() == nullptr) {
        return result;
    }
    if (get_parser().get_value(get_spec_key(), nullptr, "library", out) == RESULT_SUCCESS) {
        return RESULT_SUCCESS;
    }
    // Neither the entry nor its type description names a library: the driver is expected in the
    // default library. That is an answer, not a failure, so it comes with success.
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    *out = "__internal";
    return RESULT_SUCCESS;
}

DeviceConfig::DeviceConfig(ResourceConfigParser& parser, const void* key)
    : ResourceConfig(parser, key), _link(nullptr), _units("cm") {
    parse_position_params(&_position);
    if (parse_orientation_params(&_orientation) == RESULT_SUCCESS) {
        _rotation.set(_orientation);
    }
}

bool DeviceConfig::parse() {
    parse_unit_type();
    const bool position = parse_position();
    const bool orientation = parse_orientation();
    return position && orientation;
}

bool DeviceConfig::parse_position() {
    return parse_position_params(&_position) == RESULT_SUCCESS;
}

bool DeviceConfig::parse_orientation() {
    if (parse_orientation_params(&_orientation) != RESULT_SUCCESS) {
        return false;
    }
    _rotation.set(_orientation);
    return true;
}

bool DeviceConfig::parse_unit_type() {
    return get_parameter("units", &_units) == RESULT_SUCCESS;
}

unsigned long DeviceConfig::get_unit_type(std::string* out) {
    if (!parse_unit_type()) {
        return RESULT_FAILURE;
    }
    if (out != nullptr) {
        *out = _units;
    }
    return RESULT_SUCCESS;
}

unsigned long DeviceConfig::parse_link_params() {
    std::string name;
    const unsigned long result = get_parameter("link", &name);
    if (result != RESULT_SUCCESS) {
        return result;
    }
    if (name == "origin") {
        _link = nullptr;
        return RESULT_SUCCESS;
    }
    LinkConfig* link = get_parser().find_link(name.c_str());
    if (link == nullptr) {
        VIZI_LOG(BaseResourceConfig).warn("Link %s could not be found", name.c_str());
        return RESULT_NOT_FOUND;
    }
    _link = link;
    return RESULT_SUCCESS;
}

DeviceBusConfig::DeviceBusConfig(ResourceConfigParser& parser, const void* key)
    : ResourceConfig(parser, key) {}

DeviceBusConfig::~DeviceBusConfig() {
    for (DeviceConfig* device : devices) {
        delete device;
    }
}

DeviceGroupConfig::DeviceGroupConfig(ResourceConfigParser& parser, const void* key)
    : ResourceConfig(parser, key) {}

LinkConfig::LinkConfig(ResourceConfigParser& parser, const void* key)
    : BaseResourceConfig(parser, key), chain(nullptr), parent(nullptr) {}

ChainConfig::ChainConfig(ResourceConfigParser& parser, const void* key)
    : BaseResourceConfig(parser, key) {}

ChainConfig::~ChainConfig() {
    for (LinkConfig* link : links) {
        delete link;
    }
}

ShapeConfig::ShapeConfig(ResourceConfigParser& parser, const void* key)
    : BaseResourceConfig(parser, key), _link(nullptr) {}

ShapeTypeConfig ShapeConfig::get_type() const {
    std::string type;
    if (get_parser().get_value(get_key(), nullptr, "type", &type) == RESULT_SUCCESS &&
        type == "rectangular") {
        return SHAPE_TYPE_RECTANGULAR;
    }
    return SHAPE_TYPE_OTHER;
}

bool ShapeConfig::parse() {
    const bool orientation = parse_orientation();
    const bool position = parse_position();
    return orientation && position;
}

bool ShapeConfig::parse_position() {
    return parse_position_params(&_position) == RESULT_SUCCESS;
}

bool ShapeConfig::parse_orientation() {
    if (parse_orientation_params(&_orientation) != RESULT_SUCCESS) {
        return false;
    }
    _rotation.set(_orientation);
    return true;
}

ShapeRectConfig::ShapeRectConfig(ResourceConfigParser& parser, const void* key)
    : ShapeConfig(parser, key), _lx(0.0), _ly(0.0), _lz(0.0) {}

bool ShapeRectConfig::parse() {
    const bool attributes = parse_attributes();
    const bool position = parse_position();
    const bool orientation = parse_orientation();
    return attributes && position && orientation;
}

bool ShapeRectConfig::parse_attributes() {
    const char* names[3] = {"lx", "ly", "lz"};
    double* fields[3] = {&_lx, &_ly, &_lz};
    for (int i = 0; i < 3; ++i) {
        if (get_parameter(names[i], fields[i]) != RESULT_SUCCESS) {
            VIZI_LOG(BaseResourceConfig).warn("Failed to obtain shape attribute %s.", names[i]);
            return false;
        }
    }
    return true;
}

unsigned long ShapeRectConfig::get_dimensions(double* lx, double* ly, double* lz) const {
    if (lx != nullptr) {
        *lx = _lx;
    }
    if (ly != nullptr) {
        *ly = _ly;
    }
    if (lz != nullptr) {
        *lz = _lz;
    }
    return RESULT_SUCCESS;
}

MotionConfig::MotionConfig(ResourceConfigParser& parser, const void* key)
    : BaseResourceConfig(parser, key), lin_vel(20.0), max_lin_vel(30.0), lin_acc(25.0),
      max_lin_acc(50.0), ang_vel(0.525), max_ang_vel(1.05), ang_acc(3.141592653589793),
      max_ang_acc(3.141592653589793) {}

bool MotionConfig::parse() {
    const struct {
        const char* name;
        double* field;
    } limits[] = {{"lin_vel", &lin_vel}, {"max_lin_vel", &max_lin_vel},
                  {"lin_acc", &lin_acc}, {"max_lin_acc", &max_lin_acc},
                  {"ang_vel", &ang_vel}, {"max_ang_vel", &max_ang_vel},
                  {"ang_acc", &ang_acc}, {"max_ang_acc", &max_ang_acc}};
    for (const auto& limit : limits) {
        if (get_parameter(limit.name, limit.field) != RESULT_SUCCESS) {
            LoggingCategoryPostfixed(&VIZI_LOG(BaseResourceConfig))
                .trace("Failed to obtain motion attribute '%s'.", limit.name);
        }
    }
    return true;
}

} // namespace Vudaviz
