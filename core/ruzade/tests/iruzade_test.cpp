// The recognition front as a resource driver, from the shared library as programs load it.

#include "../../base/tests/test_data.h"
#include "../../resource/tests/conversion_test_support.h"
#include "held.h"
#include "log_capture.h"

#include <crvbase/xml_config_source.h>
#include <crvobjrec/iruzade.h>
#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>
#include <crvresource/image.h>
#include <crvresource/resource_config.h>
#include <crvresource/resource_manager.h>
#include <crvresource/resource_utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

const char* kResources = R"(<?xml version="1.0"?>
<Resources>
  <Devices>
    <DeviceBus id="recognizer" driver="Vudaviz.IRuzAde" library="crvobjrec"/>
    <DeviceBus id="strength" driver="Vudaviz.IRuzAde" library="crvobjrec">
      <Parameter name="peak_threshold" value="2.0"/><Parameter name="feature_strength" value="5.0"/>
      <Parameter name="max_dip" value="0.7"/><Parameter name="feature_quality" value="0.2"/>
      <Parameter name="upsample" value="true"/>
    </DeviceBus>
    <DeviceBus id="second_names" driver="Vudaviz.IRuzAde" library="crvobjrec">
      <Parameter name="feature_strength" value="5.0"/><Parameter name="feature_quality" value="0.5"/>
      <Parameter name="upsample" value="false"/><Parameter name="merging" value="false"/>
      <Parameter name="allow_multiple" value="true"/>
    </DeviceBus>
    <DeviceBus id="bad_switch" driver="Vudaviz.IRuzAde" library="crvobjrec">
      <Parameter name="upsample" value="TRUE"/><Parameter name="coprocessor_driver" value=""/>
    </DeviceBus>
    <DeviceBus id="name_only" driver="Vudaviz.IRuzAde" library="crvobjrec">
      <Parameter name="upsample" value="true"/><Parameter name="coprocessor_name" value="dsp0"/>
    </DeviceBus>
    <DeviceBus id="driver_only" driver="Vudaviz.IRuzAde" library="crvobjrec">
      <Parameter name="upsample" value="true"/><Parameter name="coprocessor_driver" value="dsp"/>
    </DeviceBus>
    <DeviceBus id="coprocessor" driver="Vudaviz.IRuzAde" library="crvobjrec">
      <Parameter name="upsample" value="true"/><Parameter name="coprocessor_driver" value="dsp"/>
      <Parameter name="coprocessor_name" value="dsp0"/>
    </DeviceBus>
  </Devices>
</Resources>
)";

// The test configuration in a folder of its own.
struct ScratchConfig {
    ScratchConfig() { test_support::write_text(dir.file("resource-config.xml"), kResources); }
    const char* path() const { return dir.path().c_str(); }
    test_support::ScratchDir dir;
};

// A page picture read and reduced as the program stores it.
Image* read_page(const std::string& path) {
    auto* image = new Image();
    EXPECT_EQ(image->read_file(path.c_str()), RESULT_SUCCESS) << path;
    const unsigned w = image->get_width(), h = image->get_height();
    if (w > 320 && h > 240) {
        const unsigned factor = std::max(w, h) / 320;
        if (factor > 1) {
            EXPECT_EQ(image->down_sample(factor, factor, true), RESULT_SUCCESS);
        }
    }
    return image;
}

} // namespace

