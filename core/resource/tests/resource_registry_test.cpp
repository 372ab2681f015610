#include "driver_test_support.h"

#include <crvbase/xml_config_source.h>
#include <crvresource/resource_config.h>
#include <crvresource/resource_driver.h>
#include <crvresource/resource_manager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

const char* kRegistryResources = R"(<?xml version="1.0"?>
<Resources>
  <Devices>
    <DeviceBus id="inproc" driver="Test.InProcess"/>
    <DeviceBus id="nolibrary" driver="Test.Absent"/>
    <DeviceBus id="internal" driver="Test.Absent" library="__internal"/>
    <DeviceBus id="missinglib" driver="Test.Absent" library="no_such_driver_library"/>
    <DeviceBus id="wronglib" driver="Test.Absent" library="crvresource_test_other_drivers"/>
    <DeviceBus id="byname" driver="Test.Driver" library="crvresource_test_drivers"/>
    <DeviceBus id="sibling" driver="Vudaviz.ResourceGroup" library="crvresource_test_drivers"/>
  </Devices>
</Resources>
)";

// A driver made inside the test program.
class InProcessDriver : public ResourceDriverImpl {
public:
    using ResourceDriverImpl::ResourceDriverImpl;
    unsigned long activate() override { return RESULT_SUCCESS; }
    unsigned long deactivate() override { return RESULT_SUCCESS; }
    bool is_active() override { return false; }
    unsigned long obtain_interface(unsigned long, const char*, void**, unsigned int*) override {
        return RESULT_NOT_FOUND;
    }
};

// Trace lines carry the category's last name after them.
std::string traced(const std::string& message) {
    return message + " [resourceregistry]";
}

int first_factory_calls = 0;

unsigned long first_factory(unsigned long ticket, const ResourceConfig& config,
                            IResourceContainer& container, IResourceDriver** driver) {
    ++first_factory_calls;
    *driver = new InProcessDriver(ticket, config, container);
    return RESULT_SUCCESS;
}

unsigned long second_factory(unsigned long, const ResourceConfig&, IResourceContainer&,
                             IResourceDriver**) {
    return RESULT_FAILURE;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(parser.init_source(IConfigSource::CONFIG_ROOT_RESOURCES, dir.path()),
                  RESULT_SUCCESS);
        ASSERT_EQ(parser.parse_config(), RESULT_SUCCESS);
        ASSERT_EQ(manager.get_resource_container(0, &container), RESULT_SUCCESS);
    }
    const ResourceConfig& config(const char* id) {
        const ResourceConfig* found = parser.get_bus_byname(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    test_support::ConfigDir dir{kRegistryResources};
    XmlConfigSource source;
    ResourceConfigParser parser{source};
    ResourceManager manager;
    IResourceContainer* container = nullptr;
};

} // namespace

TEST_F(RegistryTest, FirstRegistrationOfANameStays) {
    EXPECT_EQ(ResourceRegistry::register_resource("Test.InProcess", first_factory), RESULT_SUCCESS);
    EXPECT_EQ(ResourceRegistry::register_resource("Test.InProcess", second_factory),
              RESULT_ALREADY_EXISTS);

    IResourceDriver* driver = nullptr;
    first_factory_calls = 0;
    ASSERT_EQ(ResourceRegistry::create_resource(7, config("inproc"), *container, &driver),
              RESULT_SUCCESS);
    EXPECT_EQ(first_factory_calls, 1);
    auto* base = static_cast<ResourceDriverImpl*>(driver);
    EXPECT_EQ(base->get_ticket(), 7u);
    EXPECT_EQ(&base->get_container(), container);
    driver->remove_ref();

    EXPECT_EQ(ResourceRegistry::unregister_resource(0, "Test.InProcess"), RESULT_SUCCESS);
    EXPECT_EQ(ResourceRegistry::unregister_resource(0, "Test.InProcess"), RESULT_NOT_FOUND);
    EXPECT_EQ(ResourceRegistry::create_resource(0, config("inproc"), *container, &driver),
              RESULT_NOT_FOUND);
}

