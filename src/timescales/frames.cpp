// Frame bias and annual aberration.
#include "zerin/native/timescales/frames.hpp"

#include <cmath>

namespace zerin::native {

Mat3 frame_bias_matrix() {
    // IERS 2010 eq. 5.21 to first order: d_alpha0 = -14.6 mas,
    // xi0 = -16.617 mas, eta0 = -6.8192 mas, in radians.
    constexpr double da = -7.078279744199226e-8;
    constexpr double xi = -8.056148938997159e-8;
    constexpr double eta = -3.3060414542221477e-8;
    Mat3 b;
    b.data = {{{1.0, da, -xi}, {-da, 1.0, -eta}, {xi, eta, 1.0}}};
    return b;
}

Vec3 apply_frame_bias(const Vec3& p) { return mul_vec(frame_bias_matrix(), p); }

Vec3 apply_aberration_beta(const Vec3& p, const Vec3& beta) {
    const double r = std::sqrt(p.y * p.y + p.x * p.x + p.z * p.z);
    if (r < 1e-10) {
        return p;
    }
    const Vec3 u{p.x / r, p.y / r, p.z / r};
    const double f = dot(u, beta);
    const double g = 1.0 / std::sqrt(1.0 - dot(beta, beta));
    const double k = f / (g + 1.0) + 1.0;
    const double d = (f + 1.0) * g;
    const Vec3 w{(u.x + k * beta.x) / d, (u.y + k * beta.y) / d, (u.z + k * beta.z) / d};
    const double s = r / w.norm();
    return Vec3{w.x * s, w.y * s, w.z * s};
}

Vec3 apply_aberration(const Vec3& p, const Vec3& v) {
    // Speed of light, 299792.458 km/s, in km per day.
    constexpr double c = 25902068371.199997;
    return apply_aberration_beta(p, Vec3{v.x / c, v.y / c, v.z / c});
}

}  // namespace zerin::native
