// Three-dimensional value types and frame rotations shared by every subsystem.
//
// All sums of three products are grouped (first + second) + third; callers and
// tests rely on that order to reproduce results to the last bit.
#pragma once

#include <array>
#include <cmath>

namespace zerin::native {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    // Euclidean length: sqrt of the self dot product.
    double norm() const;
    // The vector divided component-wise by its length; throws std::runtime_error
    // "Vec3::unit: cannot normalise a zero vector" when the squared length is 0.
    Vec3 unit() const;
};

// True when all three components are finite (no NaN, no infinity).
inline bool is_finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// (a.x*b.x + a.y*b.y) + a.z*b.z
inline double dot(const Vec3& a, const Vec3& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

inline double Vec3::norm() const { return std::sqrt(dot(*this, *this)); }

// a x b, each component a difference of two products.
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Component-wise arithmetic; each component is one IEEE operation.
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return Vec3{-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, double k) { return Vec3{a.x * k, a.y * k, a.z * k}; }
inline Vec3 operator*(double k, const Vec3& a) { return Vec3{k * a.x, k * a.y, k * a.z}; }
inline Vec3 operator/(const Vec3& a, double k) { return Vec3{a.x / k, a.y / k, a.z / k}; }

struct Mat3 {
    // Row-major: data[i][j] is row i, column j. Default is the zero matrix.
    std::array<std::array<double, 3>, 3> data{};

    static Mat3 identity();
    static Vec3 mul_vec(const Mat3& m, const Vec3& v);
    static Mat3 mul_mat(const Mat3& a, const Mat3& b);
    // The same product as mul_mat: a applied after b.
    static Mat3 compose(const Mat3& a, const Mat3& b);
    // Frame rotations by an angle in radians (the frame turns by +angle).
    static Mat3 rot_x(double angle);
    static Mat3 rot_y(double angle);
    static Mat3 rot_z(double angle);

    Mat3 transpose() const;
    double determinant() const;
    // Adjugate over determinant; throws std::runtime_error
    // "Mat3::inverse: matrix is singular" when |det| < 1e-18.
    Mat3 inverse() const;
    // Row tests in order r0.r0-1, r0.r1, r0.r2, r1.r1-1, r1.r2, r2.r2-1; false
    // at the first |q| > epsilon (a NaN quantity passes).
    bool is_orthonormal(double epsilon = 1e-12) const;
    // Classical Gram-Schmidt over the rows, first row first.
    Mat3 orthonormalize() const;

    Vec3 row(int i) const { return Vec3{data[i][0], data[i][1], data[i][2]}; }
};

// Plain arrays for results handed out by value (SPK positions, PCK angles,
// matrices as nested rows).
using Vec3Array = std::array<double, 3>;
using Mat3Array = std::array<std::array<double, 3>, 3>;

// Free-function forms used by the rest of the library.
inline Mat3 rot_x(double angle) { return Mat3::rot_x(angle); }
inline Mat3 rot_y(double angle) { return Mat3::rot_y(angle); }
inline Mat3 rot_z(double angle) { return Mat3::rot_z(angle); }
inline Vec3 mul_vec(const Mat3& m, const Vec3& v) { return Mat3::mul_vec(m, v); }
inline Mat3 mul_mat(const Mat3& a, const Mat3& b) { return Mat3::mul_mat(a, b); }

}  // namespace zerin::native
