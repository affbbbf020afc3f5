// Chart angles (Midheaven, Ascendant, Vertex, East Point) and house cusps.
//
// Spherical-astronomy background: Smart, "Textbook on Spherical Astronomy",
// ch. II (the horizon, prime vertical and ecliptic as great circles); the
// house systems are the classical divisions of the sphere by great circles
// through the north and south points of the horizon (Campanus,
// Regiomontanus), by horizons of the birthplace rotated in sidereal time
// (Koch) and by trisection of semi-arcs (Placidus).
#include "zerin/native/astrology/angles_houses.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "zerin/native/astrology/input_checks.hpp"
#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/timescales/earth_rotation.hpp"
#include "zerin/native/timescales/nutation.hpp"

namespace zerin::native {

namespace {

double reduce(double x) { return reduce_degrees_strict(x); }

// x - 2 pi floor(x / 2 pi), a rounding result outside [0, 2 pi) replaced by 0.
double reduce_radians(double x) {
    double y = wrap_radians_2pi(x);
    if (y < 0.0 || y >= kTwoPi) y = 0.0;
    return y;
}

// x wrapped into [-pi, pi).
double wrap_pi(double x) { return reduce_radians(x + kPi) - kPi; }

// |a - b| reduced to [0, 360) and folded to at most 180.
double folded_distance(double a, double b) {
    const double d = reduce(std::fabs(a - b));
    return d > 180.0 ? 360.0 - d : d;
}

// One of the two opposite points a and a + 180 where a great circle meets the
// ecliptic. `side` is proportional to u(a) . S for the direction S that marks
// the wanted half of the circle: a when positive, a + 180 when negative. When
// it vanishes (the circle meets the ecliptic at the ends of S's half) the
// candidate nearer to `reference` is taken, a on a tie.
double choose_intersection(double a, double side, double reference) {
    const double opposite = reduce(a + 180.0);
    double chosen = a;
    if (side < 0.0) {
        chosen = opposite;
    } else if (!(side > 0.0) && folded_distance(opposite, reference) < folded_distance(a, reference)) {
        chosen = opposite;
    }
    return reduce(chosen);
}

// Longitude (degrees, reduced) of the ecliptic point in the direction (x, y)
// of the plane spanned by the equinox and the ecliptic's 90-degree point,
// i.e. atan2(y, x); `east` is u . E for that point up to the positive factor
// hypot(x, y): -x sin A + y cos eps cos A.
struct EclipticCrossing {
    double longitude;
    double east;
};

EclipticCrossing ecliptic_crossing(double y, double x, double sin_a, double cos_a, double cos_e) {
    return EclipticCrossing{reduce(std::atan2(y, x) * kRadToDeg), -x * sin_a + (y * cos_e) * cos_a};
}

// The fixed geometry of one chart: angles in radians with their sines and
// cosines, and the vectors of the horizon frame in equatorial coordinates.
struct ChartFrame {
    double armc_deg;
    double phi;  // latitude, radians
    double sin_a, cos_a;
    double sin_e, cos_e;
    double sin_phi, cos_phi, tan_phi;
    Vec3 zenith;
    Vec3 east;
    Vec3 ecliptic_pole;

    ChartFrame(double armc, double obliquity, double lat) : armc_deg(armc), phi(lat * kDegToRad) {
        const double a = armc * kDegToRad;
        const double e = obliquity * kDegToRad;
        sin_a = std::sin(a);
        cos_a = std::cos(a);
        sin_e = std::sin(e);
        cos_e = std::cos(e);
        sin_phi = std::sin(phi);
        cos_phi = std::cos(phi);
        tan_phi = std::tan(phi);
        zenith = Vec3{cos_phi * cos_a, cos_phi * sin_a, sin_phi};
        east = Vec3{-sin_a, cos_a, 0.0};
        ecliptic_pole = Vec3{0.0, -sin_e, cos_e};
    }

    // Ecliptic longitude of a vector, degrees, reduced.
    double longitude(const Vec3& u) const {
        return reduce(std::atan2(u.y * cos_e + u.z * sin_e, u.x) * kRadToDeg);
    }

