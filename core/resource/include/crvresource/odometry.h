#pragma once

#include <crvbase/logging.h>
#include <crvmath/matrix.h>
#include <crvmath/pose.h>
#include <crvresource/resource_driver.h>

namespace Vudaviz {

class DoubleArray;
class ResourceConfig;

// Dead-reckoned pose of a robot with the covariance of that pose over (x, y, theta).
class CRVRESOURCE_API IOdometry {
public:
    static const char* const INTERFACE_ID;

    virtual ~IOdometry() = default;
    virtual unsigned long get_position(unsigned long ticket, Pose2DT* pose) = 0;
    virtual unsigned long get_odometer_distance(unsigned long ticket, double* distance) = 0;
    virtual unsigned long get_velocities(unsigned long ticket, double* linear, double* angular) = 0;
    virtual unsigned long get_raw_data(unsigned long ticket, DoubleArray* data) = 0;
    virtual unsigned long get_covariance(unsigned long ticket, Matrix<double>* covariance) = 0;
    // The standard deviations of the error model: per unit of distance travelled and of
    // rotation.
    virtual unsigned long read_odometry_error_from_config(double* sigma_translation,
                                                          double* sigma_rotation) = 0;
    // x, y and theta back to 0; the time stays.
    virtual unsigned long reset_odometer(unsigned long ticket) = 0;
    virtual unsigned long reset_covariance(unsigned long ticket, const Matrix<double>& m) = 0;

protected:
    IOdometry() = default;
    IOdometry(const IOdometry&) = default;
    IOdometry& operator=(const IOdometry&) = default;
};

// The base of odometry drivers: keeps the pose and its covariance and propagates the
// covariance with an error model read from the driver's configuration. The concrete driver
// updates _position from its encoders, calls update_covariance after each step and then moves
// _previous_position along. No locks: a driver that updates from a thread of its own
// serialises with readers.
class CRVRESOURCE_API OdometryImpl : public ResourceDriverImpl, public IOdometry {
public:
    OdometryImpl(unsigned long ticket, const ResourceConfig& config, IResourceContainer& container);
    OdometryImpl(const OdometryImpl&) = delete;
    OdometryImpl& operator=(const OdometryImpl&) = delete;

    // Defaults 0.05 and 0.0001 for parameters that the configuration lacks; always 0.
    static unsigned long static_read_odometry_error_from_config(const ResourceConfig& config,
                                                                double* sigma_translation,
                                                                double* sigma_rotation);

    unsigned long get_position(unsigned long ticket, Pose2DT* pose) override;
    unsigned long get_odometer_distance(unsigned long ticket, double* distance) override;
    unsigned long get_velocities(unsigned long ticket, double* linear, double* angular) override;
    unsigned long get_raw_data(unsigned long ticket, DoubleArray* data) override;
    unsigned long get_covariance(unsigned long ticket, Matrix<double>* covariance) override;
    unsigned long read_odometry_error_from_config(double* sigma_translation,
                                                  double* sigma_rotation) override;
    unsigned long reset_odometer(unsigned long ticket) override;
    unsigned long reset_covariance(unsigned long ticket, const Matrix<double>& m) override;

    VIZI_LOG_DECLARE(OdometryImpl)

protected:
    ~OdometryImpl() override;

    // Reads the error model into this driver's own Q.
    void initialize();
    // Propagates the covariance over the step from _previous_position to _position, taken
    // along the previous heading plus half the (wrapped) rotation.
    void update_covariance();

    Pose2DT _position;
    Pose2DT _previous_position;
    Matrix<double> _covariance;
    bool _initialized;

private:
    // diag(sigma_translation^2, sigma_rotation^2): each driver keeps its own.
    Matrix<double> _error;
};

} // namespace Vudaviz