TEST(IRuzAdeResource, ResourceManagerGivesARecognizerThatRecognisesAPage) {
    ScratchConfig dir;
    unsigned long result = 1;
    ResourceManager manager(dir.path(), &result);
    ASSERT_EQ(result, RESULT_SUCCESS);
    EXPECT_EQ(manager.activate(), RESULT_SUCCESS);
    IResourceContainer* container = nullptr;
    ASSERT_EQ(manager.get_resource_container(0, &container), RESULT_SUCCESS);

    // Found by its interface, which the search asks every driver for and gives back at once.
    std::string id;
    EXPECT_EQ(ResourceUtils::search_for_resource(*container, "recognition", IRuzAde::INTERFACE_ID,
                                                 &id, "recognizer"),
              RESULT_SUCCESS);
    EXPECT_EQ(id, "recognizer");

    void* iface = nullptr;
    ASSERT_EQ(container->obtain_interface(0, "recognizer", "Vudaviz.IRuzAde", &iface),
              RESULT_SUCCESS);
    auto* recognizer = static_cast<IRuzAde*>(iface);
    EXPECT_EQ(recognizer->ref_count(), 2u); // the manager's and the program's

    Held<RuzAdeDatabase> database(recognizer->create_database());
    ASSERT_NE(database.object, nullptr);
    for (const char* page : {"robot", "textR"}) {
        Held<Image> picture(
            read_page(test_support::test_data_file(std::string("pages/models/") + page + ".jpg")));
        Held<RuzAdeKeypointList> list(recognizer->create_keypoint_list());
        ASSERT_EQ(list->extract(picture.object), RESULT_SUCCESS) << page;
        ASSERT_EQ(database->add_model(page, list.object, 0), RESULT_SUCCESS) << page;
    }

    Held<Image> frame(read_page(test_support::test_data_file("pages/queries/syn_robot_0.jpg")));
    Held<RuzAdeKeypointList> list(recognizer->create_keypoint_list());
    ASSERT_EQ(list->extract(frame.object), RESULT_SUCCESS);
    Held<RuzAdeQuery> query(recognizer->create_query());
    ASSERT_EQ(query->recognize(database.object, list.object, 0), RESULT_SUCCESS);
    ASSERT_GE(query->get_num_matches(), 1u);
    RuzAdeQuery::MatchInfo best;
    ASSERT_EQ(query->get_match_info(0, &best), RESULT_SUCCESS);
    EXPECT_EQ(best.label, "robot");

    EXPECT_EQ(container->release_interface(0, iface, true), RESULT_SUCCESS);
    EXPECT_EQ(recognizer->ref_count(), 1u);
}

