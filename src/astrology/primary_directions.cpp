// Primary-direction arcs under the pole and in Placidian semi-arcs.
//
// A body of declination dec on the horizon of latitude P has ascensional
// difference AD = asin(tan P tan dec); its oblique ascension is ra - AD and
// its oblique descension ra + AD. The sky turning by an angle x (hour angles
// growing by x) moves every oblique ascension under a fixed P by -x, so the
// arc that brings a promissor onto the significator's circle of position is
// the difference of their oblique ascensions under the significator's pole.
#include "zerin/native/astrology/primary_directions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "zerin/native/astrology/input_checks.hpp"
#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

namespace {

double reduce(double x) { return reduce_degrees_strict(x); }

// An arcsine argument built from a product of trigonometric factors: not
// finite -> invalid argument; beyond +-(1 + 1e-12) -> domain error; rounding
// overshoot within that margin clamped to [-1, 1].
double guarded(const char* label, double x) {
    if (!std::isfinite(x)) {
        throw std::invalid_argument(std::string(label) + " requires a finite spherical argument");
    }
    if (std::fabs(x) > 1.000000000001) {
        throw std::domain_error(std::string(label) + " has no real spherical solution");
    }
    return std::clamp(x, -1.0, 1.0);
}

// Pole of a point's circle of position by the method code's first character.
double pole_of(const NativeSpeculumPoint& p, double geo_lat, const UnderPoleMethod& method) {
    switch (method.code()) {
        case 'C':
        case 'M':
        case 'R':
            return regiomontanus_pole_height(p.dec, p.ha, geo_lat);
        case 'T':
            return topocentric_pole_height(p.ha, p.dsa, p.nsa, p.upper, geo_lat);
        default:
            throw std::invalid_argument("Unknown under-pole method code: " + first_character(method.text()));
    }
}

// The under-pole pair with both poles known: direct arc under the
// significator's pole with its side, converse under the promissor's (asked
// for only once the direct arc is known).
template <typename PromPole>
ArcPair under_pole_pair(const NativeSpeculumPoint& sig, const NativeSpeculumPoint& prom, double sig_pole,
                        const PromPole& prom_pole) {
    const double direct = under_pole_arc_native(sig.ra, sig.dec, sig.is_eastern, prom.ra, prom.dec, sig_pole);
    const double pole = prom_pole();
    const double w_sig = under_pole_w(sig.ra, sig.dec, pole, prom.is_eastern);
    const double w_prom = under_pole_w(prom.ra, prom.dec, pole, prom.is_eastern);
    return ArcPair{direct, reduce(w_sig - w_prom)};
}

// N x N matrix of pair(i, j) for i != j, zero diagonal, written row by row
// into out[n * n]; a cancellation point before each row.
template <typename Pair>
void fill_pair_matrix(std::size_t n, ArcPair* out, Pair&& pair) {
    for (std::size_t i = 0; i < n; ++i) {
        cancellation_point();
        for (std::size_t j = 0; j < n; ++j) {
            out[i * n + j] = i != j ? pair(i, j) : ArcPair{0.0, 0.0};
        }
    }
}

// The N x N pair storage, refused (std::bad_alloc) before any work when it
// could not be held in memory.
std::vector<ArcPair> pair_storage(std::size_t n) {
    require_arc_matrix_allocatable(n, 0);
    return std::vector<ArcPair>(n * n);
}

}  // namespace

