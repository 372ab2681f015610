// A driver library for the resource tests, loaded by name. Its driver reports what happens to it
// through the logging category "Test.Drivers" and takes its behaviour from its parameters:
//   interface        the interface id it offers (default "Test.IThing"; others are answered
//                    with RESULT_NOT_IMPLEMENTED)
//   fail_activate    a result code that activate answers instead of succeeding
//   fail_deactivate  a result code that deactivate answers (it still stops)

#include <crvresource/resource_config.h>
#include <crvresource/resource_driver.h>

#include <cstring>
#include <new>
#include <string>

namespace {

using namespace Vudaviz;

LoggingCategory& events() {
    static LoggingCategory& category = LoggingCategory::get_instance("Test.Drivers");
    return category;
}

class TestDriver : public ResourceDriverImpl {
public:
    TestDriver(unsigned long ticket, const ResourceConfig& config, IResourceContainer& container)
        : ResourceDriverImpl(ticket, config, container) {
        config.get_id(&_id);
        if (config.get_parameter("interface", &_interface) != RESULT_SUCCESS)
            _interface = "Test.IThing";
        config.get_parameter("fail_activate", &_fail_activate);
        config.get_parameter("fail_deactivate", &_fail_deactivate);
        events().info("create %s", _id.c_str());
    }

    unsigned long activate() override {
        events().info("activate %s", _id.c_str());
        if (_fail_activate != RESULT_SUCCESS)
            return _fail_activate;
        _active = true;
        return RESULT_SUCCESS;
    }
    unsigned long deactivate() override {
        events().info("deactivate %s", _id.c_str());
        _active = false;
        return _fail_deactivate;
    }
    bool is_active() override { return _active; }
    unsigned long obtain_interface(unsigned long, const char* interface_id, void** out,
                                   unsigned int*) override {
        if (interface_id == nullptr || out == nullptr || _interface != interface_id)
            return RESULT_NOT_IMPLEMENTED;
        add_ref();
        *out = static_cast<IResourceDriver*>(this);
        return RESULT_SUCCESS;
    }

protected:
    ~TestDriver() override { events().info("destroy %s", _id.c_str()); }

private:
    std::string _id;
    std::string _interface;
    unsigned long _fail_activate = RESULT_SUCCESS;
    unsigned long _fail_deactivate = RESULT_SUCCESS;
    bool _active = false;
};

unsigned long create_test_driver(unsigned long ticket, const ResourceConfig& config,
                                 IResourceContainer& container, IResourceDriver** driver) {
    TestDriver* made = new (std::nothrow) TestDriver(ticket, config, container);
    if (made == nullptr)
        return RESULT_OUT_OF_MEMORY;
    *driver = made;
    return RESULT_SUCCESS;
}

[[maybe_unused]] const bool registered = [] {
    ResourceRegistry::register_resource(TEST_DRIVER_NAME, create_test_driver);
#ifdef TEST_GROUP_DRIVER_NAME
    ResourceRegistry::register_resource(TEST_GROUP_DRIVER_NAME, create_test_driver);
#endif
    return true;
}();

} // namespace
