#include "crvmath/pose.h"

#include "angle_wrap.h"
#include "crvmath/array_math.h"

#include <cmath>
#include <locale>
#include <ostream>
#include <sstream>

namespace Vudaviz {

Pose2D::Pose2D(const DoubleArray& values) : x(values[0]), y(values[1]), theta(values[2]) {}

Pose2D::Pose2D(const Pose3D& pose) : x(0.0), y(0.0), theta(0.0) {
    Pose2D::from_3d(pose, nullptr, nullptr);
}

Pose2D Pose2D::inv() const {
    const double c = std::cos(-theta);
    const double s = std::sin(-theta);
    return Pose2D(-(c * x - s * y), -(c * y + s * x), -theta);
}

Pose2D Pose2D::operator*(const Pose2D& b) const {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return Pose2D(x + c * b.x - s * b.y, y + s * b.x + c * b.y, wrap_angle(theta + b.theta));
}

Vector3 Pose2D::position_vector() const {
    return Vector3(x, y, 0.0);
}

Vector2 Pose2D::vector2() const {
    return Vector2(x, y);
}

DoubleArray Pose2D::double_array() const {
    DoubleArray values;
    values.push_back(x);
    values.push_back(y);
    values.push_back(theta);
    return values;
}

double Pose2D::distance_to(const Pose2D& b) const {
    const double dx = b.x - x;
    const double dy = b.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

double Pose2D::angle_to(const Pose2D& b) const {
    return std::atan2(b.y - y, b.x - x);
}

void Pose2D::from_3d(const Pose3D& pose, double* tilt, double* z) {
    Vector3 r;
    pose.rotation.get_rotation_vector(&r);
    x = pose.translation[0];
    y = pose.translation[1];
    theta = r[2];
    if (tilt != nullptr) {
        *tilt = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    }
    if (z != nullptr) {
        *z = pose.translation[2];
    }
}

PoseCov2D::PoseCov2D() : xyh_covariance{} {}

PoseCov2D::PoseCov2D(const Pose2D& pose) : Pose2D(pose), xyh_covariance{} {}

void PoseCov2D::set_xyh_covariance(const double* covariance) {
    for (int i = 0; i < 9; ++i) {
        xyh_covariance[i] = covariance[i];
    }
}

PoseCov2D PoseCov2D::operator*(const PoseCov2D& b) const {
    PoseCov2D out(Pose2D::operator*(b));
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // Jacobians of the composition with respect to this pose and to b.
    const double j1[9] = {1.0, 0.0, -s * b.x - c * b.y, 0.0, 1.0, c * b.x - s * b.y, 0.0, 0.0, 1.0};
    const double j2[9] = {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
    double t[9], first[9], second[9];
    matrix_mult(j1, xyh_covariance, 3, 3, 3, t);
    matrix_mult_normal_transpose(t, j1, 3, 3, 3, first);
    matrix_mult(j2, b.xyh_covariance, 3, 3, 3, t);
    matrix_mult_normal_transpose(t, j2, 3, 3, 3, second);
    matrix_add(first, second, 3, 3, out.xyh_covariance);
    return out;
}

void PoseCov2D::print(std::ostream& os) const {
    // Numbers use '.' whatever locale the stream carries.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.flags(os.flags());
    text.precision(os.precision());
    text << "{x,y,th: " << x << "," << y << "," << theta << "}\n";
    text << "Covariance:\n";
    for (int i = 0; i < 3; ++i) {
        text << "\t" << xyh_covariance[i * 3] << ", " << xyh_covariance[i * 3 + 1] << ", "
             << xyh_covariance[i * 3 + 2] << "\n";
    }
    os << text.str();
}

Pose2DT::Pose2DT(const DoubleArray& values)
    : Pose2D(values), timestamp(values.size() >= 4 ? values[3] : 0.0) {}

DoubleArray Pose2DT::double_array() const {
    DoubleArray values = Pose2D::double_array();
    values.push_back(timestamp);
    return values;
}

PoseCov2DT::PoseCov2DT() : timestamp(0.0) {}

PoseCov2DT::PoseCov2DT(const PoseCov2D& pose, double timestamp)
    : PoseCov2D(pose), timestamp(timestamp) {}

PoseCov2DT::PoseCov2DT(const Pose2DT& pose)
    : PoseCov2D(static_cast<const Pose2D&>(pose)), timestamp(pose.timestamp) {}

PoseCov2DT PoseCov2DT::operator*(const PoseCov2DT& b) const {
    return PoseCov2DT(PoseCov2D::operator*(b), timestamp > b.timestamp ? timestamp : b.timestamp);
}

PoseCov2DT PoseCov2DT::operator*(const PoseCov2D& b) const {
    return PoseCov2DT(PoseCov2D::operator*(b), timestamp);
}

PoseCov2DT operator*(const PoseCov2D& a, const PoseCov2DT& b) {
    return PoseCov2DT(a.PoseCov2D::operator*(static_cast<const PoseCov2D&>(b)), b.timestamp);
}

Pose3D::Pose3D() {
    rotation.eye();
}

Pose3D::Pose3D(const Vector3& translation) : translation(translation) {
    rotation.eye();
}

Pose3D::Pose3D(const Vector3& translation, const Matrix3& rotation)
    : translation(translation), rotation(rotation) {}

Pose3D::Pose3D(const Pose2D& pose) : translation(pose.x, pose.y, 0.0) {
    rotation.set_rotation_vector(Vector3(0.0, 0.0, pose.theta));
}

bool Pose3D::operator==(const Pose3D& b) const {
    return translation == b.translation && rotation == b.rotation;
}

Vector3 Pose3D::operator*(const Vector3& v) const {
    return rotation * v + translation;
}

Pose3D Pose3D::operator*(const Pose3D& b) const {
    return Pose3D(rotation * b.translation + translation, rotation * b.rotation);
}

Pose3D Pose3D::inv() const {
    Matrix3 r(rotation);
    r.transpose();
    return Pose3D(r * (-translation), r);
}

} // namespace Vudaviz
