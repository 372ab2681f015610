#include <crvresource/camera_parameters.h>
#include <crvresource/resource_config.h>

#include <cmath>
#include <cstring>

namespace Vudaviz {

VIZI_LOG_DEFINE(CameraParameters, "Vudaviz.Core.Resource.CameraParameters")

const char* const CameraParameters::INTERFACE_ID = "Vudaviz.CameraParameters";
const Matrix3 CameraParameters::Z_FWD_REL_X_FWD(0, 0, 1, -1, 0, 0, 0, -1, 0);
const Matrix3 CameraParameters::X_FWD_REL_Z_FWD(0, -1, 0, 0, 0, -1, 1, 0, 0);

CameraParameters::CameraParameters()
    : ObjectImpl(THREAD_SAFETY_DEFAULT), _cx(0.0), _cy(0.0), _fx(1.0), _fy(1.0), _kc{},
      _alpha_c(0.0), _zoom(1.0) {}

CameraParameters::CameraParameters(const DeviceConfig& config) : CameraParameters() {
    _config = std::make_unique<DeviceConfig>(config);
    config.get_id(&_camera_id);
    load_config();
}

CameraParameters::CameraParameters(const CameraParameters& other) : CameraParameters() {
    if (other._config) {
        _config = std::make_unique<DeviceConfig>(*other._config);
    }
    copy_from(other);
}

CameraParameters& CameraParameters::operator=(const CameraParameters& other) {
    if (this == &other) {
        return *this;
    }
    _config.reset();
    if (other._config) {
        _config = std::make_unique<DeviceConfig>(*other._config);
    }
    copy_from(other);
    return *this;
}

CameraParameters::~CameraParameters() = default;

void CameraParameters::copy_from(const CameraParameters& other) {
    _camera_id = other._camera_id;
    _pose.translation = other._pose.translation;
    _pose.rotation = other._pose.rotation;
    _cx = other._cx;
    _cy = other._cy;
    _fx = other._fx;
    _fy = other._fy;
    std::memcpy(_kc, other._kc, sizeof(_kc));
    _alpha_c = other._alpha_c;
    _zoom = other._zoom;
}

void CameraParameters::get_camera_center(double* cx, double* cy) const {
    *cx = _cx;
    *cy = _cy;
}

void CameraParameters::set_camera_center(double cx, double cy) {
    _cx = cx;
    _cy = cy;
}

void CameraParameters::get_focal_length_xy_pixels(double* fx, double* fy) const {
    *fx = _fx;
    *fy = _fy;
}

void CameraParameters::set_focal_length_xy_pixels(double fx, double fy) {
    _fx = fx;
    _fy = fy;
}

void CameraParameters::get_radial_distortion(double* k1, double* k2) const {
    *k1 = _kc[0];
    *k2 = _kc[1];
}

void CameraParameters::get_radial_distortion_quintic(double* kc) const {
    std::memcpy(kc, _kc, sizeof(_kc));
}

void CameraParameters::set_camera_pose_rel_robot(const Pose3D& pose) {
    _pose.translation = pose.translation;
    _pose.rotation = pose.rotation;
}

void CameraParameters::get_intrinsic_parameters(Matrix3* k) const {
    k->set(_fx, 0, _cx, 0, _fy, _cy, 0, 0, 1);
}

unsigned long CameraParameters::get_additional_parameter(const char* name,
                                                         std::string* value) const {
    if (!_config) {
        return RESULT_NOT_FOUND;
    }
    return _config->get_parameter(name, value);
}

unsigned long CameraParameters::obtain_interface(unsigned long, const char* interface_id,
                                                 void** out) {
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (interface_id != nullptr && std::strcmp(interface_id, INTERFACE_ID) == 0) {
        add_ref();
        *out = this;
        return RESULT_SUCCESS;
    }
    *out = nullptr;
    return RESULT_NOT_FOUND;
}

void CameraParameters::print_intrinsics(std::ostream& out) const {
    out << "fx=" << _fx << " fy=" << _fy << " cx=" << _cx << " cy=" << _cy << " k=" << _kc[0] << ","
        << _kc[1] << "," << _kc[2] << "," << _kc[3] << "," << _kc[4] << " alpha_c=" << _alpha_c
        << "\n";
}

Vector3 CameraParameters::convert_robot_coords_to_camera(Vector3 p) const {
    const Pose3D inverse = _pose.inv();
    return inverse.rotation * p + inverse.translation;
}

void CameraParameters::pixel_to_uv(double px, double py, double* u, double* v) const {
    *u = (px - _cx) / _fx;
    *v = (py - _cy) / _fy;
}

unsigned long CameraParameters::project(const Vector3& p, Vector2* out) const {
    if (out == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (p[2] < 0.0001) {
        return RESULT_PRECONDITION_ERROR;
    }
    out->set(_fx * p[0] / p[2] + _cx, _fy * p[1] / p[2] + _cy);
    return RESULT_SUCCESS;
}

unsigned long CameraParameters::get_homography(const Vector3& origin, const Vector3& first_axis,
                                               const Vector3& second_axis, Matrix3* h) const {
    if (h == nullptr) {
        return RESULT_PRECONDITION_ERROR;
    }
    Matrix3 rt(_pose.rotation);
    rt.transpose();
    const Matrix3 m(rt * first_axis, rt * second_axis, convert_robot_coords_to_camera(origin));
    return m.inverse(h);
}

namespace {

struct Distortion {
    double k1, k2, p1, p2, k3;

    double radial(double r2) const { return ((k3 * r2 + k2) * r2 + k1) * r2 + 1; }
    double dx(double x, double y, double r2) const {
        return 2 * p1 * x * y + p2 * (r2 + 2 * x * x);
    }
    double dy(double x, double y, double r2) const {
        return p1 * (r2 + 2 * y * y) + 2 * p2 * x * y;
    }
};

Distortion distortion_of(const CameraParameters& cp) {
    double kc[5];
    cp.get_radial_distortion_quintic(kc);
    return {kc[0], kc[1], kc[2], kc[3], kc[4]};
}

} // namespace

unsigned long CameraUtils::convert_normalized_to_pixel(const CameraParameters* cp, const double* n,
                                                       double* pixel) {
    if (cp == nullptr || n == nullptr || pixel == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const Distortion k = distortion_of(*cp);
    const double x = n[0], y = n[1];
    const double r2 = x * x + y * y;
    const double radial = k.radial(r2);
    const double xd = radial * x + k.dx(x, y, r2);
    const double yd = radial * y + k.dy(x, y, r2);
    double fx, fy, cx, cy;
    cp->get_focal_length_xy_pixels(&fx, &fy);
    cp->get_camera_center(&cx, &cy);
    pixel[0] = fx * xd + cx;
    pixel[1] = fy * yd + cy;
    return RESULT_SUCCESS;
}

unsigned long CameraUtils::convert_pixel_to_normalized(const CameraParameters* cp,
                                                       const double* pixel, double* n) {
    if (cp == nullptr || n == nullptr || pixel == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const Distortion k = distortion_of(*cp);
    double fx, fy, cx, cy;
    cp->get_focal_length_xy_pixels(&fx, &fy);
    cp->get_camera_center(&cx, &cy);
    const double xd = (pixel[0] - cx) / fx;
    const double yd = (pixel[1] - cy) / fy;
    double x = xd, y = yd;
    for (int i = 0; i < 25; ++i) {
        const double r2 = x * x + y * y;
        const double radial = k.radial(r2);
        // Dividing by a vanishing radial factor would hand out infinities as coordinates.
        if (radial == 0.0 || !std::isfinite(radial)) {
            return RESULT_PRECONDITION_ERROR;
        }
        const double nx = (xd - k.dx(x, y, r2)) / radial;
        const double ny = (yd - k.dy(x, y, r2)) / radial;
        x = nx;
        y = ny;
    }
    n[0] = x;
    n[1] = y;
    return RESULT_SUCCESS;
}

} // namespace Vudaviz
