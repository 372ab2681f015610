#include "driver_test_support.h"

#include <crvresource/resource_config.h>
#include <crvresource/resource_manager.h>
#include <crvresource/resource_utils.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace Vudaviz;
using Messages = std::vector<std::string>;

namespace {

// Creation order: bus, cam, arm, broken, deadbus, orphan, grp. The second "arm" and the bus
// whose driver no library provides are not created; "cam" finds its driver through its type.
const char* kResources = R"(<?xml version="1.0"?>
<Resources>
  <Devices>
    <DeviceBus id="bus" driver="Test.Driver" library="crvresource_test_drivers">
      <Device id="cam" type="Thing"/>
      <Device id="arm" driver="Test.Driver" library="crvresource_test_drivers">
        <Parameter name="interface" value="Test.IArm"/>
      </Device>
      <Device id="arm" driver="Test.Driver" library="crvresource_test_drivers"/>
      <Device id="broken" type="Thing"><Parameter name="fail_activate" value="21"/></Device>
    </DeviceBus>
    <DeviceBus id="deadbus" driver="Test.Driver" library="crvresource_test_drivers">
      <Parameter name="fail_activate" value="17"/>
      <Device id="orphan" type="Thing"/>
    </DeviceBus>
    <DeviceBus id="nobus" driver="Missing.Driver" library="crvresource_test_other_drivers">
      <Device id="never" type="Thing"/>
    </DeviceBus>
  </Devices>
  <Groups>
    <Group id="grp" driver="Vudaviz.ResourceGroup" library="crvresource_test_drivers">
      <Member member_id="cam"/><Member member_id="never"/>
    </Group>
  </Groups>
</Resources>
)";

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.add_spec("Thing",
                     R"(<Thing driver="Test.Driver" library="crvresource_test_drivers"/>)");
    }
    // The manager over the test configuration, with what it logged while loading.
    void load() {
        unsigned long result = 1;
        manager = std::make_unique<ResourceManager>(dir.path(), &result);
        ASSERT_EQ(result, RESULT_SUCCESS);
        ASSERT_EQ(manager->get_resource_container(0, &container), RESULT_SUCCESS);
    }

    test_support::ConfigDir dir{kResources};
    test_support::LogRecorder events{"Test.Drivers"};
    test_support::LogRecorder log{"Vudaviz.Core.Resource.ResourceManager"};
    std::unique_ptr<ResourceManager> manager;
    IResourceContainer* container = nullptr;
};

} // namespace

TEST_F(ManagerTest, DriversLiveThroughActivationAndDeactivationInCreationOrder) {
    load();
    EXPECT_EQ(events.messages(),
              (Messages{"create bus", "create cam", "create arm", "create broken", "create deadbus",
                        "create orphan", "create grp"}));
    EXPECT_TRUE(log.contains("Cannot load device driver 'Test.Driver'"));
    EXPECT_TRUE(log.contains("Cannot load device bus driver 'Missing.Driver' Skipping devices"));
    EXPECT_TRUE(log.contains("Driver 'never' in resource group 'grp' has not been defined."));
    EXPECT_FALSE(manager->is_active());

    // One pass: "cam" waits for its group, which comes later; the last failure is reported.
    events.clear();
    log.clear();
    EXPECT_EQ(manager->activate(), 17u);
    EXPECT_EQ(events.messages(), (Messages{"activate bus", "activate arm", "activate broken",
                                           "activate deadbus", "activate grp"}));
    EXPECT_EQ(
        log.messages(),
        (Messages{"Resource 'cam' failed to activate because of dependency on 'grp'",
                  "Activation of driver 'broken' failed", "Activation of driver 'deadbus' failed",
                  "Resource 'orphan' failed to activate because of dependency on 'deadbus'"}));
    EXPECT_TRUE(manager->is_active());
    events.clear();
    EXPECT_EQ(manager->activate(), RESULT_SUCCESS);
    EXPECT_TRUE(events.messages().empty());

    // Asking for "cam" activates it now that its bus and its group are active.
    void* cam = nullptr;
    ASSERT_EQ(container->obtain_interface(0, "cam", "Test.IThing", &cam), RESULT_SUCCESS);
    EXPECT_EQ(events.messages(), (Messages{"activate cam"}));

    // Stopped in reverse order of creation; drivers that are not running are left alone.
    events.clear();
    EXPECT_EQ(manager->deactivate(), RESULT_SUCCESS);
    EXPECT_EQ(events.messages(),
              (Messages{"deactivate grp", "deactivate arm", "deactivate cam", "deactivate bus"}));
    EXPECT_FALSE(manager->is_active());
    events.clear();
    EXPECT_EQ(manager->deactivate(), RESULT_SUCCESS);
    EXPECT_TRUE(events.messages().empty());

    // The program's reference keeps "cam" alive after the manager is gone.
    manager.reset();
    EXPECT_EQ(events.messages(), (Messages{"destroy arm", "destroy broken", "destroy bus",
                                           "destroy deadbus", "destroy grp", "destroy orphan"}));
    static_cast<IResourceDriver*>(cam)->remove_ref();
    EXPECT_EQ(events.messages().back(), "destroy cam");
}

