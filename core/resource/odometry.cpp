#include <crvbase/array.h>
#include <crvresource/odometry.h>
#include <crvresource/resource_config.h>

#include <cmath>

namespace Vudaviz {

VIZI_LOG_DEFINE(OdometryImpl, "Vudaviz.Core.Resource.OdometryImpl")

const char* const IOdometry::INTERFACE_ID = "Vudaviz.IOdometry";

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

Matrix<double> diagonal3(double a, double b, double c) {
    Matrix<double> m(3, 3, 0.0);
    if (m.data != nullptr) {
        m.data[0][0] = a;
        m.data[1][1] = b;
        m.data[2][2] = c;
    }
    return m;
}

Matrix<double> transposed(Matrix<double> m) {
    m.transpose();
    return m;
}

// a + s * b for matrices of one shape; empty when either has no storage.
Matrix<double> sum_scaled(const Matrix<double>& a, double s, const Matrix<double>& b) {
    Matrix<double> out(a);
    if (out.data == nullptr || b.data == nullptr || a.rows != b.rows || a.cols != b.cols)
        return Matrix<double>();
    for (uint32_t i = 0; i < a.rows; ++i) {
        for (uint32_t j = 0; j < a.cols; ++j)
            out.data[i][j] = a.data[i][j] + s * b.data[i][j];
    }
    return out;
}

// A rotation brought into [-pi, pi].
double wrap_rotation(double rotation) {
    const double turns = std::trunc(rotation / kTwoPi);
    double wrapped = rotation - turns * kTwoPi;
    if (wrapped > kPi)
        wrapped -= kTwoPi;
    else if (wrapped < -kPi)
        wrapped += kTwoPi;
    return wrapped;
}

} // namespace

OdometryImpl::OdometryImpl(unsigned long ticket, const ResourceConfig& config,
                           IResourceContainer& container)
    : ResourceDriverImpl(ticket, config, container), _covariance(diagonal3(2.8, 2.8, 0.0001)),
      _initialized(false), _error(2, 2, 0.0) {}

OdometryImpl::~OdometryImpl() = default;

unsigned long OdometryImpl::static_read_odometry_error_from_config(const ResourceConfig& config,
                                                                   double* sigma_translation,
                                                                   double* sigma_rotation) {
    if (sigma_translation != nullptr)
        *sigma_translation = 0.05;
    if (sigma_rotation != nullptr)
        *sigma_rotation = 0.0001;
    LoggingCategory& log = VIZI_LOG(OdometryImpl);
    double value = 0.0;
    if (config.get_parameter("std_dev_translation", &value) != RESULT_SUCCESS)
        log.info("cannot find 'std_dev_translation' parameter.");
    else if (sigma_translation != nullptr)
        *sigma_translation = value;
    if (config.get_parameter("std_dev_rotation", &value) != RESULT_SUCCESS)
        log.info("cannot find 'std_dev_rotation' parameter.");
    else if (sigma_rotation != nullptr)
        *sigma_rotation = value;
    return RESULT_SUCCESS;
}

unsigned long OdometryImpl::read_odometry_error_from_config(double* sigma_translation,
                                                            double* sigma_rotation) {
    LoggingCategoryPostfixed(&VIZI_LOG(OdometryImpl)).trace("Loading resources.");
    return static_read_odometry_error_from_config(get_config(), sigma_translation, sigma_rotation);
}

unsigned long OdometryImpl::get_position(unsigned long, Pose2DT* pose) {
    if (pose == nullptr)
        return RESULT_INVALID_ARGUMENT;
    pose->x = _position.x;
    pose->y = _position.y;
    pose->theta = _position.theta;
    pose->timestamp = _position.timestamp;
    return RESULT_SUCCESS;
}

unsigned long OdometryImpl::get_odometer_distance(unsigned long, double*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long OdometryImpl::get_velocities(unsigned long, double*, double*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long OdometryImpl::get_raw_data(unsigned long, DoubleArray*) {
    return RESULT_NOT_IMPLEMENTED;
}

unsigned long OdometryImpl::get_covariance(unsigned long, Matrix<double>* covariance) {
    if (covariance == nullptr)
        return RESULT_INVALID_ARGUMENT;
    *covariance = _covariance;
    return RESULT_SUCCESS;
}

unsigned long OdometryImpl::reset_odometer(unsigned long) {
    _position.x = 0.0;
    _position.y = 0.0;
    _position.theta = 0.0;
    return RESULT_SUCCESS;
}

unsigned long OdometryImpl::reset_covariance(unsigned long, const Matrix<double>& m) {
    _covariance = m;
    return RESULT_SUCCESS;
}

void OdometryImpl::initialize() {
    double sigma_translation = 0.0;
    double sigma_rotation = 0.0;
    read_odometry_error_from_config(&sigma_translation, &sigma_rotation);
    _error = Matrix<double>(2, 2, 0.0);
    if (_error.data != nullptr) {
        _error.data[0][0] = sigma_translation * sigma_translation;
        _error.data[1][1] = sigma_rotation * sigma_rotation;
    }
    _initialized = true;
}

void OdometryImpl::update_covariance() {
    if (!_initialized)
        initialize();
    const double dx = _position.x - _previous_position.x;
    const double dy = _position.y - _previous_position.y;
    const double rotation = _position.theta - _previous_position.theta;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double heading = _previous_position.theta + wrap_rotation(rotation) / 2.0;
    const double c = std::cos(heading);
    const double s = std::sin(heading);

    Matrix<double> a = diagonal3(1.0, 1.0, 1.0);
    Matrix<double> b(3, 2, 0.0);
    if (a.data == nullptr || b.data == nullptr)
        return;
    a.data[0][2] = -d * s;
    a.data[1][2] = d * c;
    b.data[0][0] = c;
    b.data[0][1] = -0.5 * d * s;
    b.data[1][0] = s;
    b.data[1][1] = 0.5 * d * c;
    b.data[2][1] = 1.0;

    const Matrix<double> propagated = a * _covariance * transposed(a);
    const Matrix<double> added = b * _error * transposed(b);
    Matrix<double> next = sum_scaled(propagated, d * d, added);
    // A failed allocation leaves the estimate as it was rather than empty.
    if (next.data != nullptr)
        _covariance.swap(next);
}

} // namespace Vudaviz