    double mc() const { return reduce(std::atan2(sin_a, cos_a * cos_e) * kRadToDeg); }

    // The raw formula a = atan2(-cos A, sin A cos eps + sin eps tan phi) gives
    // the horizon's intersection with the ecliptic up to a half turn; the
    // Ascendant is the one on the eastern half of the horizon (u . E > 0).
    // Comparing with ARMC + 90 instead picks the western point for some sidereal
    // times inside the polar circles, where the ecliptic can cross the horizon
    // far from the east point.
    double asc() const {
        const EclipticCrossing c =
            ecliptic_crossing(-cos_a, sin_a * cos_e + sin_e * tan_phi, sin_a, cos_a, cos_e);
        return choose_intersection(c.longitude, c.east, reduce(armc_deg + 90.0));
    }

    // The prime vertical meets the ecliptic where u . N = 0, N the north point
    // of the horizon; the Vertex is the intersection on the western half
    // (u . E < 0). Near the meridian the nearest-to-(ARMC - 90) rule fails.
    double vertex() const {
        if (std::fabs(sin_phi) < 1e-9) return 0.0;
        const EclipticCrossing c =
            ecliptic_crossing(-cos_a, sin_a * cos_e - (cos_phi / sin_phi) * sin_e, sin_a, cos_a, cos_e);
        return choose_intersection(c.longitude, -c.east, reduce(armc_deg - 90.0));
    }
};

// ---- Placidus: trisection of the diurnal and nocturnal semi-arcs ----

struct PlacidusPoint {
    double g;       // cusp condition, radians
    double dg;      // its derivative with respect to the longitude
};

class PlacidusSolver {
public:
    explicit PlacidusSolver(const ChartFrame& frame)
        : fr_(frame), armc_(frame.armc_deg * kDegToRad) {}

    // Cusp at the fraction f of the diurnal semi-arc east of the upper
    // meridian (`upper`) or of the nocturnal semi-arc east of the lower one.
    double cusp(double f, bool upper, double diurnal, double nocturnal) const {
        const double r0 = upper ? armc_ + f * diurnal : (armc_ + kPi) - f * nocturnal;
        double lambda = std::atan2(std::sin(r0), std::cos(r0) * fr_.cos_e);
        for (int i = 0; i < 30; ++i) {
            const PlacidusPoint p = evaluate(lambda, f, upper);
            if (std::fabs(p.dg) < 1e-15) break;
            const double step = std::clamp(p.g / p.dg, -kPi / 3.0, kPi / 3.0);
            lambda -= step;
            if (std::fabs(step) < 1e-12) break;
        }
        // Newton can settle into a cycle, or stop on a flat derivative, far
        // from any root (near circumpolar points the condition may have none):
        // only a longitude that satisfies the condition is a cusp.
        if (std::fabs(evaluate(lambda, f, upper).g) > kResidualLimit) {
            throw std::domain_error("placidus semi-arc event out of domain");
        }
        return reduce(lambda * kRadToDeg);
    }

private:
    // Largest accepted |g| (radians) at the returned longitude. Converged
    // roots leave ~1e-15; the semi-arc's acos amplifies rounding near the
    // circumpolar limit to ~1e-8 at most.
    static constexpr double kResidualLimit = 1e-7;

    // g(l) = w(RA(l) - A) - f S(l) above, w(RA(l) - (A + pi)) + f (pi - S(l))
    // below, and g'(l) = dRA/dl - f dS/dl.
    PlacidusPoint evaluate(double lambda, double f, bool upper) const {
        const double sl = std::sin(lambda);
        const double cl = std::cos(lambda);
        const double dec = std::asin(std::clamp(sl * fr_.sin_e, -1.0, 1.0));
        const double tan_dec = std::tan(dec);
        if (std::fabs(tan_dec * fr_.tan_phi) > 1.0) {
            throw std::domain_error("placidus semi-arc event out of domain");
        }
        const double semi_arc = std::acos(-tan_dec * fr_.tan_phi);
        const double ra = std::atan2(sl * fr_.cos_e, cl);

        const double den = cl * cl + (sl * sl) * (fr_.cos_e * fr_.cos_e);
        const double dra = std::fabs(den) < 1e-15 ? 1.0 : fr_.cos_e / den;
        const double cos_dec = std::cos(dec);
        const double sin_s = std::sin(semi_arc);
        const double ds = std::fabs(sin_s) < 1e-12
                              ? 0.0
                              : ((fr_.tan_phi / (cos_dec * cos_dec)) * ((cl * fr_.sin_e) / cos_dec)) / sin_s;

        const double g = upper ? wrap_pi(ra - armc_) - f * semi_arc
                               : wrap_pi(ra - (armc_ + kPi)) + f * (kPi - semi_arc);
        return PlacidusPoint{g, dra - f * ds};
    }