double campanus_regio_sin_zenith_distance(double dec, double ha, double geo_lat) {
    if (!(std::fabs(geo_lat) < 90.0)) {
        throw std::invalid_argument(
            "Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)");
    }
    if (!std::isfinite(dec) || !std::isfinite(ha)) {
        throw std::invalid_argument("Campanus-Regiomontanus geometry requires finite equatorial coordinates");
    }
    const double d = dec * kDegToRad;
    const double h = ha * kDegToRad;
    const double phi = geo_lat * kDegToRad;
    const double p = std::sin(h) * std::cos(d);
    const double q = (std::cos(phi) * std::cos(d)) * std::cos(h) + std::sin(d) * std::sin(phi);
    const double r = std::hypot(p, q);
    if (r <= 1e-15) {
        // The body is at the north or south point of the horizon: every
        // circle through that axis contains it. At the equator with the body
        // at a celestial pole that is the horizon itself (sine 1).
        if (std::fabs(dec) >= 89.999999999 && std::fabs(geo_lat) <= 1e-9) return 1.0;
        throw std::domain_error("Campanus-Regiomontanus house circle is singular at the horizon axis");
    }
    return std::fabs(p) / r;
}

double regiomontanus_pole_height(double dec, double ha, double geo_lat) {
    const double sz = campanus_regio_sin_zenith_distance(dec, ha, geo_lat);
    return std::asin(guarded("Campanus-Regiomontanus pole", std::sin(geo_lat * kDegToRad) * sz)) * kRadToDeg;
}

double topocentric_pole_height(double ha, double dsa, double nsa, bool upper, double geo_lat) {
    if (!(std::fabs(geo_lat) < 90.0)) {
        throw std::invalid_argument("Topocentric pole requires geographic latitude in (-90, 90)");
    }
    const double semi_arc = upper ? dsa : nsa;
    // A NaN semi-arc would pass the size test below and give a NaN pole.
    if (!std::isfinite(ha) || !std::isfinite(semi_arc)) {
        throw std::invalid_argument("Topocentric pole requires finite equatorial coordinates");
    }
    if (semi_arc <= 1e-9) throw std::domain_error("Topocentric pole requires a non-zero semi-arc");
    const double distance = upper ? std::fabs(ha) : 180.0 - std::fabs(ha);
    return std::atan(std::tan(geo_lat * kDegToRad) * (distance / semi_arc)) * kRadToDeg;
}

double under_pole_w(double ra, double dec, double pole_deg, bool is_eastern) {
    if (!std::isfinite(ra) || !std::isfinite(dec) || !std::isfinite(pole_deg)) {
        throw std::invalid_argument("Oblique ascension under pole requires finite coordinates");
    }
    const double x = std::tan(pole_deg * kDegToRad) * std::tan(dec * kDegToRad);
    const double ad = std::asin(guarded("Oblique ascension under pole", x)) * kRadToDeg;
    return reduce(is_eastern ? ra - ad : ra + ad);
}

double under_pole_arc_native(double sig_ra, double sig_dec, bool sig_is_eastern, double prom_ra,
                             double prom_dec, double pole_deg) {
    const double w_sig = under_pole_w(sig_ra, sig_dec, pole_deg, sig_is_eastern);
    const double w_prom = under_pole_w(prom_ra, prom_dec, pole_deg, sig_is_eastern);
    return reduce(w_prom - w_sig);
}

double regiomontanus_under_pole_arc(double sig_ra, double sig_dec, double sig_ha, bool sig_is_eastern,
                                    double prom_ra, double prom_dec, double geo_lat) {
    const double pole = regiomontanus_pole_height(sig_dec, sig_ha, geo_lat);
    return under_pole_arc_native(sig_ra, sig_dec, sig_is_eastern, prom_ra, prom_dec, pole);
}

double topocentric_under_pole_arc(double sig_ra, double sig_dec, double sig_ha, double sig_dsa,
                                  double sig_nsa, bool sig_upper, bool sig_is_eastern, double prom_ra,
                                  double prom_dec, double geo_lat) {
    const double pole = topocentric_pole_height(sig_ha, sig_dsa, sig_nsa, sig_upper, geo_lat);
    return under_pole_arc_native(sig_ra, sig_dec, sig_is_eastern, prom_ra, prom_dec, pole);
}

char under_pole_method_code(const std::string& method) {
    if (method.empty()) throw std::invalid_argument("Primary direction method code cannot be empty");
    return method.front();
}

