#pragma once

#include <crvresource/resource_driver.h>

#include <string>

namespace Vudaviz {

class RuzAdeDatabase;
class RuzAdeKeypointList;
class RuzAdeQuery;

// The recognition front as a resource: a configured factory of keypoint lists, databases and
// queries, set up from the resource's parameters. It holds no recognition state of its own.
class CRVOBJREC_API IRuzAde : public ResourceDriverImpl {
public:
    static const char* const INTERFACE_ID;

    // The factory registered under the driver id when the library is loaded.
    static unsigned long create_resource(unsigned long id, const ResourceConfig& config,
                                         IResourceContainer& container, IResourceDriver** out);
    static const char* __get_driver_id();

    IRuzAde(unsigned long id, const ResourceConfig& config, IResourceContainer& container);

    // Nothing to start or stop: the driver is always active.
    unsigned long activate() override;
    unsigned long deactivate() override;
    bool is_active() override;
    unsigned long get_id(std::string* out) override;
    // The driver itself for INTERFACE_ID, with a reference for the caller.
    unsigned long obtain_interface(unsigned long ticket, const char* interface_id, void** out,
                                   unsigned int* extra) override;

    // New objects with the configured settings; the caller owns the one reference.
    RuzAdeKeypointList* create_keypoint_list() const;
    RuzAdeDatabase* create_database() const;
    RuzAdeQuery* create_query() const;

private:
    ~IRuzAde() override = default;

    float _feature_strength;
    float _feature_quality;
    bool _upsample;
    bool _merging;
    bool _allow_multiple;
    bool _use_coprocessor;
    std::string _coprocessor_driver;
    std::string _coprocessor_name;
};

} // namespace Vudaviz
