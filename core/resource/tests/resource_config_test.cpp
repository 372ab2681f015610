#include "conversion_test_support.h"
#include "log_recorder.h"

#include <crvbase/xml_config_source.h>
#include <crvresource/resource_config.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Vudaviz;

TEST(HwAtof, EvaluatesLeftToRight) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0.0},
        {"abc", 0.0},
        {"1+", 1.0},
        {"-pi/4", -0.7853981633974483},
        {"90d", 1.5707963267948966},
        {"pi/2", 1.5707963267948966},
        {"2*pi", 6.283185307179586},
        {"1+2*3", 9.0},
        {"10-4/2", 3.0},
        {"2.5e1", 25.0},
        {"180d-pi", 0.0},
    };
    test_support::LogRecorder log("Vudaviz.Core.Resource.ResourceConfigTypes");
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(hw_atof(c.text), c.value) << c.text;
    }
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(hw_atof("3 m"), 3.0);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Parameter value '3 m' not fully parsed; unrecognized character ' ', "
                  "returning 3.000000."}));
}

namespace {

const char* kResources = R"(<?xml version="1.0"?>
<Resources>
  <Kinematics>
    <Chain id="arm">
      <Link id="base"><DHParameters theta="90d" d="10" a="pi/2" alpha="-pi"/></Link>
      <Link><DHParameters d="1"/></Link>
      <Link id="elbow"><DHParameters d="2*pi"/></Link>
    </Chain>
    <Chain><Link id="lost"/></Chain>
  </Kinematics>
  <Dimensions>
    <Shape id="body" type="rectangular">
      <Parameter name="lx" value="4"/><Parameter name="ly" value="5"/><Parameter name="lz" value="6"/>
      <Parameter name="x" value="1"/><Parameter name="y" value="2"/><Parameter name="z" value="3"/>
    </Shape>
    <Shape id="thin" type="rectangular">
      <Parameter name="lx" value="4"/><Parameter name="ly" value="5"/>
    </Shape>
    <Shape id="round" type="cylinder"/>
    <Shape id="untyped"/>
  </Dimensions>
  <Devices>
    <DeviceBus id="usb" type="Bus">
      <Device id="cam0" type="Camera">
        <Parameter name="x" value="1"/><Parameter name="y" value="2"/><Parameter name="z" value="3"/>
        <Parameter name="roll" value="0"/><Parameter name="pitch" value="0"/><Parameter name="yaw" value="90d"/>
        <Parameter name="flag" value="TRUE"/><Parameter name="on" value="true"/>
        <Parameter name="mask" value="0x10"/><Parameter name="count" value="12"/>
        <Parameter name="list" value="1, 3:6"/><Parameter name="link" value="base"/>
        <Parameter name="units" value="mm"/>
      </Device>
      <Device id="half"><Parameter name="x" value="1"/><Parameter name="y" value="2"/></Device>
      <Device id="ghost" type="Missing"/>
      <Device/>
      <Device id="plain" driver="PlainDriver" library="libplain"/>
    </DeviceBus>
    <DeviceBus driver="x"/>
    <DeviceBus id="nodriver"/>
    <DeviceBus id="specless" type="Nope" driver="d"/>
  </Devices>
  <Groups>
    <Group id="g1" driver="GroupDriver"><Member member_id="cam0"/><Member member_id="g2"/></Group>
    <Group id="g2" driver="G"><Member member_id="g1"/><Member member_id="nothing"/><Member/><Member member_id="plain"/></Group>
    <Group id="g3"/>
  </Groups>
</Resources>
)";

class ResourceConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() + "/resource");
        test_support::write_text(dir.file("resource-config.xml"), kResources);
        test_support::write_text(
            dir.file("resource/Camera.xml"),
            R"(<Camera driver="CamDriver"><Parameter name="exposure" value="5"/>)"
            R"(<Parameter name="x" value="99"/></Camera>)");
        test_support::write_text(dir.file("resource/Bus.xml"),
                                 R"(<Bus driver="SpecBusDriver" library="libbus"/>)");
        ASSERT_EQ(parser.init_source(IConfigSource::CONFIG_ROOT_RESOURCES, dir.path().c_str()),
                  RESULT_SUCCESS);
    }

    test_support::ScratchDir dir;
    XmlConfigSource source;
    ResourceConfigParser parser{source};
};

} // namespace

