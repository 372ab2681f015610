#include <crvbase/vizi_snprintf.h>
#include <crvmath/numeric.h>
#include <crvresource/resource_config.h>

#include <memory>
#include <new>

namespace Vudaviz {

VIZI_LOG_DEFINE(ResourceConfigParser, "Vudaviz.Core.Resource.ResourceConfigParser")

namespace {

constexpr unsigned kPathSize = 1000;

template <class List, class T = std::remove_pointer_t<typename List::value_type>>
T* find_by_id(const List& list, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    for (T* item : list) {
        std::string own;
        if (item->get_id(&own) == RESULT_SUCCESS && own == id) {
            return item;
        }
    }
    return nullptr;
}

} // namespace

ResourceConfigParser::ResourceConfigParser(IConfigSource& source)
    : Configuration(source), _motion(nullptr) {}

ResourceConfigParser::~ResourceConfigParser() {
    for (DeviceBusConfig* bus : _buses) {
        delete bus;
    }
    for (DeviceGroupConfig* group : _groups) {
        delete group;
    }
    for (ChainConfig* chain : _chains) {
        delete chain;
    }
    for (ShapeConfig* shape : _shapes) {
        delete shape;
    }
    delete _motion;
}

unsigned long ResourceConfigParser::parse_config() {
    if (parse_kinematics() != RESULT_SUCCESS || parse_dimensions() != RESULT_SUCCESS ||
        parse_devices() != RESULT_SUCCESS || parse_groups() != RESULT_SUCCESS) {
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

bool ResourceConfigParser::find_spec(const void* key, const void** spec) const {
    *spec = nullptr;
    std::string type;
    if (get_value(key, nullptr, "type", &type) != RESULT_SUCCESS) {
        return true;
    }
    *spec = find_repository_key(("resource." + type).c_str());
    return *spec != nullptr;
}

unsigned long ResourceConfigParser::parse_kinematics() {
    char path[kPathSize];
    for (int i = 0;; ++i) {
        vizi_snprintf(path, kPathSize, "%s/Chain:%d", "Resources/Kinematics", i);
        const void* chain_key = find_key(path);
        if (chain_key == nullptr) {
            break;
        }
        auto chain = std::make_unique<ChainConfig>(*this, chain_key);
        if (chain->get_id(nullptr) != RESULT_SUCCESS) {
            continue;
        }
        ChainConfig* owned = chain.release();
        _chains.push_back(owned);
        for (int j = 0;; ++j) {
            vizi_snprintf(path, kPathSize, "Link:%d", j);
            const void* link_key = find_key(chain_key, path);
            if (link_key == nullptr) {
                break;
            }
            auto link = std::make_unique<LinkConfig>(*this, link_key);
            if (link->get_id(nullptr) != RESULT_SUCCESS) {
                continue;
            }
            link->chain = owned;
            link->parent = owned->links.empty() ? nullptr : owned->links.back();
            const void* dh = find_key(link_key, "DHParameters");
            if (dh != nullptr) {
                const struct {
                    const char* name;
                    double* field;
                } values[] = {{"theta", &link->dh_params.theta},
                              {"d", &link->dh_params.d},
                              {"a", &link->dh_params.a},
                              {"alpha", &link->dh_params.alpha}};
                for (const auto& value : values) {
                    std::string text;
                    if (get_value(dh, nullptr, value.name, &text) == RESULT_SUCCESS) {
                        *value.field = hw_atof(text.c_str());
                    }
                }
            }
            owned->links.push_back(link.release());
        }
    }
    return RESULT_SUCCESS;
}

unsigned long ResourceConfigParser::parse_dimensions() {
    char path[kPathSize];
    const char* section = "Resources/Dimensions";
    for (int i = 0;; ++i) {
        vizi_snprintf(path, kPathSize, "%s/Shape:%d", section, i);
        const void* shape_key = find_key(path);
        if (shape_key == nullptr) {
            break;
        }
        std::string type;
        if (get_value(shape_key, nullptr, "type", &type) != RESULT_SUCCESS) {
            continue;
        }
        if (type != "rectangular") {
            VIZI_LOG(ResourceConfigParser).warn("Invalid shape type %s, skipping", type.c_str());
            continue;
        }
        auto shape = std::make_unique<ShapeRectConfig>(*this, shape_key);
        if (shape->parse()) {
            _shapes.push_back(shape.release());
        }
    }
    vizi_snprintf(path, kPathSize, "%s/Motion", section);
    auto motion = std::make_unique<MotionConfig>(*this, find_key(path));
    if (motion->parse()) {
        delete _motion;
        _motion = motion.release();
    }
    return RESULT_SUCCESS;
}

unsigned long ResourceConfigParser::parse_devices() {
    char path[kPathSize];
    for (int i = 0;; ++i) {
        vizi_snprintf(path, kPathSize, "%s/DeviceBus:%d", "Resources/Devices", i);
        const void* bus_key = find_key(path);
        if (bus_key == nullptr) {
            break;
        }
        std::unique_ptr<DeviceBusConfig> bus(new (std::nothrow) DeviceBusConfig(*this, bus_key));
        if (!bus) {
            VIZI_LOG(ResourceConfigParser).warn("Can't create bus.");
            continue;
        }
        std::string bus_id;
        if (bus->get_id(&bus_id) != RESULT_SUCCESS) {
            VIZI_LOG(ResourceConfigParser).warn("Can't get bus id.");
            continue;
        }
        const void* spec = nullptr;
        if (!find_spec(bus_key, &spec)) {
            VIZI_LOG(ResourceConfigParser).warn("Can't find spec for bus %s.", bus_id.c_str());
        }
        bus->set_spec_key(spec);
        if (bus->get_driver(nullptr) != RESULT_SUCCESS) {
            VIZI_LOG(ResourceConfigParser).warn("Can't get bus driver.");
            continue;
        }
        for (int j = 0;; ++j) {
            vizi_snprintf(path, kPathSize, "Device:%d", j);
            const void* device_key = find_key(bus_key, path);
            if (device_key == nullptr) {
                break;
            }
            auto device = std::make_unique<DeviceConfig>(*this, device_key);
            if (device->get_id(nullptr) != RESULT_SUCCESS) {
                continue;
            }
            device->set_bus_id(bus_id.c_str());
            const void* device_spec = nullptr;
            if (!find_spec(device_key, &device_spec)) {
                continue;
            }
            device->set_spec_key(device_spec);
            if (device->parse()) {
                bus->devices.push_back(device.release());
            }
        }
        _buses.push_back(bus.release());
    }
    return RESULT_SUCCESS;
}

unsigned long ResourceConfigParser::parse_groups() {
    char path[kPathSize];
    for (int i = 0;; ++i) {
        vizi_snprintf(path, kPathSize, "%s/Group:%d", "Resources/Groups", i);
        const void* group_key = find_key(path);
        if (group_key == nullptr) {
            break;
        }
        auto group = std::make_unique<DeviceGroupConfig>(*this, group_key);
        if (group->get_id(nullptr) != RESULT_SUCCESS) {
            continue;
        }
        const void* spec = nullptr;
        if (!find_spec(group_key, &spec)) {
            continue;
        }
        group->set_spec_key(spec);
        if (group->get_driver(nullptr) != RESULT_SUCCESS) {
            continue;
        }
        for (int j = 0;; ++j) {
            vizi_snprintf(path, kPathSize, "Member:%d", j);
            const void* member_key = find_key(group_key, path);
            std::string member_id;
            if (member_key == nullptr ||
                get_value(member_key, nullptr, "member_id", &member_id) != RESULT_SUCCESS) {
                break;
            }
            if (const DeviceConfig* device = get_device_byname(member_id.c_str())) {
                group->member_devices.push_back(const_cast<DeviceConfig*>(device));
            } else if (const DeviceGroupConfig* member = get_group_byname(member_id.c_str())) {
                group->member_groups.push_back(const_cast<DeviceGroupConfig*>(member));
            }
        }
        _groups.push_back(group.release());
    }
    return RESULT_SUCCESS;
}

const DeviceBusConfig* ResourceConfigParser::get_bus_byname(const char* id) const {
    return find_by_id(_buses, id);
}

const DeviceGroupConfig* ResourceConfigParser::get_group_byname(const char* id) const {
    return find_by_id(_groups, id);
}

const DeviceConfig* ResourceConfigParser::get_device_byname(const char* id,
                                                            const DeviceBusConfig** bus) const {
    for (const DeviceBusConfig* candidate : _buses) {
        if (const DeviceConfig* device = find_by_id(candidate->devices, id)) {
            if (bus != nullptr) {
                *bus = candidate;
            }
            return device;
        }
    }
    return nullptr;
}

const std::list<DeviceConfig*>*
ResourceConfigParser::get_device_bygroup(const char* group_id) const {
    const DeviceGroupConfig* group = get_group_byname(group_id);
    return group != nullptr ? &group->member_devices : nullptr;
}

const ShapeConfig* ResourceConfigParser::get_shape_byname(const char* id) const {
    return find_by_id(_shapes, id);
}

LinkConfig* ResourceConfigParser::find_link(const char* id) const {
    for (const ChainConfig* chain : _chains) {
        if (LinkConfig* link = find_by_id(chain->links, id)) {
            return link;
        }
    }
    return nullptr;
}

const DHParams* ResourceConfigParser::get_link_parameters(const char* link_id) const {
    const LinkConfig* link = find_link(link_id);
    return link != nullptr ? &link->dh_params : nullptr;
}

Vector3 ResourceConfigParser::parse_vector(const void* key) const {
    Vector3 v;
    const char* names[3] = {"x", "y", "z"};
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (get_value(key, nullptr, names[i], &text) == RESULT_SUCCESS) {
            v[i] = hw_atof(text.c_str());
        } else {
            VIZI_LOG(ResourceConfigParser)
                .warn("Vector (%s) missing %s coordinate; using 0", text.c_str(), names[i]);
        }
    }
    return v;
}

bool ResourceConfigParser::parse_orientation(double* roll, double* pitch, double* yaw,
                                             const void* key) const {
    const char* names[3] = {"roll", "pitch", "yaw"};
    double* out[3] = {roll, pitch, yaw};
    for (int i = 0; i < 3; ++i) {
        std::string text;
        const double value = get_value(key, nullptr, names[i], &text) == RESULT_SUCCESS
                                 ? hw_atof(text.c_str())
                                 : 0.0;
        if (out[i] != nullptr) {
            *out[i] = value;
        }
    }
    return true;
}

bool ResourceConfigParser::parse_position(LinkConfig** link, Vector3* position,
                                          const void* key) const {
    std::string name;
    if (get_value(key, nullptr, "link", &name) != RESULT_SUCCESS) {
        return false;
    }
    LinkConfig* found = nullptr;
    if (name != "origin") {
        found = find_link(name.c_str());
        if (found == nullptr) {
            VIZI_LOG(ResourceConfigParser).warn("Link %s could not be found", name.c_str());
            return false;
        }
    }
    if (link != nullptr) {
        *link = found;
    }
    if (position != nullptr) {
        *position = parse_vector(key);
    }
    return true;
}

} // namespace Vudaviz
