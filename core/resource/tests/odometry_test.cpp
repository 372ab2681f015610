// The odometry driver base, through a small driver of the test's own that walks a path and
// propagates the covariance after every step. numpy is the reference for the propagation.

#include "../../base/tests/run_output.h"
#include "driver_test_support.h"

#include <crvbase/xml_config_source.h>
#include <crvresource/odometry.h>
#include <crvresource/resource_config.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Vudaviz;
using Messages = std::vector<std::string>;

namespace {

const char* kResources = R"(<?xml version="1.0"?>
<Resources>
  <Devices>
    <DeviceBus id="bus" driver="Test.Driver" library="crvresource_test_drivers">
      <Device id="wheels" driver="Test.Odometry" library="none">
        <Parameter name="std_dev_translation" value="0.1"/>
        <Parameter name="std_dev_rotation" value="0.02"/>
      </Device>
      <Device id="tracks" driver="Test.Odometry" library="none">
        <Parameter name="std_dev_translation" value="0.5"/>
        <Parameter name="std_dev_rotation" value="0.3"/>
      </Device>
      <Device id="bare" driver="Test.Odometry" library="none"/>
    </DeviceBus>
  </Devices>
</Resources>
)";

// Containers are not used by the odometry base.
class NoContainer : public IResourceContainer {
public:
    unsigned long get_configuration(unsigned long, const ResourceConfigParser**) override {
        return RESULT_NOT_IMPLEMENTED;
    }
    unsigned long obtain_interface(unsigned long, const char*, const char*, void**) override {
        return RESULT_NOT_IMPLEMENTED;
    }
    unsigned long find_interface(unsigned long, const char*, std::deque<std::string>*) override {
        return RESULT_NOT_IMPLEMENTED;
    }
    unsigned long release_interface(unsigned long, void*, bool) override {
        return RESULT_NOT_IMPLEMENTED;
    }
};

class WalkingOdometry : public OdometryImpl {
public:
    using OdometryImpl::OdometryImpl;
    unsigned long activate() override { return RESULT_SUCCESS; }
    unsigned long deactivate() override { return RESULT_SUCCESS; }
    bool is_active() override { return true; }
    unsigned long obtain_interface(unsigned long, const char*, void**, unsigned int*) override {
        return RESULT_NOT_IMPLEMENTED;
    }
    // Moves to (x, y, theta) and propagates the covariance over that step.
    void step_to(double x, double y, double theta) {
        _position = Pose2DT(x, y, theta, _position.timestamp + 1.0);
        update_covariance();
        _previous_position = _position;
    }
    void set_position(const Pose2DT& pose) { _position = pose; }

protected:
    ~WalkingOdometry() override = default;
};

struct Released {
    void operator()(WalkingOdometry* o) const { o->remove_ref(); }
};
using Odometry = std::unique_ptr<WalkingOdometry, Released>;

// The propagation written again in numpy: each step (x, y, theta) from the previous pose.
const char* kReference = R"(
import math, sys
import numpy as np
st, sr = float(sys.argv[1]), float(sys.argv[2])
steps = [float(v) for v in sys.argv[3:]]
P = np.diag([2.8, 2.8, 0.0001])
Q = np.diag([st * st, sr * sr])
prev = (0.0, 0.0, 0.0)
for i in range(0, len(steps), 3):
    x, y, th = steps[i:i + 3]
    dx, dy, dth = x - prev[0], y - prev[1], th - prev[2]
    d = math.hypot(dx, dy)
    n = dth - int(dth / (2 * math.pi)) * 2 * math.pi
    if n > math.pi:
        n -= 2 * math.pi
    elif n < -math.pi:
        n += 2 * math.pi
    phi = prev[2] + n / 2
    A = np.array([[1, 0, -d * math.sin(phi)], [0, 1, d * math.cos(phi)], [0, 0, 1]])
    B = np.array([[math.cos(phi), -0.5 * d * math.sin(phi)],
                  [math.sin(phi), 0.5 * d * math.cos(phi)], [0, 1]])
    P = A @ P @ A.T + d * d * (B @ Q @ B.T)
    prev = (x, y, th)
print(" ".join(repr(v) for v in P.flatten()))
)";

std::vector<double> numpy_covariance(double st, double sr, const std::vector<double>& steps) {
    const std::string script = "odometry_reference_" + std::to_string(getpid()) + ".py";
    std::ofstream(script) << kReference;
    std::ostringstream command;
    command.precision(17);
    command << "/usr/bin/python3 " << script << " " << st << " " << sr;
    for (double v : steps)
        command << " " << v;
    int status = -1;
    std::string text = test_support::RunOutput(command.str(), &status);
    if (status != 0)
        text.clear();
    std::remove(script.c_str());
    std::vector<double> values;
    std::istringstream in(text);
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

std::vector<double> flat(const Matrix<double>& m) {
    std::vector<double> values;
    for (uint32_t i = 0; i < m.rows; ++i)
        for (uint32_t j = 0; j < m.cols; ++j)
            values.push_back(m.data[i][j]);
    return values;
}

class OdometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(source.set_search_path(dir.path()), RESULT_SUCCESS);
        ASSERT_EQ(parser.init_source("resource-config.xml"), RESULT_SUCCESS);
        ASSERT_EQ(parser.parse_config(), RESULT_SUCCESS);
    }
    Odometry make(const char* id) {
        const DeviceConfig* config = parser.get_device_byname(id);
        EXPECT_NE(config, nullptr) << id;
        return Odometry(config != nullptr ? new WalkingOdometry(0, *config, container) : nullptr);
    }
    static Matrix<double> covariance_of(WalkingOdometry& odometry) {
        Matrix<double> m;
        EXPECT_EQ(odometry.get_covariance(0, &m), RESULT_SUCCESS);
        return m;
    }
    void expect_near(const std::vector<double>& ours, const std::vector<double>& reference) {
        ASSERT_EQ(reference.size(), 9u) << "numpy did not run";
        ASSERT_EQ(ours.size(), 9u);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(ours[i], reference[i], 1e-12 * (1.0 + std::fabs(reference[i]))) << i;
    }

    test_support::ConfigDir dir{kResources};
    XmlConfigSource source;
    ResourceConfigParser parser{source};
    NoContainer container;
};

} // namespace