TEST_F(ManagerTest, ObtainingAnInterfaceActivatesOnDemandAndUndoesAFailure) {
    load();
    events.clear();
    void* out = &out;
    EXPECT_EQ(container->obtain_interface(0, "nothing", "Test.IThing", &out), RESULT_NOT_FOUND);
    EXPECT_EQ(container->obtain_interface(0, "cam", "Test.INone", &out), RESULT_NOT_IMPLEMENTED);
    EXPECT_TRUE(events.messages().empty());

    // "broken" fails after its bus was started for it; the bus is stopped again.
    EXPECT_EQ(container->obtain_interface(0, "broken", "Test.IThing", &out), RESULT_NOT_ACTIVE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(events.messages(), (Messages{"activate bus", "activate broken", "deactivate bus"}));
    EXPECT_TRUE(log.contains("Could not activate driver 'broken'."));
    EXPECT_TRUE(log.contains("Resource 'broken' could not be activated"));

    // "arm" needs only its bus; releasing it with deactivation stops it, not its bus.
    events.clear();
    void* arm = nullptr;
    ASSERT_EQ(container->obtain_interface(0, "arm", "Test.IArm", &arm), RESULT_SUCCESS);
    EXPECT_TRUE(manager->is_active());
    void* again = nullptr;
    ASSERT_EQ(container->obtain_interface(0, "arm", "Test.IArm", &again), RESULT_SUCCESS);
    EXPECT_EQ(again, arm);
    EXPECT_EQ(events.messages(), (Messages{"activate bus", "activate arm"}));
    EXPECT_EQ(container->release_interface(0, arm, true), RESULT_SUCCESS); // still held once
    EXPECT_EQ(container->release_interface(0, arm, true), RESULT_SUCCESS);
    EXPECT_EQ(events.messages().back(), "deactivate arm");
    EXPECT_EQ(container->release_interface(0, arm, true), RESULT_NOT_FOUND);
    int never_handed_out = 0;
    EXPECT_EQ(container->release_interface(0, &never_handed_out, false), RESULT_NOT_FOUND);
    EXPECT_EQ(container->release_interface(0, nullptr, false), RESULT_INVALID_ARGUMENT);

    // Every driver is released exactly once when the manager goes.
    events.clear();
    manager.reset();
    EXPECT_EQ(events.messages(),
              (Messages{"deactivate bus", "destroy arm", "destroy broken", "destroy bus",
                        "destroy cam", "destroy deadbus", "destroy grp", "destroy orphan"}));
}

TEST_F(ManagerTest, InterfacesAreFoundWithoutActivatingAnything) {
    load();
    events.clear();
    std::deque<std::string> ids;
    EXPECT_EQ(container->find_interface(0, "Test.IThing", &ids), RESULT_SUCCESS);
    EXPECT_EQ(ids, (std::deque<std::string>{"broken", "bus", "cam", "deadbus", "grp", "orphan"}));
    ids.clear();
    EXPECT_EQ(container->find_interface(0, "Test.INone", &ids), RESULT_NOT_FOUND);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(events.messages().empty());

    test_support::LogRecorder utils("Vudaviz.Core.Resource.ResourceUtils");
    const struct {
        const char* interface_id;
        const char* preferred;
        unsigned long result;
        const char* chosen;
        Messages messages;
    } cases[] = {
        {"Test.IArm", nullptr, RESULT_SUCCESS, "arm", {}},
        {"Test.IThing",
         nullptr,
         RESULT_SUCCESS,
         "broken",
         {"Multiple interfaces of thing found; using broken.",
          "Other possible face interfaces include:\n\t{ broken bus cam deadbus grp orphan }\n"}},
        {"Test.IThing",
         "cam",
         RESULT_SUCCESS,
         "cam",
         {"Multiple interfaces of thing found; using cam.",
          "Other possible face interfaces include:\n\t{ broken bus cam deadbus grp orphan }\n"}},
        {"Test.IThing",
         "arm",
         RESULT_NOT_FOUND,
         "",
         {"Multiple interfaces of thing found; using .",
          "Other possible face interfaces include:\n\t{ broken bus cam deadbus grp orphan }\n"}},
        {"Test.INone",
         nullptr,
         RESULT_FAILURE,
         "old",
         {"Could not find usable thing resource (no available resources)"}},
    };
    for (const auto& c : cases) {
        utils.clear();
        std::string chosen = "old";
        EXPECT_EQ(ResourceUtils::search_for_resource(*container, "thing", c.interface_id, &chosen,
                                                     c.preferred),
                  c.result)
            << c.interface_id;
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(utils.messages(), c.messages);
    }
    EXPECT_TRUE(events.messages().empty());
}

TEST_F(ManagerTest, ConfigurationThatCannotBeUsed) {
    test_support::write_text(dir.dir.file("broken-config.xml"), "<Resources><Devices>");
    test_support::write_text(dir.dir.file("other-config.xml"),
                             R"(<Resources><Devices><DeviceBus id="only" driver="Test.Driver" )"
                             R"(library="crvresource_test_drivers"/></Devices></Resources>)");
    const struct {
        const char* file;
        unsigned long result;
        Messages created;
    } cases[] = {
        {"missing-config.xml", RESULT_INVALID_CONFIGURATION, {}},
        {"broken-config.xml", RESULT_INVALID_CONFIGURATION, {}},
        {"other-config.xml", RESULT_SUCCESS, {"create only"}},
    };
    for (const auto& c : cases) {
        log.clear();
        events.clear();
        unsigned long result = 99;
        {
            ResourceManager named(dir.path(), &result, c.file);
            const ResourceConfigParser* parser = nullptr;
            IResourceContainer* own = nullptr;
            ASSERT_EQ(named.get_resource_container(0, &own), RESULT_SUCCESS);
            EXPECT_EQ(own->get_configuration(0, &parser), RESULT_SUCCESS);
            EXPECT_NE(parser, nullptr);
        }
        EXPECT_EQ(result, c.result) << c.file;
        EXPECT_EQ(log.contains("Unable to initialize source."), c.result != RESULT_SUCCESS);
        Messages created;
        for (const std::string& event : events.messages()) {
            if (event.rfind("create", 0) == 0)
                created.push_back(event);
        }
        EXPECT_EQ(created, c.created) << c.file;
    }

    ResourceManager empty;
    const ResourceConfigParser* parser = nullptr;
    IResourceContainer* own = nullptr;
    EXPECT_EQ(empty.get_resource_container(0, nullptr), RESULT_INVALID_ARGUMENT);
    ASSERT_EQ(empty.get_resource_container(0, &own), RESULT_SUCCESS);
    EXPECT_EQ(own->get_configuration(0, &parser), RESULT_SYSTEM_ERROR);
    EXPECT_EQ(own->get_configuration(0, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(empty.activate(), RESULT_SUCCESS);
    EXPECT_FALSE(empty.is_active());
}
