#pragma once

#include <crvbase/logging.h>
#include <crvbase/object.h>
#include <crvmath/matrix3.h>
#include <crvmath/pose.h>
#include <crvmath/vector2.h>
#include <crvmath/vector3.h>

#include <memory>
#include <ostream>
#include <string>

namespace Vudaviz {

class DeviceConfig;
class ICamera;

// One camera's geometry: principal point, focal lengths in pixels, distortion (k1, k2, p1, p2,
// k3), skew, pose relative to the robot and zoom. Filled from the camera's resource
// configuration and from the calibration file pair <prefix>-intrinsic.xml/-extrinsic.xml.
class CRVRESOURCE_API CameraParameters : public ObjectImpl {
public:
    static const char* const INTERFACE_ID;
    // A frame with z forward (x right, y down) seen from one with x forward (y left, z up).
    static const Matrix3 Z_FWD_REL_X_FWD;
    static const Matrix3 X_FWD_REL_Z_FWD;

    CameraParameters();
    // Keeps a copy of the configuration and loads from it at once.
    explicit CameraParameters(const DeviceConfig& config);
    CameraParameters(const CameraParameters& other);
    CameraParameters& operator=(const CameraParameters& other);

    void get_camera_center(double* cx, double* cy) const;
    void set_camera_center(double cx, double cy);
    void get_focal_length_xy_pixels(double* fx, double* fy) const;
    void set_focal_length_xy_pixels(double fx, double fy);
    void get_radial_distortion(double* k1, double* k2) const;
    // All five coefficients in storage order into kc[0..4].
    void get_radial_distortion_quintic(double* kc) const;
    double get_alpha_c() const { return _alpha_c; }
    double get_zoom() const { return _zoom; }
    void zoom_to(double zoom) { _zoom = zoom; }
    Pose3D get_camera_pose_rel_robot() const { return _pose; }
    void set_camera_pose_rel_robot(const Pose3D& pose);
    const char* get_camera_id() const { return _camera_id.c_str(); }
    void get_intrinsic_parameters(Matrix3* k) const;
    // A string parameter of the configuration copy; RESULT_NOT_FOUND without one.
    unsigned long get_additional_parameter(const char* name, std::string* value) const;

    unsigned long obtain_interface(unsigned long ticket, const char* interface_id,
                                   void** out) override;
    void print_intrinsics(std::ostream& out) const;

    Vector3 convert_robot_coords_to_camera(Vector3 p) const;
    void pixel_to_uv(double px, double py, double* u, double* v) const;
    // Pinhole projection of a camera-frame point; z must be at least 0.0001.
    unsigned long project(const Vector3& p, Vector2* out) const;
    // Normalised image coordinates to coordinates in the plane origin + s a1 + t a2 (robot frame).
    unsigned long get_homography(const Vector3& origin, const Vector3& first_axis,
                                 const Vector3& second_axis, Matrix3* h) const;

    unsigned long load_camera_calibration(const char* prefix);
    // Both files are read whole before any value is stored.
    unsigned long load_intrinsic_and_extrinsic_parameters(const char* path_prefix);

    VIZI_LOG_DECLARE(CameraParameters)

protected:
    ~CameraParameters() override;
    void load_config();

private:
    friend class CameraCalibrationReader;
    void copy_from(const CameraParameters& other);

    std::string _camera_id;
    std::unique_ptr<DeviceConfig> _config;
    double _cx;
    double _cy;
    double _fx;
    double _fy;
    double _kc[5];
    double _alpha_c;
    Pose3D _pose;
    double _zoom;
};

// The distortion model and its inverse.
class CRVRESOURCE_API CameraUtils {
public:
    // Normalised (n[0], n[1]) to pixel; RESULT_INVALID_ARGUMENT for a null argument.
    static unsigned long convert_normalized_to_pixel(const CameraParameters* cp, const double* n,
                                                     double* pixel);
    // Pixel to normalised by 25 fixed-point steps. RESULT_PRECONDITION_ERROR, n untouched, when
    // a step meets a radial factor of 0 (or a value that is not finite).
    static unsigned long convert_pixel_to_normalized(const CameraParameters* cp,
                                                     const double* pixel, double* n);

    // One camera by its resource id without handling the resource manager: one camera at a
    // time, for one thread (camera_utils.cpp). Both calls give the drivers a second to settle.
    static unsigned long get_camera_by_id(const char* id, ICamera** camera);
    static unsigned long release_camera(ICamera* camera);
};

} // namespace Vudaviz