TEST_F(OdometryTest, AFreshDriverStartsAtTheOriginWithItsPriorCovariance) {
    Odometry odometry = make("wheels");
    Pose2DT pose(9, 9, 9, 9);
    EXPECT_EQ(odometry->get_position(0, &pose), RESULT_SUCCESS);
    EXPECT_EQ(pose.x + pose.y + pose.theta + pose.timestamp, 0.0);
    EXPECT_EQ(flat(covariance_of(*odometry)),
              (std::vector<double>{2.8, 0, 0, 0, 2.8, 0, 0, 0, 0.0001}));
    double a = 0, b = 0;
    DoubleArray raw;
    EXPECT_EQ(odometry->get_odometer_distance(0, &a), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(odometry->get_velocities(0, &a, &b), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(odometry->get_raw_data(0, &raw), RESULT_NOT_IMPLEMENTED);

    // Resetting the odometer keeps the time; resetting the covariance takes a copy.
    odometry->set_position(Pose2DT(1.5, -2.0, 0.25, 42.0));
    EXPECT_EQ(odometry->reset_odometer(0), RESULT_SUCCESS);
    odometry->get_position(0, &pose);
    EXPECT_EQ(pose.x + pose.y + pose.theta, 0.0);
    EXPECT_EQ(pose.timestamp, 42.0);
    Matrix<double> m(3, 3, 0.5);
    EXPECT_EQ(odometry->reset_covariance(0, m), RESULT_SUCCESS);
    m.data[0][0] = 7.0;
    EXPECT_EQ(covariance_of(*odometry).data[0][0], 0.5);
}

TEST_F(OdometryTest, CovarianceFollowsNumpyAlongAPathWithWrappedRotations) {
    // Straight ahead, a turn on the spot, rotations of 7.0 and -3.5 that wrap, a standstill,
    // and a diagonal step with a heading beyond pi.
    const std::vector<double> steps = {1.0, 0.0, 0.0, 1.0, 0.0, 1.2, 1.3,  0.9,  8.2,
                                       0.8, 1.5, 4.7, 0.8, 1.5, 4.7, -0.4, -0.1, 3.9};
    Odometry odometry = make("wheels");
    for (size_t i = 0; i < steps.size(); i += 3)
        odometry->step_to(steps[i], steps[i + 1], steps[i + 2]);
    expect_near(flat(covariance_of(*odometry)), numpy_covariance(0.1, 0.02, steps));
}

TEST_F(OdometryTest, AStandstillLeavesTheCovarianceUnchanged) {
    Odometry odometry = make("wheels");
    odometry->step_to(0.0, 0.0, 0.0);
    EXPECT_EQ(flat(covariance_of(*odometry)),
              (std::vector<double>{2.8, 0, 0, 0, 2.8, 0, 0, 0, 0.0001}));
}

TEST_F(OdometryTest, EachDriverKeepsItsOwnErrorModel) {
    Odometry wheels = make("wheels");
    Odometry tracks = make("tracks");
    wheels->step_to(1.0, 0.0, 0.0);
    tracks->step_to(1.0, 0.0, 0.0); // read after the wheels' model
    wheels->step_to(2.0, 1.0, 0.5);
    tracks->step_to(2.0, 1.0, 0.5);
    const std::vector<double> path = {1.0, 0.0, 0.0, 2.0, 1.0, 0.5};
    expect_near(flat(covariance_of(*wheels)), numpy_covariance(0.1, 0.02, path));
    expect_near(flat(covariance_of(*tracks)), numpy_covariance(0.5, 0.3, path));
}

TEST_F(OdometryTest, MissingDeviationsFallBackToTheDefaultsWithANote) {
    test_support::LogRecorder log("Vudaviz.Core.Resource.OdometryImpl", LoggingPriority::INFO);
    double st = -1.0, sr = -1.0;
    const DeviceConfig* bare = parser.get_device_byname("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(OdometryImpl::static_read_odometry_error_from_config(*bare, &st, &sr),
              RESULT_SUCCESS);
    EXPECT_EQ(st, 0.05);
    EXPECT_EQ(sr, 0.0001);
    EXPECT_EQ(log.messages(), (Messages{"cannot find 'std_dev_translation' parameter.",
                                        "cannot find 'std_dev_rotation' parameter."}));

    log.clear();
    Odometry wheels = make("wheels");
    EXPECT_EQ(wheels->read_odometry_error_from_config(&st, &sr), RESULT_SUCCESS);
    EXPECT_EQ(st, 0.1);
    EXPECT_EQ(sr, 0.02);
    EXPECT_TRUE(log.messages().empty());

    // The defaults drive the propagation of a driver without a configured model.
    Odometry plain = make("bare");
    plain->step_to(0.5, 0.5, -0.3);
    expect_near(flat(covariance_of(*plain)), numpy_covariance(0.05, 0.0001, {0.5, 0.5, -0.3}));
}
