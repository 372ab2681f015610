#include "conversion_test_support.h"
#include "log_recorder.h"

#include <crvbase/xml_config_source.h>
#include <crvresource/camera_parameters.h>
#include <crvresource/resource_config.h>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace Vudaviz;

namespace {

// Drops the reference the test holds.
struct Release {
    void operator()(CameraParameters* p) const { p->remove_ref(); }
};
using CameraPtr = std::unique_ptr<CameraParameters, Release>;

CameraPtr make_camera() {
    return CameraPtr(new CameraParameters());
}

std::string intrinsic_xml(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<Intrinsic-Calibration-Oulu>" + body +
           "</Intrinsic-Calibration-Oulu>\n";
}

std::string extrinsic_xml(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<Extrinsic-Calibration>" + body + "</Extrinsic-Calibration>\n";
}

const char* kIntrinsic = "<filename>c.png</filename><focal-lengths-in-pixels>500 510"
                         "</focal-lengths-in-pixels><principal-point>320.5 240.25</principal-point>"
                         "<distortion>-0.2 0.05 0.001 -0.002 0.01</distortion>"
                         "<alpha-c>0.003</alpha-c><resolution>640 480</resolution>";
const char* kExtrinsic = "<rotation>1 2 3 4 5 6 7 8 9</rotation><translation>10 20 30"
                         "</translation><timestamp>0</timestamp>";

// Writes a calibration pair under dir and returns its path prefix.
std::string write_pair(const test_support::ScratchDir& dir, const std::string& name,
                       const std::string& intrinsic, const std::string& extrinsic) {
    test_support::write_text(dir.file(name + "-intrinsic.xml"), intrinsic);
    test_support::write_text(dir.file(name + "-extrinsic.xml"), extrinsic);
    return dir.file(name);
}

std::vector<double> values_of(const CameraParameters& c) {
    double cx, cy, fx, fy, k[5];
    c.get_camera_center(&cx, &cy);
    c.get_focal_length_xy_pixels(&fx, &fy);
    c.get_radial_distortion_quintic(k);
    const Pose3D pose = c.get_camera_pose_rel_robot();
    std::vector<double> v = {cx, cy, fx, fy, k[0], k[1], k[2], k[3], k[4], c.get_alpha_c()};
    for (int i = 0; i < 9; ++i) {
        v.push_back(pose.rotation.get_data()[i]);
    }
    for (int i = 0; i < 3; ++i) {
        v.push_back(pose.translation[i]);
    }
    return v;
}

} // namespace

