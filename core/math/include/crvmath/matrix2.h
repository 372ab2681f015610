#pragma once

#include <crvbase/logging.h>

#include "crvmath/vector2.h"

namespace Vudaviz {

// A 2 x 2 matrix whose row pointers point into its own elements; copies get their own pointers.
class CRVMATH_API Matrix2 {
public:
    Matrix2();
    Matrix2(double m00, double m01, double m10, double m11);
    explicit Matrix2(const double* values);
    Matrix2(const Matrix2& other);
    // The vectors become the columns.
    Matrix2(const Vector2& a, const Vector2& b);

    Matrix2& operator=(const Matrix2& other);

    Matrix2& set(const Vector2& a, const Vector2& b);
    Matrix2& set(double m00, double m01, double m10, double m11);

    Matrix2& clear();
    void zeros();
    void ones();
    void eye();
    void set_row(const Vector2& v, int row);
    void set_col(const Vector2& v, int col);
    Matrix2& transpose();

    double* operator[](int i) { return rows_[i]; }
    double* operator[](unsigned i) { return rows_[i]; }
    const double* operator[](int i) const { return rows_[i]; }
    const double* operator[](unsigned i) const { return rows_[i]; }

    Matrix2& operator+=(const Matrix2& b);
    Matrix2& operator-=(const Matrix2& b);
    Matrix2& operator*=(double f);
    Matrix2& operator*=(const Matrix2& b);
    Matrix2 operator+(const Matrix2& b) const;
    Matrix2 operator-(const Matrix2& b) const;
    Matrix2 operator*(double f) const;
    Matrix2 operator*(const Matrix2& b) const;
    Vector2 operator*(const Vector2& v) const;
    Matrix2 operator-() const;

    bool operator==(const Matrix2& b) const;
    bool operator!=(const Matrix2& b) const;

    double det() const;
    double determinant() const;
    // out = the inverse; RESULT_PRECONDITION_ERROR for a null out or a singular matrix (out
    // unchanged). out must be another object.
    unsigned long inverse(Matrix2* out) const;
    unsigned long inv(Matrix2* out) const;

    bool is_zeros() const;
    bool is_ones() const;
    bool is_eye() const;

    VIZI_LOG_DECLARE(Matrix2)

protected:
    void init();
    bool quick_check(double m00, double m01, double m10, double m11) const;

private:
    double m_[4];
    double* rows_[2];
};

} // namespace Vudaviz
