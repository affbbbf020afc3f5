// Precession-bias matrix (IAU 2006 Fukushima-Williams angles near J2000, the
// long-term model of Vondrak, Capitaine and Wallace 2011 far from it), the
// nutation matrix and the true ecliptic longitude of date.
// References: IERS Conventions (2010) section 5.6.4; Vondrak J., Capitaine N.,
// Wallace P., 2011, A&A 534, A22 (and its 2012 erratum).
#include "zerin/native/timescales/precession.hpp"

#include <cmath>

#include "earth_orientation_units.hpp"
#include "zerin/native/timescales/earth_rotation.hpp"
#include "zerin/native/timescales/frames.hpp"

namespace zerin::native {

namespace {

using namespace earth_units;

// Periodic terms: period (centuries) and cosine/sine coefficients (arcsec)
// of the two coordinates.
struct PeriodicTerm {
    double period;
    double a_cos;
    double a_sin;
    double b_cos;
    double b_sin;
};

// Equator pole X, Y (Vondrak et al. 2011, table 9).
constexpr PeriodicTerm kEquatorTerms[14] = {
    {256.75, -819.940624, 81491.287984, 75004.344875, 1558.515853},
    {708.15, -8444.676815, 787.163481, 624.033993, 7774.939698},
    {274.2, 2600.009459, 1251.296102, 1251.136893, -2219.534038},
    {241.45, 2755.17563, -1257.950837, -1102.212834, -2523.969396},
    {2309, -167.659835, -2966.79973, -2660.66498, 247.850422},
    {492.2, 871.855056, 639.744522, 699.291817, -846.485643},
    {396.1, 44.769698, 131.600209, 153.16722, -1393.124055},
    {288.9, -512.313065, -445.040117, -950.865637, 368.526116},
    {231.1, -819.415595, 584.522874, 499.754645, 749.045012},
    {1610, -538.071099, -89.756563, -145.18821, 444.704518},
    {620, -189.793622, 524.42963, 558.116553, 235.934465},
    {157.87, -402.922932, -13.549067, -23.923029, 374.049623},
    {220.3, 179.516345, -210.157124, -165.405086, -171.33018},
    {1200, -9.814756, -44.919798, 9.344131, -22.899655},
};

// Ecliptic pole P_A, Q_A (Vondrak et al. 2011, table 1).
constexpr PeriodicTerm kEclipticTerms[8] = {
    {708.15, -5486.751211, 667.66673, -684.66156, -5523.863691},
    {2309, -17.127623, -2354.886252, 2446.28388, -549.74745},
    {1620, -617.517403, -428.152441, 399.671049, -310.998056},
    {492.2, 413.44294, 376.202861, -356.652376, 421.535876},
    {1183, 78.614193, 184.778874, -186.387003, -36.776172},
    {622, -180.732815, 335.321713, -316.80007, -145.278396},
    {882, -87.676083, -185.138669, 198.296701, -34.74445},
    {547, 46.140315, -120.97283, 101.135679, 22.885731},
};

// Adds the periodic terms to the polynomial values a and b (arcseconds).
template <std::size_t N>
void add_periodic(const PeriodicTerm (&terms)[N], double t, double& a, double& b) {
    const double w = kTwoPi * t;
    for (const PeriodicTerm& term : terms) {
        const double phase = w / term.period;
        const double c = std::cos(phase);
        const double s = std::sin(phase);
        a += c * term.a_cos + s * term.a_sin;
        b += c * term.b_cos + s * term.b_sin;
    }
}

double unit_z(double x, double y) {
    const double w = 1.0 - x * x - y * y;
    return w < 0.0 ? 0.0 : std::sqrt(w);
}

// Long-term precession matrix: mean J2000 dynamical frame to mean equator and
// equinox of date.
Mat3 long_term_precession_matrix(double t) {
    double x = 5453.282155 + t * (0.4252841 + t * (-0.00037173 + t * (-1.52e-7)));
    double y = -73750.93035 + t * (-0.7675452 + t * (-0.00018725 + t * 2.31e-7));
    add_periodic(kEquatorTerms, t, x, y);
    x *= kArcsecToRad;
    y *= kArcsecToRad;
    const Vec3 equator_pole{x, y, unit_z(x, y)};

    double p = 5851.607687 + t * (-0.1189 + t * (-0.00028913 + t * 1.01e-7));
    double q = -1600.8863 + t * (1.1689818 + t * (-2e-7 + t * (-4.37e-7)));
    add_periodic(kEclipticTerms, t, p, q);
    p *= kArcsecToRad;
    q *= kArcsecToRad;
    const double z = unit_z(p, q);
    // J2000 obliquity 84381.406 arcseconds.
    const double cos_eps0 = 0.9174821430652418;
    const double sin_eps0 = 0.397776969112606;
    const Vec3 ecliptic_pole{p, -q * cos_eps0 - z * sin_eps0, -q * sin_eps0 + z * cos_eps0};

    const Vec3 equinox = cross(equator_pole, ecliptic_pole).unit();
    const Vec3 middle = cross(equator_pole, equinox);
    Mat3 m;
    m.data = {{{equinox.x, equinox.y, equinox.z},
               {middle.x, middle.y, middle.z},
               {equator_pole.x, equator_pole.y, equator_pole.z}}};
    return m;
}

}  // namespace

Mat3 precession_bias_matrix(double jd_tt) {
    const double t = julian_centuries(jd_tt);
    if (std::fabs(t) <= 50.0) {
        // IERS 2010 eq. 5.40 (Fukushima-Williams angles, arcseconds).
        const double gamb =
            (-0.052928 +
             t * (10.556378 + t * (0.4932044 + t * (-0.00031238 + t * (-2.788e-6 + t * 2.6e-8))))) *
            kArcsecToRad;
        const double phib =
            (84381.412819 +
             t * (-46.811016 + t * (0.0511268 + t * (0.00053289 + t * (-4.4e-7 + t * (-1.76e-8)))))) *
            kArcsecToRad;
        const double psib =
            (-0.041775 +
             t * (5038.481484 + t * (1.5584175 + t * (-0.00018522 + t * (-2.6452e-5 + t * (-1.48e-8)))))) *
            kArcsecToRad;
        const double epsa = mean_obliquity_p03(jd_tt) * kDegToRad;
        // R1(-eps_A) R3(-psi) R1(phi) R3(gamma), applied to the frame from the
        // right (the first rotation is R3(gamma)).
        Mat3 m = rot_z(gamb);
        m = mul_mat(rot_x(phib), m);
        m = mul_mat(rot_z(-psib), m);
        return mul_mat(rot_x(-epsa), m);
    }
    return mul_mat(long_term_precession_matrix(t), frame_bias_matrix());
}

Mat3 nutation_matrix(double eps_a, double dpsi, double deps) {
    const double eps_t = eps_a + deps;
    const double cdp = std::cos(dpsi);
    const double sdp = std::sin(dpsi);
    const double ce = std::cos(eps_a);
    const double se = std::sin(eps_a);
    const double cet = std::cos(eps_t);
    const double set = std::sin(eps_t);
    Mat3 n;
    n.data = {{{cdp, -sdp * ce, -sdp * se},
               {sdp * cet, cdp * ce * cet + se * set, cdp * se * cet - ce * set},
               {sdp * set, cdp * ce * set - se * cet, cdp * se * set + ce * cet}}};
    return n;
}

double true_ecliptic_longitude_of_date(const Vec3& p, double jd_tt, double dpsi, double deps) {
    const double eps_a = mean_obliquity_p03(jd_tt) * kDegToRad;
    const Vec3 q = mul_vec(nutation_matrix(eps_a, dpsi, deps), mul_vec(precession_bias_matrix(jd_tt), p));
    const double eps_t = eps_a + deps;
    const double lon = std::atan2(q.y * std::cos(eps_t) + q.z * std::sin(eps_t), q.x) * kRadToDeg;
    // atan2(-0, x < 0) is -pi: the negative x axis belongs to +180, the closed
    // end of the range (-180, 180].
    return lon == -180.0 ? 180.0 : lon;
}

}  // namespace zerin::native