UnderPoleMethod::UnderPoleMethod(std::string method) : text_(std::move(method)) { under_pole_method_code(text_); }

void require_arc_matrix_allocatable(std::size_t n, std::uint64_t extra_bytes_per_pair) {
    if (n != 0 && n > std::numeric_limits<std::uint64_t>::max() / n) throw std::bad_alloc();
    require_allocatable(static_cast<std::uint64_t>(n) * n, sizeof(ArcPair) + extra_bytes_per_pair);
}

ArcPair compute_under_pole_pair_arcs(const NativeSpeculumPoint& sig, const NativeSpeculumPoint& prom,
                                     double geo_lat, const UnderPoleMethod& method) {
    const double sig_pole = pole_of(sig, geo_lat, method);
    return under_pole_pair(sig, prom, sig_pole, [&] { return pole_of(prom, geo_lat, method); });
}

ArcPair compute_under_pole_pair_arcs(const NativeSpeculumPoint& sig, const NativeSpeculumPoint& prom,
                                     double geo_lat, const std::string& method) {
    return compute_under_pole_pair_arcs(sig, prom, geo_lat, UnderPoleMethod(method));
}

std::vector<ArcPair> compute_under_pole_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                                    double geo_lat, const std::string& method) {
    const UnderPoleMethod checked(method);
    std::vector<ArcPair> out = pair_storage(points.size());
    compute_under_pole_arcs_matrix(points, geo_lat, checked, out.data());
    return out;
}

void compute_under_pole_arcs_matrix(const std::vector<NativeSpeculumPoint>& points, double geo_lat,
                                    const UnderPoleMethod& method, ArcPair* out) {
    // Each point's pole is computed once, when the first pair needs it, so
    // the first failure is the one the pair-by-pair computation would meet.
    std::vector<double> poles(points.size(), 0.0);
    std::vector<char> known(points.size(), 0);
    const auto pole = [&](std::size_t k) {
        if (known[k] == 0) {
            poles[k] = pole_of(points[k], geo_lat, method);
            known[k] = 1;
        }
        return poles[k];
    };
    fill_pair_matrix(points.size(), out, [&](std::size_t i, std::size_t j) {
        const double sig_pole = pole(i);
        return under_pole_pair(points[i], points[j], sig_pole, [&] { return pole(j); });
    });
}

double placidian_required_ha(double f, double dsa, double nsa) {
    if (f > 1.0) return (f - 1.0) * nsa + dsa;
    if (f < -1.0) return (f + 1.0) * nsa - dsa;
    return f * dsa;
}

double placidian_mundane_arc(double sig_f, double prom_ha, double prom_dsa, double prom_nsa) {
    return reduce(placidian_required_ha(sig_f, prom_dsa, prom_nsa) - prom_ha);
}

ArcPair compute_placidian_pair_arcs(const NativeSpeculumPoint& sig, const NativeSpeculumPoint& prom,
                                    const std::string& converse_mode) {
    const double direct = placidian_mundane_arc(sig.f, prom.ha, prom.dsa, prom.nsa);
    const bool mirrored = !converse_mode.empty() && (converse_mode.front() == 'N' || converse_mode.front() == 'n');
    const double converse = mirrored ? reduce(360.0 - direct) : placidian_mundane_arc(prom.f, sig.ha, sig.dsa, sig.nsa);
    return ArcPair{direct, converse};
}

std::vector<ArcPair> compute_placidian_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                                   const std::string& converse_mode) {
    std::vector<ArcPair> out = pair_storage(points.size());
    compute_placidian_arcs_matrix(points, converse_mode, out.data());
    return out;
}

void compute_placidian_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                   const std::string& converse_mode, ArcPair* out) {
    fill_pair_matrix(points.size(), out, [&](std::size_t i, std::size_t j) {
        return compute_placidian_pair_arcs(points[i], points[j], converse_mode);
    });
}

}  // namespace zerin::native
