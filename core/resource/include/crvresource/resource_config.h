#pragma once

#include <crvbase/configuration.h>
#include <crvbase/logging.h>
#include <crvmath/euler_angles.h>
#include <crvmath/geometry3d.h>
#include <crvmath/matrix3.h>
#include <crvmath/vector3.h>

#include <list>
#include <string>

namespace Vudaviz {

class ResourceConfigParser;
class LinkConfig;

// A short arithmetic expression evaluated strictly left to right: numbers, "pi", "-pi", degree
// values ("90d"), joined by + - * /.
CRVRESOURCE_API double hw_atof(const char* text);

// A view onto one element of the resource configuration file (and optionally onto its
// type description file, whose parameters serve as defaults). Values are read when asked for.
class CRVRESOURCE_API BaseResourceConfig {
public:
    BaseResourceConfig(ResourceConfigParser& parser, const void* key);
    BaseResourceConfig(const BaseResourceConfig& other) = default;
    BaseResourceConfig& operator=(const BaseResourceConfig& other) = default;
    virtual ~BaseResourceConfig() = default;

    void set_key(const void* key) { _key = key; }
    void set_spec_key(const void* const& spec_key) { _spec_key = spec_key; }
    const void* get_key() const { return _key; }
    const void* get_spec_key() const { return _spec_key; }
    ResourceConfigParser& get_parser() const { return *_parser; }

    // The element's own id attribute; RESULT_NOT_FOUND when it has none.
    virtual unsigned long get_id(std::string* out) const;

    // The value of the element's Parameter of that name, else of the type description's.
    unsigned long get_parameter(const char* name, std::string* value) const;
    unsigned long get_parameter(const char* name, int* value) const;
    unsigned long get_parameter(const char* name, long* value) const;
    unsigned long get_parameter(const char* name, unsigned int* value) const;
    unsigned long get_parameter(const char* name, unsigned long* value) const;
    unsigned long get_parameter(const char* name, double* value) const;
    // Exactly "true" or "false"; anything else is RESULT_FAILURE with a warning.
    unsigned long get_parameter(const char* name, bool* value) const;
    unsigned long get_series_parameter(const char* name, long* values, unsigned int* count) const;
    // Sets (or adds) the element's own Parameter.
    unsigned long set_parameter(const char* name, const char* value);

    // x, y, z: all or none (RESULT_INVALID_CONFIGURATION for some, out unchanged).
    unsigned long parse_position_params(Vector3* out) const;
    // roll, pitch, yaw: all or none (RESULT_INVALID_CONFIGURATION for some; those found are set).
    unsigned long parse_orientation_params(EulerAngles* out) const;

    VIZI_LOG_DECLARE(BaseResourceConfig)

protected:
    // The Parameter element of that name, the element's own before the type description's.
    const void* find_parameter(const char* name) const;

private:
    ResourceConfigParser* _parser;
    const void* _key;
    const void* _spec_key;
};

class CRVRESOURCE_API ResourceConfig : public BaseResourceConfig {
public:
    ResourceConfig(ResourceConfigParser& parser, const void* key);
    virtual unsigned long get_driver(std::string* out) const;
    // Without a library anywhere, out becomes "__internal" and the result is RESULT_NOT_FOUND.
    virtual unsigned long get_library(std::string* out) const;
};

class CRVRESOURCE_API DeviceConfig : public ResourceConfig {
public:
    DeviceConfig(ResourceConfigParser& parser, const void* key);
    DeviceConfig(const DeviceConfig& other) = default;
    DeviceConfig& operator=(const DeviceConfig& other) = default;

    const char* get_bus_id() const { return _bus_id.c_str(); }
    void set_bus_id(const char* id) { _bus_id = id != nullptr ? id : ""; }
    const Vector3& get_position() const { return _position; }
    const Matrix3& get_rotation() const { return _rotation; }
    const EulerAngles& get_orientation() const { return _orientation; }
    LinkConfig* get_link() const { return _link; }

    virtual bool parse();
    virtual bool parse_position();
    virtual bool parse_orientation();
    virtual bool parse_unit_type();
    unsigned long get_unit_type(std::string* out);
    unsigned long parse_link_params();

private:
    std::string _bus_id;
    LinkConfig* _link;
    Vector3 _position;
    Matrix3 _rotation;
    EulerAngles _orientation;
    std::string _units;
};

// A bus owns its devices, so it is not copied.
struct CRVRESOURCE_API DeviceBusConfig : public ResourceConfig {
    DeviceBusConfig(ResourceConfigParser& parser, const void* key);
    DeviceBusConfig(const DeviceBusConfig&) = delete;
    DeviceBusConfig& operator=(const DeviceBusConfig&) = delete;
    ~DeviceBusConfig() override;

    std::list<DeviceConfig*> devices;
};

struct CRVRESOURCE_API DeviceGroupConfig : public ResourceConfig {
    DeviceGroupConfig(ResourceConfigParser& parser, const void* key);