TEST_F(ResourceConfigFile, ParsesEverySectionAndDropsBadEntries) {
    test_support::LogRecorder parser_log("Vudaviz.Core.Resource.ResourceConfigParser");
    test_support::LogRecorder types_log("Vudaviz.Core.Resource.ResourceConfigTypes");
    ASSERT_EQ(parser.parse_config(), RESULT_SUCCESS);

    // Kinematics: links without an id are dropped; each link knows the one before it.
    ASSERT_EQ(parser.get_chain_list().size(), 1u);
    const ChainConfig* arm = parser.get_chain_list().front();
    ASSERT_EQ(arm->links.size(), 2u);
    LinkConfig* base = parser.find_link("base");
    LinkConfig* elbow = parser.find_link("elbow");
    ASSERT_TRUE(base && elbow);
    EXPECT_EQ(base->parent, nullptr);
    EXPECT_EQ(elbow->parent, base);
    EXPECT_EQ(elbow->chain, arm);
    const DHParams* dh = parser.get_link_parameters("base");
    ASSERT_NE(dh, nullptr);
    EXPECT_DOUBLE_EQ(dh->theta, 1.5707963267948966);
    EXPECT_DOUBLE_EQ(dh->d, 10.0);
    EXPECT_DOUBLE_EQ(dh->a, 1.5707963267948966);
    EXPECT_DOUBLE_EQ(dh->alpha, -3.141592653589793);
    EXPECT_DOUBLE_EQ(parser.get_link_parameters("elbow")->d, 6.283185307179586);
    EXPECT_EQ(parser.find_link("lost"), nullptr);

    // Dimensions.
    ASSERT_EQ(parser.get_shape_list().size(), 1u);
    const ShapeConfig* body = parser.get_shape_byname("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->get_type(), SHAPE_TYPE_RECTANGULAR);
    double lx, ly, lz;
    static_cast<const ShapeRectConfig*>(body)->get_dimensions(&lx, &ly, &lz);
    EXPECT_EQ((std::vector<double>{lx, ly, lz}), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(body->get_position(), Vector3(1, 2, 3));
    EXPECT_TRUE(types_log.contains("Failed to obtain shape attribute lz."));
    EXPECT_TRUE(parser_log.contains("Invalid shape type cylinder, skipping"));
    const MotionConfig* motion = parser.get_motion_constraints();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ((std::vector<double>{motion->lin_vel, motion->max_lin_vel, motion->lin_acc,
                                   motion->max_lin_acc, motion->ang_vel, motion->max_ang_vel,
                                   motion->ang_acc, motion->max_ang_acc}),
              (std::vector<double>{20.0, 30.0, 25.0, 50.0, 0.525, 1.05, 3.141592653589793,
                                   3.141592653589793}));

    // Devices: buses without id or driver are dropped, one without its spec stays.
    std::vector<std::string> buses;
    for (const DeviceBusConfig* bus : parser.get_bus_list()) {
        std::string id;
        bus->get_id(&id);
        buses.push_back(id);
    }
    EXPECT_EQ(buses, (std::vector<std::string>{"usb", "specless"}));
    EXPECT_TRUE(parser_log.contains("Can't get bus id."));
    EXPECT_TRUE(parser_log.contains("Can't get bus driver."));
    EXPECT_TRUE(parser_log.contains("Can't find spec for bus specless."));
    const DeviceBusConfig* usb = parser.get_bus_byname("usb");
    ASSERT_NE(usb, nullptr);
    std::vector<std::string> devices;
    for (const DeviceConfig* device : usb->devices) {
        std::string id;
        device->get_id(&id);
        devices.push_back(id);
        EXPECT_STREQ(device->get_bus_id(), "usb");
    }
    EXPECT_EQ(devices, (std::vector<std::string>{"cam0", "plain"}));
    EXPECT_TRUE(types_log.contains("Position (x,y,z) only partially specified for device 'half'."));

    // Groups: members parsed before are found, later ones and unknown ids are not; the walk
    // stops at a member without an id.
    const DeviceGroupConfig* g1 = parser.get_group_byname("g1");
    const DeviceGroupConfig* g2 = parser.get_group_byname("g2");
    ASSERT_TRUE(g1 && g2);
    EXPECT_EQ(parser.get_group_byname("g3"), nullptr);
    EXPECT_EQ(g1->member_devices.size(), 1u);
    EXPECT_TRUE(g1->member_groups.empty());
    EXPECT_EQ(g2->member_groups,
              (std::list<DeviceGroupConfig*>{const_cast<DeviceGroupConfig*>(g1)}));
    EXPECT_TRUE(g2->member_devices.empty());
    EXPECT_EQ(parser.get_device_bygroup("g1"), &g1->member_devices);
}

TEST_F(ResourceConfigFile, ParametersComeFromTheDeviceThenItsSpecification) {
    test_support::LogRecorder types_log("Vudaviz.Core.Resource.ResourceConfigTypes");
    ASSERT_EQ(parser.parse_config(), RESULT_SUCCESS);
    const DeviceBusConfig* bus = nullptr;
    const DeviceConfig* cam = parser.get_device_byname("cam0", &bus);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(bus, parser.get_bus_byname("usb"));

    int exposure = 0;
    EXPECT_EQ(cam->get_parameter("exposure", &exposure), RESULT_SUCCESS);
    EXPECT_EQ(exposure, 5);
    double x = 0;
    EXPECT_EQ(cam->get_parameter("x", &x), RESULT_SUCCESS);
    EXPECT_EQ(x, 1.0);
    unsigned mask = 0;
    EXPECT_EQ(cam->get_parameter("mask", &mask), RESULT_SUCCESS);
    EXPECT_EQ(mask, 16u);
    long count = 0;
    EXPECT_EQ(cam->get_parameter("count", &count), RESULT_SUCCESS);
    EXPECT_EQ(count, 12);

    bool flag = false;
    EXPECT_EQ(cam->get_parameter("on", &flag), RESULT_SUCCESS);
    EXPECT_TRUE(flag);
    EXPECT_EQ(cam->get_parameter("flag", &flag), RESULT_FAILURE);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(types_log.contains("Bad value (TRUE) in a boolean parameter"));

    std::string text = "kept";
    EXPECT_EQ(cam->get_parameter("missing", &text), RESULT_NOT_FOUND);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(cam->get_parameter(nullptr, &text), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(cam->get_parameter("x", static_cast<std::string*>(nullptr)), RESULT_INVALID_ARGUMENT);

    long values[8];
    unsigned n = 8;
    EXPECT_EQ(cam->get_series_parameter("list", values, &n), RESULT_SUCCESS);
    EXPECT_EQ(std::vector<long>(values, values + n), (std::vector<long>{1, 3, 4, 5, 6}));

    // Drivers and libraries, from the element or its type description.
    std::string driver, library;
    EXPECT_EQ(cam->get_driver(&driver), RESULT_SUCCESS);
    EXPECT_EQ(driver, "CamDriver");
    // Without a library anywhere the driver belongs to the default library: a name and success,
    // never a name together with an error.
    EXPECT_EQ(cam->get_library(&library), RESULT_SUCCESS);
    EXPECT_EQ(library, "__internal");
    EXPECT_EQ(bus->get_driver(&driver), RESULT_SUCCESS);
    EXPECT_EQ(driver, "SpecBusDriver");
    EXPECT_EQ(bus->get_library(&library), RESULT_SUCCESS);
    EXPECT_EQ(library, "libbus");
    const DeviceConfig* plain = parser.get_device_byname("plain");
    library.clear();
    EXPECT_EQ(plain->get_library(&library), RESULT_SUCCESS);
    EXPECT_EQ(library, "libplain");

    // Pose, units and link of the device.
    EXPECT_EQ(cam->get_position(), Vector3(1, 2, 3));
    EXPECT_NEAR(cam->get_rotation()[1][0], 1.0, 1e-12); // 90 degrees of yaw
    DeviceConfig copy(*cam);
    std::string units;
    EXPECT_EQ(copy.get_unit_type(&units), RESULT_SUCCESS);
    EXPECT_EQ(units, "mm");
    EXPECT_EQ(copy.parse_link_params(), RESULT_SUCCESS);
    EXPECT_EQ(copy.get_link(), parser.find_link("base"));
    EXPECT_EQ(copy.set_parameter("link", "nowhere"), RESULT_SUCCESS);
    EXPECT_EQ(copy.parse_link_params(), RESULT_NOT_FOUND);
    EXPECT_TRUE(types_log.contains("Link nowhere could not be found"));
    EXPECT_EQ(copy.set_parameter("brand_new", "7"), RESULT_SUCCESS);
    EXPECT_EQ(cam->get_parameter("brand_new", &exposure), RESULT_SUCCESS); // same element
    EXPECT_EQ(exposure, 7);
    EXPECT_EQ(copy.set_parameter(nullptr, "7"), RESULT_INVALID_ARGUMENT);
}