    const ChartFrame& fr_;
    double armc_;
};

// ---- Great circles meeting the ecliptic (Campanus, Regiomontanus, Koch) ----

// The intersection of the great circle with pole w and the ecliptic above the
// horizon (`above`) or below it; when both intersections lie on the horizon
// the one inside the quadrant from `start` forward to `end` is taken.
double circle_cusp(const ChartFrame& fr, const Vec3& w, bool above, double start, double end) {
    const Vec3 u = cross(w, fr.ecliptic_pole).unit();
    const double height = dot(u, fr.zenith);
    if (height > 1e-12) return above ? fr.longitude(u) : fr.longitude(-u);
    if (height < -1e-12) return above ? fr.longitude(-u) : fr.longitude(u);

    const double lu = fr.longitude(u);
    const double arc = reduce(end - start);
    if (reduce(lu - start) < arc) return lu;
    const double lo = reduce(lu + 180.0);
    if (reduce(lo - start) < arc) return lo;
    const double mid = start + arc / 2.0;
    return folded_distance(lo, mid) < folded_distance(lu, mid) ? lo : lu;
}

// Pole of the horizon of latitude psi at sidereal angle t - 90 (radians):
// the great circle through the equator point of right ascension t.
Vec3 rotated_horizon_pole(double t, double psi) {
    const double cos_psi = std::cos(psi);
    return Vec3{-std::sin(t) * cos_psi, std::cos(t) * cos_psi, -std::sin(psi)};
}

// Midheaven below the horizon (possible inside the polar circles) turned over
// to the upper half, as Campanus and Regiomontanus measure from it.
double visible_mc(const ChartFrame& fr, double mc) {
    const double dec = std::asin(std::clamp(std::sin(mc * kDegToRad) * fr.sin_e, -1.0, 1.0));
    if (std::sin(dec) * fr.sin_phi + std::cos(dec) * fr.cos_phi < 0.0) return reduce(mc + 180.0);
    return mc;
}

using Cusps = std::array<double, 12>;

// Cusps 4 to 9 from their opposites 10, 11, 12, 1, 2, 3.
void fill_opposites(Cusps& c) {
    c[3] = reduce(c[9] + 180.0);
    c[4] = reduce(c[10] + 180.0);
    c[5] = reduce(c[11] + 180.0);
    c[6] = reduce(c[0] + 180.0);
    c[7] = reduce(c[1] + 180.0);
    c[8] = reduce(c[2] + 180.0);
}

// Cusps 2, 3, 11 and 12 as intersections of four great circles (poles in the
// order of those cusps) with the ecliptic, between the given MC and ASC.
Cusps circle_system(const ChartFrame& fr, double mc, double asc, const std::array<Vec3, 4>& poles) {
    Cusps c{};
    const double ic = reduce(mc + 180.0);
    c[0] = asc;
    c[9] = mc;
    c[1] = circle_cusp(fr, poles[0], false, asc, ic);
    c[2] = circle_cusp(fr, poles[1], false, asc, ic);
    c[10] = circle_cusp(fr, poles[2], true, mc, asc);
    c[11] = circle_cusp(fr, poles[3], true, mc, asc);
    fill_opposites(c);
    return c;
}

// Campanus: circles through the north and south points of the horizon and the
// points of the prime vertical 30 and 60 degrees from the horizon. The pole of
// each is cos(x) E + sin(x) Z with x = 60, 30, 150, 120 degrees for cusps 2, 3,
// 11 and 12 (exact cosines and sines).
Cusps campanus(const ChartFrame& fr) {
    constexpr double kHalf = 0.5;
    constexpr double kRoot3Half = 0.8660254037844386;
    const double mc = visible_mc(fr, fr.mc());
    const std::array<Vec3, 4> poles{fr.east * kHalf + fr.zenith * kRoot3Half,
                                    fr.east * kRoot3Half + fr.zenith * kHalf,
                                    fr.east * -kRoot3Half + fr.zenith * kHalf,
                                    fr.east * -kHalf + fr.zenith * kRoot3Half};
    return circle_system(fr, mc, fr.asc(), poles);
}

// Regiomontanus: circles through the north and south points of the horizon
// and the equator points 30 and 60 degrees from the meridian; their pole
// heights are atan(tan phi sin 60) and atan(tan phi sin 30).
Cusps regiomontanus(const ChartFrame& fr) {
    const double a = fr.armc_deg;
    const double psi60 = std::atan(fr.tan_phi * 0.8660254037844386);
    const double psi30 = std::atan(fr.tan_phi * 0.49999999999999994);
    const double mc = visible_mc(fr, fr.mc());
    const std::array<Vec3, 4> poles{rotated_horizon_pole((a + 120.0) * kDegToRad, psi60),
                                    rotated_horizon_pole((a + 150.0) * kDegToRad, psi30),
                                    rotated_horizon_pole((a + 30.0) * kDegToRad, psi30),
                                    rotated_horizon_pole((a + 60.0) * kDegToRad, psi60)};
    return circle_system(fr, mc, fr.asc(), poles);
}

// Koch: horizons of the birthplace at the sidereal angles that trisect the
// Midheaven's diurnal and nocturnal semi-arcs, counted from its oblique
// ascension. x = tan(dec_MC) tan(phi), clamped inside the polar circles.
Cusps koch(const ChartFrame& fr) {
    const double a = fr.armc_deg;
    const double mc = fr.mc();
    const double mc_rad = mc * kDegToRad;
    const double sin_mc = std::sin(mc_rad);
    const double cos_mc = std::cos(mc_rad);
    const double num = (sin_mc * fr.sin_e) * fr.sin_phi;
    const double cos_dec = std::hypot(cos_mc, fr.cos_e * sin_mc);
    const double cos_lat = std::hypot(fr.zenith.x, fr.zenith.y);
    double x = 0.0;
    if (cos_dec > 0.0 && cos_lat > 0.0) x = num / (cos_dec * cos_lat);
    x = std::clamp(x, -1.0, 1.0);
    const double semi_arc = std::acos(-x) * kRadToDeg;
    const double asc_diff = std::asin(x) * kRadToDeg;
    const double lat = fr.phi;
    const double below = (a + 180.0) + asc_diff;
    const double above = a - asc_diff;
    const std::array<Vec3, 4> poles{
        rotated_horizon_pole((below - (2.0 * semi_arc) / 3.0) * kDegToRad, lat),
        rotated_horizon_pole((below - semi_arc / 3.0) * kDegToRad, lat),
        rotated_horizon_pole((above + semi_arc / 3.0) * kDegToRad, lat),
        rotated_horizon_pole((above + (2.0 * semi_arc) / 3.0) * kDegToRad, lat)};
    return circle_system(fr, mc, fr.asc(), poles);
}

Cusps placidus(const ChartFrame& fr) {
    Cusps c{};
    c[9] = fr.mc();
    c[0] = fr.asc();
    const double asc_rad = c[0] * kDegToRad;
    const double ra_asc = std::atan2(std::sin(asc_rad) * fr.cos_e, std::cos(asc_rad));
    double diurnal = reduce_radians(ra_asc - fr.armc_deg * kDegToRad);
    if (diurnal > kPi) diurnal = kTwoPi - diurnal;
    const double nocturnal = kPi - diurnal;
    const PlacidusSolver solver(fr);
    const double third = 1.0 / 3.0;
    const double two_thirds = 2.0 / 3.0;
    c[10] = solver.cusp(third, true, diurnal, nocturnal);
    c[11] = solver.cusp(two_thirds, true, diurnal, nocturnal);
    c[2] = solver.cusp(third, false, diurnal, nocturnal);
    c[1] = solver.cusp(two_thirds, false, diurnal, nocturnal);
    fill_opposites(c);
    return c;
}

Cusps porphyry(double asc, double mc) {
    Cusps c{};
    const double dsc = reduce(asc + 180.0);
    const double ic = reduce(mc + 180.0);
    // Thirds of the quadrant from `start` forward to `end`, into c[i], c[i + 1].
    const auto trisect = [&c](std::size_t i, double start, double end) {
        const double arc = reduce(end - start);
        c[i] = reduce(start + arc / 3.0);
        c[i + 1] = reduce(start + (2.0 * arc) / 3.0);
    };
    c[0] = asc;
    c[9] = mc;
    c[3] = ic;
    c[6] = dsc;
    trisect(1, asc, ic);
    trisect(4, ic, dsc);
    trisect(7, dsc, mc);
    trisect(10, mc, asc);
    return c;
}

Cusps equal_from(double first) {
    Cusps c{};
    for (std::size_t k = 0; k < 12; ++k) c[k] = reduce(first + 30.0 * static_cast<double>(k));
    return c;
}

}  // namespace

double mc_from_armc(double armc, double obliquity) { return ChartFrame(armc, obliquity, 0.0).mc(); }

double asc_from_armc(double armc, double obliquity, double lat) {
    return ChartFrame(armc, obliquity, lat).asc();
}

double vertex_from_armc(double armc, double obliquity, double lat) {
    return ChartFrame(armc, obliquity, lat).vertex();
}

double east_point_from_armc(double armc, double obliquity) {
    // The ecliptic longitude of the equator point at right ascension ARMC + 90:
    // tan(l) = tan(ra) / cos(eps) on the same side.
    const double ra = reduce(armc + 90.0) * kDegToRad;
    const double e = obliquity * kDegToRad;
    return reduce(std::atan2(std::sin(ra), std::cos(ra) * std::cos(e)) * kRadToDeg);
}

namespace {

void require_latitude(const char* operation, double lat) {
    // A latitude past a pole still gives finite trigonometry, and so
    // plausible-looking angles; NaN is left to give NaN results.
    if (std::fabs(lat) > 90.0) {
        throw std::invalid_argument(std::string(operation) + ": latitude must be in [-90, 90] degrees");
    }
}

}  // namespace

LocalAngles reduce_local_angles(double jd_ut, double jd_tt, double lat, double lon) {
    require_latitude("reduce_local_angles", lat);
    const NutationAngles nut = nutation_2000a(jd_tt);
    LocalAngles out;
    out.nutation_longitude = nut.dpsi * kRadToDeg;
    out.true_obliquity = mean_obliquity_p03(jd_tt) + nut.deps * kRadToDeg;
    const double gast = reduce(apparent_sidereal_time(jd_ut, out.nutation_longitude, out.true_obliquity));
    out.armc = reduce(gast + lon);
    const ChartFrame fr(out.armc, out.true_obliquity, lat);
    out.mc = fr.mc();
    out.asc = fr.asc();
    out.vertex = fr.vertex();
    out.east_point = east_point_from_armc(out.armc, out.true_obliquity);
    return out;
}

char house_system_code(const std::string& system) {
    if (system.empty()) throw std::invalid_argument("House system code cannot be empty");
    return system.front();
}

std::array<double, 12> calculate_houses_cusps(double armc, double obliquity, double lat, double asc,
                                              double mc, const std::string& system) {
    const char code = house_system_code(system);
    require_latitude("calculate_houses_cusps", lat);
    switch (code) {
        case 'E':
            return equal_from(asc);
        case 'W':
            return equal_from(30.0 * std::floor(asc / 30.0));
        case 'O':
            return porphyry(asc, mc);
        case 'C':
            return campanus(ChartFrame(armc, obliquity, lat));
        case 'R':
            return regiomontanus(ChartFrame(armc, obliquity, lat));
        case 'K':
            return koch(ChartFrame(armc, obliquity, lat));
        case 'P':
            return placidus(ChartFrame(armc, obliquity, lat));
        default:
            throw std::invalid_argument("Unsupported native house system: " + first_character(system));
    }
}

}  // namespace zerin::native
