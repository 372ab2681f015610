#pragma once

#include <crvbase/logging.h>

#include "crvmath/euler_angles.h"
#include "crvmath/vector3.h"

namespace Vudaviz {

// A 3 x 3 matrix, mostly a rotation. The row pointers always point into the object's own
// elements, so m[i][j] needs no index arithmetic; copies get their own pointers.
class CRVMATH_API Matrix3 {
public:
    Matrix3();
    Matrix3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
            double m21, double m22);
    explicit Matrix3(const double* values);
    Matrix3(const Matrix3& other);
    // The vectors become the columns.
    Matrix3(const Vector3& a, const Vector3& b, const Vector3& c);
    explicit Matrix3(const EulerAngles& angles);
    // The rotation of a rotation vector.
    explicit Matrix3(const Vector3& rotation_vector);

    Matrix3& operator=(const Matrix3& other);

    Matrix3& set(const Vector3& a, const Vector3& b, const Vector3& c);
    Matrix3& set(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                 double m21, double m22);
    Matrix3& set(const EulerAngles& angles);
    Matrix3& set_rotation_vector(const Vector3& r);

    Matrix3& clear();
    void zeros();
    void ones();
    void eye();
    void set_row(const Vector3& v, int row);
    void set_col(const Vector3& v, int col);
    Matrix3& transpose();

    double* operator[](int i) { return rows_[i]; }
    double* operator[](unsigned i) { return rows_[i]; }
    const double* operator[](int i) const { return rows_[i]; }
    const double* operator[](unsigned i) const { return rows_[i]; }
    double* get_data() { return m_; }
    const double* get_data() const { return m_; }
    double* get_linear_data() { return m_; }
    const double* get_linear_data() const { return m_; }

    Matrix3& operator+=(const Matrix3& b);
    Matrix3& operator-=(const Matrix3& b);
    Matrix3& operator*=(double f);
    Matrix3& operator*=(const Matrix3& b);
    Matrix3 operator+(const Matrix3& b) const;
    Matrix3 operator-(const Matrix3& b) const;
    Matrix3 operator*(double f) const;
    Matrix3 operator*(const Matrix3& b) const;
    Vector3 operator*(const Vector3& v) const;
    Matrix3 operator-() const;

    bool operator==(const Matrix3& b) const;
    bool operator!=(const Matrix3& b) const;

    double det() const;
    double determinant() const;
    // out = the inverse; RESULT_PRECONDITION_ERROR for a null out or a singular matrix (out
    // unchanged). out must be another object.
    unsigned long inverse(Matrix3* out) const;
    unsigned long inv(Matrix3* out) const;
    void get_rotation_vector(Vector3* out) const;

    bool is_zeros() const;
    bool is_ones() const;
    bool is_eye() const;

    VIZI_LOG_DECLARE(Matrix3)

protected:
    void init();
    bool quick_check(double m00, double m01, double m02, double m10, double m11, double m12,
                     double m20, double m21, double m22) const;

private:
    double m_[9];
    double* rows_[3];
};

// v^T * M.
CRVMATH_API Vector3 operator*(const Vector3& v, const Matrix3& m);

} // namespace Vudaviz