TEST_F(RegistryTest, DriverBaseAnswersForTheResource) {
    InProcessDriver* driver = new InProcessDriver(config("inproc"), *container, 3);
    std::string id;
    EXPECT_EQ(driver->get_id(&id), RESULT_SUCCESS);
    EXPECT_EQ(id, "inproc");
    EXPECT_EQ(driver->query(0), RESULT_NOT_IMPLEMENTED);
    EXPECT_FALSE(driver->get_poll());
    EXPECT_EQ(driver->set_poll(250, true), RESULT_SUCCESS);
    EXPECT_TRUE(driver->get_poll());
    EXPECT_EQ(driver->add_ref(), 2u);
    EXPECT_EQ(driver->ref_count(), 2u);
    EXPECT_EQ(driver->remove_ref(), 1u);
    EXPECT_EQ(driver->remove_ref(), 0u); // deleted; the sanitizer sees a leak otherwise
}

TEST_F(RegistryTest, MissingDriverIsLookedForInTheConfiguredLibrary) {
    const struct {
        const char* resource;
        unsigned long result;
        std::vector<std::string> messages;
    } cases[] = {
        {"nolibrary", RESULT_NOT_FOUND, {"Failed to get library name for driver Test.Absent"}},
        {"internal",
         RESULT_NOT_FOUND,
         {"Failed to find resource driver Test.Absent in default library"}},
        {"missinglib", RESULT_NOT_FOUND, {"Failed to load library 'no_such_driver_library'"}},
        // The library loads but registers other drivers; their names are listed.
        {"wronglib",
         RESULT_NOT_FOUND,
         {traced("Able to load library 'crvresource_test_other_drivers'"),
          traced("Failed to lookup resource 'Test.Absent' after the\ndriver "
                 "library'crvresource_test_other_drivers' listed in its schema was loaded.\nIs "
                 "the wrong driver library listed in the resource schema or the\nresource id "
                 "was mispelled?"),
          traced("List of all registered drivers:"), traced("  >>  Test.Unrelated")}},
    };
    for (const auto& c : cases) {
        test_support::LogRecorder log("Vudaviz.Core.Resource.ResourceRegistry");
        IResourceDriver* driver = nullptr;
        EXPECT_EQ(ResourceRegistry::create_resource(0, config(c.resource), *container, &driver),
                  c.result)
            << c.resource;
        EXPECT_EQ(driver, nullptr);
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.contains(message)) << c.resource << ": " << message;
        if (std::string(c.resource) != "wronglib") {
            EXPECT_FALSE(
                log.contains(traced("Able to load library 'crvresource_test_other_drivers'")));
        }
    }
}

TEST_F(RegistryTest, DriverLibraryIsLoadedByNameOnce) {
    test_support::LogRecorder log("Vudaviz.Core.Resource.ResourceRegistry");
    test_support::LogRecorder events("Test.Drivers");
    IResourceDriver* first = nullptr;
    ASSERT_EQ(ResourceRegistry::create_resource(0, config("byname"), *container, &first),
              RESULT_SUCCESS);
    // The library registered both its drivers when it was loaded; the second is found at once.
    IResourceDriver* second = nullptr;
    ASSERT_EQ(ResourceRegistry::create_resource(0, config("sibling"), *container, &second),
              RESULT_SUCCESS);
    EXPECT_EQ(events.messages(), (std::vector<std::string>{"create byname", "create sibling"}));
    std::vector<std::string> loads;
    for (const std::string& message : log.messages()) {
        if (message.rfind("Able to load library", 0) == 0)
            loads.push_back(message);
    }
    EXPECT_EQ(loads, (std::vector<std::string>{
                         traced("Able to load library 'crvresource_test_drivers'")}));
    std::string id;
    EXPECT_EQ(second->get_id(&id), RESULT_SUCCESS);
    EXPECT_EQ(id, "sibling");
    first->remove_ref();
    second->remove_ref();
    EXPECT_EQ(events.messages().back(), "destroy sibling");
}
