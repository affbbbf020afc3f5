// Vec3 and Mat3 arithmetic with a fixed order of floating-point operations.
#include "zerin/native/geometry/vec3_mat3.hpp"

#include <cmath>
#include <stdexcept>

namespace zerin::native {

Vec3 Vec3::unit() const {
    const double q = dot(*this, *this);
    // The test is exact: a vector whose squared components underflow to zero also throws.
    if (q == 0.0) {
        throw std::runtime_error("Vec3::unit: cannot normalise a zero vector");
    }
    const double n = std::sqrt(q);
    // A division per component (not a multiplication by 1/n) keeps the
    // result identical to x / |v| evaluated by hand.
    return Vec3{x / n, y / n, z / n};
}

Mat3 Mat3::identity() {
    Mat3 m;
    m.data[0][0] = 1.0;
    m.data[1][1] = 1.0;
    m.data[2][2] = 1.0;
    return m;
}

// Each result component is the dot product of one row with v, so v acts as a column vector.
Vec3 Mat3::mul_vec(const Mat3& m, const Vec3& v) {
    return Vec3{dot(m.row(0), v), dot(m.row(1), v), dot(m.row(2), v)};
}

Mat3 Mat3::mul_mat(const Mat3& a, const Mat3& b) {
    Mat3 c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The brackets fix the summation order: the first two products are added, then the
            // third.
            c.data[i][j] = (a.data[i][0] * b.data[0][j] + a.data[i][1] * b.data[1][j]) +
                           a.data[i][2] * b.data[2][j];
        }
    }
    return c;
}

// The result applied to a vector applies b first and then a.
Mat3 Mat3::compose(const Mat3& a, const Mat3& b) { return mul_mat(a, b); }

Mat3 Mat3::rot_x(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Mat3 m;
    // For an angle of 90 degrees this maps (0, 1, 0) to (0, 0, -1).
    m.data = {{{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}}};
    return m;
}

Mat3 Mat3::rot_y(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Mat3 m;
    m.data = {{{c, 0.0, -s}, {0.0, 1.0, 0.0}, {s, 0.0, c}}};
    return m;
}

Mat3 Mat3::rot_z(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Mat3 m;
    // For an angle of 90 degrees this maps (1, 0, 0) to (0, -1, 0).
    m.data = {{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
    return m;
}

Mat3 Mat3::transpose() const {
    Mat3 t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t.data[i][j] = data[j][i];
        }
    }
    return t;
}

double Mat3::determinant() const {
    const auto& m = data;
    // Cofactor expansion along the first row, with a fixed grouping of the three terms.
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
            m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Mat3 Mat3::inverse() const {
    const double det = determinant();
    // The threshold is absolute, not scaled to the entries: 1e-7 times the identity has
    // determinant 1e-21 and throws. A NaN determinant fails the comparison and gives a NaN
    // inverse.
    if (std::fabs(det) < 1e-18) {
        throw std::runtime_error("Mat3::inverse: matrix is singular");
    }
    const double r = 1.0 / det;
    const auto& m = data;
    Mat3 inv;
    // Each entry is a cofactor of the transposed position times 1/det, i.e. the adjugate scaled.
    inv.data[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * r;
    inv.data[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
    inv.data[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    inv.data[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * r;
    inv.data[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    inv.data[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    inv.data[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * r;
    inv.data[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
    inv.data[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    return inv;
}

bool Mat3::is_orthonormal(double epsilon) const {
    const Vec3 r0 = row(0);
    const Vec3 r1 = row(1);
    const Vec3 r2 = row(2);
    // Only "greater than" fails, so a NaN quantity passes its test.
    const auto exceeds = [epsilon](double q) { return std::fabs(q) > epsilon; };
    // The checks run in a fixed order and return false at the first that fails.
    if (exceeds(dot(r0, r0) - 1.0)) return false;
    if (exceeds(dot(r0, r1)) || exceeds(dot(r0, r2))) return false;
    if (exceeds(dot(r1, r1) - 1.0)) return false;
    if (exceeds(dot(r1, r2))) return false;
    if (exceeds(dot(r2, r2) - 1.0)) return false;
    return true;
}

namespace {

// u * ((a.u) / (u.u)), or the zero triple when u.u is 0.
Vec3 projection(const Vec3& a, const Vec3& u) {
    const double uu = dot(u, u);
    if (uu == 0.0) {
        return Vec3{};
    }
    const double f = dot(a, u) / uu;
    return u * f;
}

}  // namespace

Mat3 Mat3::orthonormalize() const {
    const Vec3 a0 = row(0);
    const Vec3 a1 = row(1);
    const Vec3 a2 = row(2);
    // Gram-Schmidt on the rows. unit throws only when a residual is exactly zero, so nearly
    // dependent rows still give a result, with rounding error enlarged.
    const Vec3 u0 = a0.unit();
    const Vec3 u1 = (a1 - projection(a1, u0)).unit();
    // Both projections are of the original third row.
    const Vec3 u2 = ((a2 - projection(a2, u0)) - projection(a2, u1)).unit();
    Mat3 out;
    out.data = {{{u0.x, u0.y, u0.z}, {u1.x, u1.y, u1.z}, {u2.x, u2.y, u2.z}}};
    return out;
}

}  // namespace zerin::native