TEST(IRuzAdeResource, ParametersSetUpTheObjectsItMakes) {
    ScratchConfig dir;
    XmlConfigSource source;
    ResourceConfigParser parser(source);
    ASSERT_EQ(parser.init_source(IConfigSource::CONFIG_ROOT_RESOURCES, dir.path()), RESULT_SUCCESS);
    ASSERT_EQ(parser.parse_config(), RESULT_SUCCESS);
    ResourceManager manager;
    IResourceContainer* container = nullptr;
    ASSERT_EQ(manager.get_resource_container(0, &container), RESULT_SUCCESS);

    const char* const upsample_warning = "error parsing upsample parameter";
    const char* const name_only = "had 'coprocessor_name' but no 'coprocessor_driver': not allowed";
    const char* const driver_only =
        "had 'coprocessor_driver' but no 'coprocessor_name': not allowed";
    const struct {
        const char* resource;
        double strength;
        double quality;
        bool upsample;
        bool merging;
        bool allow_multiple;
        bool coprocessor;
        std::vector<std::string> warnings;
    } cases[] = {
        {"recognizer", 1.0, 1.0, true, true, false, false, {upsample_warning}},
        // The first name wins over the second; strength is kept in steps of 1/327.
        {"strength", 654.0 / 327.0, 0.7f, true, true, false, false, {}},
        {"second_names", 5.0, 0.5, false, false, true, false, {}},
        // A switch must be written exactly; an empty coprocessor text counts as absent.
        {"bad_switch", 1.0, 1.0, true, true, false, false, {upsample_warning}},
        {"name_only", 1.0, 1.0, true, true, false, false, {name_only}},
        {"driver_only", 1.0, 1.0, true, true, false, false, {driver_only}},
        // The front's objects have no coprocessor; they are made and work without.
        {"coprocessor",
         1.0,
         1.0,
         true,
         true,
         false,
         true,
         {"could not set coprocessor-driver on keypoint-list",
          "could not set coprocessor-driver on database"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        LogCapture log("Vudaviz.Core.RuzAde.IRuzAde");
        const ResourceConfig* config = parser.get_bus_byname(c.resource);
        ASSERT_NE(config, nullptr);
        IResourceDriver* made = nullptr;
        ASSERT_EQ(ResourceRegistry::create_resource(0, *config, *container, &made), RESULT_SUCCESS);
        auto* driver = static_cast<IRuzAde*>(made);
        EXPECT_EQ(log.traces("IRuzAde::_use_coprocessor=" + std::to_string(c.coprocessor)), 1u);

        Held<RuzAdeKeypointList> list(driver->create_keypoint_list());
        Held<RuzAdeDatabase> database(driver->create_database());
        Held<RuzAdeQuery> query(driver->create_query());
        ASSERT_TRUE(list.object && database.object && query.object);
        double strength = 0, quality = 0;
        bool upsample = !c.upsample, merging = !c.merging, allow_multiple = !c.allow_multiple;
        ASSERT_EQ(list->get_flag("feature-strength", &strength), RESULT_SUCCESS);
        ASSERT_EQ(list->get_flag("feature-quality", &quality), RESULT_SUCCESS);
        ASSERT_EQ(list->get_flag("upsample", &upsample), RESULT_SUCCESS);
        ASSERT_EQ(database->get_flag("allow-merging", &merging), RESULT_SUCCESS);
        ASSERT_EQ(query->get_flag("allow-multiple", &allow_multiple), RESULT_SUCCESS);
        EXPECT_DOUBLE_EQ(strength, c.strength);
        EXPECT_EQ(quality, static_cast<double>(static_cast<float>(c.quality)));
        EXPECT_EQ(upsample, c.upsample);
        EXPECT_EQ(merging, c.merging);
        EXPECT_EQ(allow_multiple, c.allow_multiple);

        std::vector<std::string> warnings;
        for (const LogCapture::Record& record : log.records()) {
            if (record.priority == LoggingPriority::WARN)
                warnings.push_back(record.message);
        }
        EXPECT_EQ(warnings, c.warnings);
        made->remove_ref();
    }
}

TEST(IRuzAdeResource, DriverIsAlwaysActiveAndAnswersOnlyItsInterface) {
    ScratchConfig dir;
    unsigned long result = 1;
    ResourceManager manager(dir.path(), &result);
    ASSERT_EQ(result, RESULT_SUCCESS);
    IResourceContainer* container = nullptr;
    ASSERT_EQ(manager.get_resource_container(0, &container), RESULT_SUCCESS);
    void* iface = nullptr;
    // Obtaining it needs no activation pass: the driver is active from the start.
    ASSERT_EQ(container->obtain_interface(0, "recognizer", IRuzAde::INTERFACE_ID, &iface),
              RESULT_SUCCESS);
    auto* driver = static_cast<IRuzAde*>(iface);
    EXPECT_TRUE(driver->is_active());
    EXPECT_EQ(driver->activate(), RESULT_SUCCESS);
    EXPECT_EQ(driver->deactivate(), RESULT_SUCCESS);
    EXPECT_TRUE(driver->is_active());
    std::string id;
    EXPECT_EQ(driver->get_id(&id), RESULT_SUCCESS);
    EXPECT_EQ(id, "Vudaviz.IRuzAde");
    EXPECT_STREQ(IRuzAde::__get_driver_id(), "Vudaviz.IRuzAde");

    void* other = &other;
    EXPECT_EQ(container->obtain_interface(0, "recognizer", "IRuzAde", &other), RESULT_NOT_FOUND);
    EXPECT_EQ(other, &other);
    EXPECT_EQ(driver->ref_count(), 2u);
    EXPECT_EQ(container->release_interface(0, iface, true), RESULT_SUCCESS);
}