TEST(CameraParameters, DefaultsProjectionAndInterface) {
    CameraPtr camera = make_camera();
    Matrix3 k;
    camera->get_intrinsic_parameters(&k);
    EXPECT_TRUE(k.is_eye());
    double u, v;
    camera->pixel_to_uv(12.5, -3.0, &u, &v);
    EXPECT_EQ(u, 12.5);
    EXPECT_EQ(v, -3.0);
    EXPECT_EQ(camera->get_zoom(), 1.0);
    EXPECT_STREQ(camera->get_camera_id(), "");

    camera->set_focal_length_xy_pixels(100, 200);
    camera->set_camera_center(10, 20);
    Vector2 out(-1, -1);
    EXPECT_EQ(camera->project(Vector3(1, 2, 0.0001), &out), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(out[0], 100 * 1 / 0.0001 + 10);
    out.set(-1, -1);
    EXPECT_EQ(camera->project(Vector3(1, 2, 0.00009), &out), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(camera->project(Vector3(1, 2, -5), &out), RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(out, Vector2(-1, -1));
    EXPECT_EQ(camera->project(Vector3(1, 2, 5), nullptr), RESULT_INVALID_ARGUMENT);
    camera->get_intrinsic_parameters(&k);
    EXPECT_EQ(k, Matrix3(100, 0, 10, 0, 200, 20, 0, 0, 1));

    void* iface = nullptr;
    EXPECT_EQ(camera->obtain_interface(0, "Vudaviz.CameraParameters", &iface), RESULT_SUCCESS);
    EXPECT_EQ(iface, camera.get());
    EXPECT_EQ(camera->ref_count(), 2u);
    camera->remove_ref();
    EXPECT_EQ(camera->obtain_interface(0, "Vudaviz.ICamera", &iface), RESULT_NOT_FOUND);
    EXPECT_EQ(iface, nullptr);

    std::ostringstream text;
    camera->print_intrinsics(text);
    EXPECT_EQ(text.str(), "fx=100 fy=200 cx=10 cy=20 k=0,0,0,0,0 alpha_c=0\n");

    EXPECT_TRUE(CameraParameters::Z_FWD_REL_X_FWD * Vector3(1, 0, 0) == Vector3(0, -1, 0));
    Matrix3 both = CameraParameters::Z_FWD_REL_X_FWD * CameraParameters::X_FWD_REL_Z_FWD;
    EXPECT_TRUE(both.is_eye());
}

TEST(CameraParameters, DistortionModelAndInverseMatchOpenCv) {
    test_support::ScratchDir dir;
    const struct {
        const char* distortion;
    } models[] = {{"0 0 0 0 0"},
                  {"-0.2 0.05 0.001 -0.002 0.01"},
                  {"0.1 -0.02 0 0 0.003"},
                  {"-0.3 0.1 0.002 0.001 -0.02"}};
    const double points[][2] = {{0, 0}, {0.1, -0.05}, {-0.3, 0.2}, {0.25, 0.25}, {-0.4, -0.3}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.distortion);
        const std::string prefix =
            write_pair(dir, "cam",
                       intrinsic_xml("<focal-lengths-in-pixels>520 515</focal-lengths-in-pixels>"
                                     "<principal-point>322 241</principal-point><distortion>" +
                                     std::string(m.distortion) + "</distortion>"),
                       extrinsic_xml(kExtrinsic));
        CameraPtr camera = make_camera();
        ASSERT_EQ(camera->load_intrinsic_and_extrinsic_parameters(prefix.c_str()), RESULT_SUCCESS);
        double kc[5];
        camera->get_radial_distortion_quintic(kc);
        const cv::Matx33d K(520, 0, 322, 0, 515, 241, 0, 0, 1);
        const cv::Mat dist(1, 5, CV_64F, kc);
        for (const auto& p : points) {
            std::vector<cv::Point3d> object = {{p[0], p[1], 1.0}};
            std::vector<cv::Point2d> image;
            cv::projectPoints(object, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, dist, image);
            double pixel[2];
            ASSERT_EQ(CameraUtils::convert_normalized_to_pixel(camera.get(), p, pixel),
                      RESULT_SUCCESS);
            EXPECT_NEAR(pixel[0], image[0].x, 1e-9);
            EXPECT_NEAR(pixel[1], image[0].y, 1e-9);

            std::vector<cv::Point2d> undistorted;
            cv::undistortPoints(image, undistorted, K, dist, cv::noArray(), cv::noArray(),
                                cv::TermCriteria(cv::TermCriteria::COUNT, 25, 0));
            double n[2];
            ASSERT_EQ(CameraUtils::convert_pixel_to_normalized(camera.get(), pixel, n),
                      RESULT_SUCCESS);
            EXPECT_NEAR(n[0], undistorted[0].x, 1e-12);
            EXPECT_NEAR(n[1], undistorted[0].y, 1e-12);
            // Moderate distortion converges back to the starting point.
            EXPECT_NEAR(n[0], p[0], 1e-6);
            EXPECT_NEAR(n[1], p[1], 1e-6);
            if (std::string(m.distortion) == "0 0 0 0 0") {
                double u, v;
                camera->pixel_to_uv(pixel[0], pixel[1], &u, &v);
                EXPECT_EQ(n[0], u);
                EXPECT_EQ(n[1], v);
            }
        }
    }
}

TEST(CameraParameters, AVanishingRadialFactorIsRefused) {
    test_support::ScratchDir dir;
    const std::string prefix = write_pair(
        dir, "cam",
        intrinsic_xml("<focal-lengths-in-pixels>100 100</focal-lengths-in-pixels>"
                      "<principal-point>0 0</principal-point><distortion>-1 0 0 0 0</distortion>"),
        extrinsic_xml(""));
    CameraPtr camera = make_camera();
    ASSERT_EQ(camera->load_intrinsic_and_extrinsic_parameters(prefix.c_str()), RESULT_SUCCESS);
    // At normalised (1, 0) the radial factor 1 + k1 r^2 is 0.
    const double pixel[2] = {100, 0};
    double n[2] = {7, 7};
    EXPECT_EQ(CameraUtils::convert_pixel_to_normalized(camera.get(), pixel, n),
              RESULT_PRECONDITION_ERROR);
    EXPECT_EQ(n[0], 7);
    EXPECT_EQ(n[1], 7);
    EXPECT_EQ(CameraUtils::convert_pixel_to_normalized(nullptr, pixel, n), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(CameraUtils::convert_normalized_to_pixel(camera.get(), pixel, nullptr),
              RESULT_INVALID_ARGUMENT);
}

TEST(CameraParameters, CalibrationFilesAreReadWholeOrNotAtAll) {
    test_support::ScratchDir dir;
    test_support::LogRecorder log("Vudaviz.Core.Resource.CameraParameters");
    CameraPtr camera = make_camera();
    const std::string good =
        write_pair(dir, "good", intrinsic_xml(kIntrinsic), extrinsic_xml(kExtrinsic));
    ASSERT_EQ(camera->load_intrinsic_and_extrinsic_parameters(good.c_str()), RESULT_SUCCESS);
    const std::vector<double> loaded = values_of(*camera);
    // The rotation is filled column by column.
    EXPECT_EQ(loaded, (std::vector<double>{320.5, 240.25, 500, 510, -0.2, 0.05, 0.001, -0.002,
                                           0.01,  0.003,  1,   4,   7,    2,    5,     8,
                                           3,     6,      9,   10,  20,   30}));
    EXPECT_TRUE(log.contains("Setting focal-lengths-in-pixels (x,y) to 500.000000,510.000000 "
                             "[cameraparameters]"))
        << ::testing::PrintToString(log.messages());

    const std::string path = dir.path() + "/";
    const struct {
        const char* name;
        std::string intrinsic, extrinsic;
        std::string message;
    } broken[] = {
        {"short",
         intrinsic_xml("<focal-lengths-in-pixels>1 2</focal-lengths-in-pixels>"
                       "<distortion>0.5 0.5 0.5</distortion>"),
         extrinsic_xml(kExtrinsic), ""},
        {"badext", intrinsic_xml("<focal-lengths-in-pixels>1 2</focal-lengths-in-pixels>"),
         extrinsic_xml("<rotation>1 2 3</rotation>"), ""},
        {"root", "<Intrinsic-Calibration><alpha-c>1</alpha-c></Intrinsic-Calibration>",
         extrinsic_xml(kExtrinsic),
         "Oulu camera model:  expected <Intrinsic-Calibration-Oulu>, got <Intrinsic-Calibration>"},
        {"extroot", intrinsic_xml("<alpha-c>1</alpha-c>"), "<Other/>",
         "Extrinsic camera model:  expected <Extrinsic-Calibration>, got <Other>"},
        {"unparsed", "<Intrinsic-Calibration-Oulu>", extrinsic_xml(kExtrinsic),
         "Intrinsic camera model (Oulu):  parsing xml '" + path + "unparsed-intrinsic.xml' failed"},
        {"extunparsed", intrinsic_xml("<alpha-c>1</alpha-c>"), "<<",
         "Extrinsic camera model:  parsing xml '" + path + "extunparsed-extrinsic.xml' failed"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        log.clear();
        const std::string prefix = write_pair(dir, b.name, b.intrinsic, b.extrinsic);
        EXPECT_EQ(camera->load_intrinsic_and_extrinsic_parameters(prefix.c_str()), RESULT_FAILURE);
        EXPECT_EQ(values_of(*camera), loaded); // nothing of a failed pair is kept
        if (!b.message.empty()) {
            EXPECT_TRUE(log.contains(b.message));
        }
    }
    log.clear();
    EXPECT_EQ(camera->load_intrinsic_and_extrinsic_parameters((path + "absent").c_str()),
              RESULT_FAILURE);
    EXPECT_TRUE(log.contains("Intrinsic camera parameter file '" + path +
                             "absent-intrinsic.xml' not found"));
    test_support::write_text(dir.file("half-intrinsic.xml"), intrinsic_xml(""));
    EXPECT_EQ(camera->load_intrinsic_and_extrinsic_parameters((path + "half").c_str()),
              RESULT_FAILURE);
    EXPECT_TRUE(
        log.contains("Extrinsic camera parameter file '" + path + "half-extrinsic.xml' not found"));
}

TEST(CameraParameters, OlderIntrinsicFormatAndUnknownTags) {
    test_support::ScratchDir dir;
    test_support::LogRecorder log("Vudaviz.Core.Resource.CameraParameters");
    CameraPtr camera = make_camera();
    const std::string old = write_pair(
        dir, "old",
        intrinsic_xml("<focal-length>1.0</focal-length><pixel-size>500 500</pixel-size>"),
        extrinsic_xml("<bogus/>"));
    ASSERT_EQ(camera->load_intrinsic_and_extrinsic_parameters(old.c_str()), RESULT_SUCCESS);
    double fx, fy;
    camera->get_focal_length_xy_pixels(&fx, &fy);
    EXPECT_EQ(fx, 500);
    EXPECT_EQ(fy, 500);
    const std::string file = old + "-intrinsic.xml";
    const std::vector<std::string> warnings = {
        "Intrinsic calibration file " + file + " is using the old data format.",
        "To fix the format, remove the <focal-length>1.0</focal-length> field",
        "and replace <pixel-size> with <focal-lengths-in-pixels> (keeping numbers the same)",
        "Or re-create calibration file with new version of calibrate-camera."};
    for (const std::string& w : warnings) {
        EXPECT_TRUE(log.contains(w)) << w;
    }
    bool unknown = false, extrinsic_unknown = false;
    for (const std::string& m : log.messages()) {
        unknown = unknown || m.rfind("unknown tag <focal-length> loading oulu camera model from '" +
                                         file + "'",
                                     0) == 0;
        extrinsic_unknown =
            extrinsic_unknown || m.rfind("unknown tag <bogus> parsing extrinsic camera model "
                                         "from '" +
                                             old + "-extrinsic.xml",
                                         0) == 0;
    }
    EXPECT_TRUE(unknown);
    EXPECT_TRUE(extrinsic_unknown);

    // A pixel size of one number is skipped without a message.
    log.clear();
    const std::string one =
        write_pair(dir, "one", intrinsic_xml("<pixel-size>700</pixel-size>"), extrinsic_xml(""));
    ASSERT_EQ(camera->load_intrinsic_and_extrinsic_parameters(one.c_str()), RESULT_SUCCESS);
    camera->get_focal_length_xy_pixels(&fx, &fy);
    EXPECT_EQ(fx, 500);
    EXPECT_TRUE(log.messages().empty());
}

TEST(CameraParameters, PairsAreFoundOnTheConfigurationPathOrByPath) {
    test_support::ScratchDir dir;
    test_support::LogRecorder log("Vudaviz.Core.Resource.CameraParameters");
    write_pair(dir, "desk", intrinsic_xml(kIntrinsic), extrinsic_xml(kExtrinsic));
    const char* old = std::getenv("VUDAVIZ_CONFIG_PATH");
    const std::string saved = old ? old : "";
    setenv("VUDAVIZ_CONFIG_PATH", dir.path().c_str(), 1);
    CameraPtr camera = make_camera();
    EXPECT_EQ(camera->load_camera_calibration("desk"), RESULT_SUCCESS);
    double fx, fy;
    camera->get_focal_length_xy_pixels(&fx, &fy);
    EXPECT_EQ(fx, 500);

    // A prefix with a '/' is a path of its own.
    CameraPtr by_path = make_camera();
    EXPECT_EQ(by_path->load_camera_calibration(dir.file("desk").c_str()), RESULT_SUCCESS);
    EXPECT_TRUE(log.contains("Successfully loaded camera parameters file " + dir.file("desk") +
                             " from: '" + dir.file("desk") + "'"));

    log.clear();
    CameraPtr missing = make_camera();
    EXPECT_EQ(missing->load_camera_calibration("nowhere"), RESULT_FAILURE);
    bool also_failed = false;
    for (const std::string& m : log.messages()) {
        also_failed = also_failed ||
                      m.rfind("Also failed loading camera parameters file nowhere from: '", 0) == 0;
    }
    EXPECT_TRUE(also_failed);
    if (old) {
        setenv("VUDAVIZ_CONFIG_PATH", saved.c_str(), 1);
    } else {
        unsetenv("VUDAVIZ_CONFIG_PATH");
    }
}

TEST(CameraParameters, LoadedFromTheResourceConfiguration) {
    test_support::ScratchDir dir;
    test_support::LogRecorder log("Vudaviz.Core.Resource.CameraParameters");
    const std::string prefix =
        write_pair(dir, "cal", intrinsic_xml(kIntrinsic), extrinsic_xml(kExtrinsic));
    test_support::write_text(
        dir.file("resource-config.xml"),
        "<Resources><Devices><DeviceBus id=\"b\" driver=\"d\">"
        "<Device id=\"calibrated\"><Parameter name=\"calibration_filename_prefix\" value=\"" +
            prefix +
            "\"/><Parameter name=\"k1\" value=\"0.5\"/><Parameter name=\"zoom\" value=\"2\"/>"
            "<Parameter name=\"serial\" value=\"5\"/></Device>"
            "<Device id=\"posed\"><Parameter name=\"x\" value=\"1\"/><Parameter name=\"y\" "
            "value=\"2\"/><Parameter name=\"z\" value=\"3\"/><Parameter name=\"roll\" value=\"0\"/>"
            "<Parameter name=\"pitch\" value=\"0\"/><Parameter name=\"yaw\" "
            "value=\"90d\"/></Device>"
            "<Device id=\"bare\"/>"
            "</DeviceBus></Devices></Resources>");
    XmlConfigSource source;
    ResourceConfigParser parser(source);
    ASSERT_EQ(parser.init_source(IConfigSource::CONFIG_ROOT_RESOURCES, dir.path().c_str()),
              RESULT_SUCCESS);
    {
        test_support::LogRecorder quiet("Vudaviz.Core.Resource.ResourceConfigTypes");
        ASSERT_EQ(parser.parse_config(), RESULT_SUCCESS);
    }

    CameraPtr calibrated(new CameraParameters(*parser.get_device_byname("calibrated")));
    EXPECT_STREQ(calibrated->get_camera_id(), "calibrated");
    EXPECT_EQ(calibrated->get_zoom(), 2.0);
    EXPECT_EQ(values_of(*calibrated)[2], 500);
    EXPECT_TRUE(log.contains("Found obsolete parameter 'k1' in resource-config.xml, Ignoring.  "
                             "All camera calibration info is now in separate files, pointed to by "
                             "the 'config_filename' parameter."));
    std::string value;
    EXPECT_EQ(calibrated->get_additional_parameter("serial", &value), RESULT_SUCCESS);
    EXPECT_EQ(value, "5");
    // Copies carry the configuration and the values.
    CameraParameters* copy = new CameraParameters(*calibrated);
    EXPECT_EQ(values_of(*copy), values_of(*calibrated));
    EXPECT_EQ(copy->get_additional_parameter("serial", &value), RESULT_SUCCESS);
    copy->remove_ref();

    log.clear();
    CameraPtr posed(new CameraParameters(*parser.get_device_byname("posed")));
    const Pose3D pose = posed->get_camera_pose_rel_robot();
    EXPECT_EQ(pose.translation, Vector3(1, 2, 3));
    Matrix3 yaw;
    yaw.set(EulerAngles(1.5707963267948966, 0, 0));
    const Matrix3 want = yaw * CameraParameters::Z_FWD_REL_X_FWD;
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(pose.rotation.get_data()[i], want.get_data()[i], 1e-12);
    }
    EXPECT_TRUE(log.contains("calibration_filename_prefix parameter not specified in "
                             "resource-config.xml\n   Will use defaults for intrinsic and any "
                             "available extrinisic parameters."));
    // The camera looks along the robot's y axis: a point ahead of it is on its z axis.
    const Vector3 ahead = posed->convert_robot_coords_to_camera(Vector3(1, 12, 3));
    EXPECT_NEAR(ahead[0], 0, 1e-12);
    EXPECT_NEAR(ahead[1], 0, 1e-12);
    EXPECT_NEAR(ahead[2], 10, 1e-12);

    log.clear();
    CameraPtr bare(new CameraParameters(*parser.get_device_byname("bare")));
    EXPECT_TRUE(log.contains("Camera position values not set."));
    EXPECT_TRUE(bare->get_camera_pose_rel_robot().rotation.is_eye());
}

TEST(CameraParameters, HomographyOntoAPlane) {
    CameraPtr camera = make_camera();
    EXPECT_EQ(camera->get_homography(Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), nullptr),
              RESULT_PRECONDITION_ERROR);
    // The plane z = 4 in front of an unmoved camera, spanned by x and y.
    Matrix3 h;
    ASSERT_EQ(camera->get_homography(Vector3(0, 0, 4), Vector3(1, 0, 0), Vector3(0, 1, 0), &h),
              RESULT_SUCCESS);
    // The plane point (s, t) = (2, -1) is seen at normalised (0.5, -0.25).
    const Vector3 st = h * Vector3(0.5, -0.25, 1);
    EXPECT_NEAR(st[0] / st[2], 2, 1e-12);
    EXPECT_NEAR(st[1] / st[2], -1, 1e-12);
    EXPECT_NE(camera->get_homography(Vector3(), Vector3(1, 0, 0), Vector3(2, 0, 0), &h),
              RESULT_SUCCESS);
}