    std::list<DeviceConfig*> member_devices;     // not owned
    std::list<DeviceGroupConfig*> member_groups; // not owned
};

class ChainConfig;

class CRVRESOURCE_API LinkConfig : public BaseResourceConfig {
public:
    LinkConfig(ResourceConfigParser& parser, const void* key);

    ChainConfig* chain;
    LinkConfig* parent; // the link before it in its chain, null for the first
    DHParams dh_params;
};

// A chain owns its links, so it is not copied.
class CRVRESOURCE_API ChainConfig : public BaseResourceConfig {
public:
    ChainConfig(ResourceConfigParser& parser, const void* key);
    ChainConfig(const ChainConfig&) = delete;
    ChainConfig& operator=(const ChainConfig&) = delete;
    ~ChainConfig() override;

    std::list<LinkConfig*> links;
};

enum ShapeTypeConfig {
    SHAPE_TYPE_OTHER = 0,
    SHAPE_TYPE_RECTANGULAR = 1,
};

class CRVRESOURCE_API ShapeConfig : public BaseResourceConfig {
public:
    ShapeConfig(ResourceConfigParser& parser, const void* key);

    const Vector3& get_position() const { return _position; }
    const Matrix3& get_rotation() const { return _rotation; }
    const EulerAngles& get_orientation() const { return _orientation; }
    LinkConfig* get_link() const { return _link; }
    ShapeTypeConfig get_type() const;

    virtual bool parse();
    virtual bool parse_position();
    virtual bool parse_orientation();

private:
    LinkConfig* _link;
    Vector3 _position;
    Matrix3 _rotation;
    EulerAngles _orientation;
};

class CRVRESOURCE_API ShapeRectConfig : public ShapeConfig {
public:
    ShapeRectConfig(ResourceConfigParser& parser, const void* key);

    bool parse() override;
    virtual bool parse_attributes();
    unsigned long get_dimensions(double* lx, double* ly, double* lz) const;

private:
    double _lx;
    double _ly;
    double _lz;
};

class CRVRESOURCE_API MotionConfig : public BaseResourceConfig {
public:
    MotionConfig(ResourceConfigParser& parser, const void* key);
    // Reads every limit present; missing ones keep their defaults. Always true.
    virtual bool parse();

    double lin_vel;
    double max_lin_vel;
    double lin_acc;
    double max_lin_acc;
    double ang_vel;
    double max_ang_vel;
    double ang_acc;
    double max_ang_acc;
};

// Reads "resource-config.xml" into lists of configuration objects, which it owns.
class CRVRESOURCE_API ResourceConfigParser : public Configuration {
public:
    explicit ResourceConfigParser(IConfigSource& source);
    ResourceConfigParser(const ResourceConfigParser&) = delete;
    ResourceConfigParser& operator=(const ResourceConfigParser&) = delete;
    ~ResourceConfigParser() override;

    // Kinematics, dimensions, devices, groups; bad entries are dropped, parsing goes on.
    unsigned long parse_config();

    const std::list<DeviceBusConfig*>& get_bus_list() const { return _buses; }
    const std::list<DeviceGroupConfig*>& get_group_list() const { return _groups; }
    const std::list<ChainConfig*>& get_chain_list() const { return _chains; }
    const std::list<ShapeConfig*>& get_shape_list() const { return _shapes; }
    const MotionConfig* get_motion_constraints() const { return _motion; }

    const DeviceBusConfig* get_bus_byname(const char* id) const;
    const DeviceGroupConfig* get_group_byname(const char* id) const;
    const DeviceConfig* get_device_byname(const char* id,
                                          const DeviceBusConfig** bus = nullptr) const;
    const std::list<DeviceConfig*>* get_device_bygroup(const char* group_id) const;
    const ShapeConfig* get_shape_byname(const char* id) const;
    LinkConfig* find_link(const char* id) const;
    const DHParams* get_link_parameters(const char* link_id) const;

    VIZI_LOG_DECLARE(ResourceConfigParser)

protected:
    Vector3 parse_vector(const void* key) const;
    bool parse_orientation(double* roll, double* pitch, double* yaw, const void* key) const;
    bool parse_position(LinkConfig** link, Vector3* position, const void* key) const;

private:
    unsigned long parse_kinematics();
    unsigned long parse_dimensions();
    unsigned long parse_devices();
    unsigned long parse_groups();
    // The root of repository "resource.<type>" when key has a type attribute: true with *spec
    // set (null without a type), false when the repository cannot be opened.
    bool find_spec(const void* key, const void** spec) const;

    std::list<DeviceBusConfig*> _buses;
    std::list<DeviceGroupConfig*> _groups;
    std::list<ChainConfig*> _chains;
    std::list<ShapeConfig*> _shapes;
    MotionConfig* _motion;
};

} // namespace Vudaviz
