// Penumbral cone generators against the WGS-84 ellipsoid.
//
// A generator at azimuth theta is the line X(s) = B + s D with
// e_r = cos(theta) U + sin(theta) V, B = P + L e_r and D = A + T e_r; s is the
// axial coordinate in km. With the ellipsoid's quadratic form
// Q(v) = (vx^2 + vy^2)/a^2 + vz^2/b^2, the line meets Q(X) = 1 where
// Q(D) s^2 + 2 Q(B, D) s + Q(B) - 1 = 0, so the chord's half-length in s is
// sqrt(Delta) with Delta = (Q(B, D)^2 - Q(D) (Q(B) - 1)) / Q(D)^2, and in km
// |D| sqrt(Delta).
#include "zerin/native/penumbral/envelope.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

namespace {

constexpr double kDegree = kDegToRad;             // one degree in radians
constexpr double kGolden = 0.6180339887498949;    // (sqrt(5) - 1) / 2
constexpr double kRootTolerance = 1e-12;          // |objective| counted as zero, km
constexpr double kWidthFloor = 1.7453292519943296e-06;  // 1e-4 degree, rad
constexpr int kMaxSubdivisionDepth = 24;
constexpr double kMoonRadiusKm = 1737.4;
// WGS-84 squared semi-axes, km^2.
constexpr double kA2 = 40680631.59076899;
constexpr double kB2 = 40408299.98466144;
// Distinct objective evaluations allowed in one envelope search. A regular
// search needs about a thousand; an objective that vanishes, or is rounding
// noise, over a whole stretch of azimuths would otherwise subdivide every
// degree down to the width floor (about 1.2e7 evaluations over the full
// circle). Such an objective has no isolated roots and is reported.
constexpr std::size_t kMaxObjectiveEvaluations = 100000;

[[noreturn]] void numerical_failure(const char* message) { throw std::runtime_error(message); }

// fmod by 2 pi, moved into [0, 2 pi). A tiny negative angle whose sum with
// 2 pi rounds to 2 pi itself is taken as 0, keeping the range half-open.
double wrap_azimuth(double theta) {
    double r = std::fmod(theta, kTwoPi);
    if (r < 0.0) {
        r += kTwoPi;
        if (r >= kTwoPi) {
            r = 0.0;
        }
    }
    return r;
}

double wrap_360(double x) {
    double r = std::fmod(x, 360.0);
    if (r < 0.0) {
        r += 360.0;
    }
    return r;
}

double quadratic_form(const Vec3& v) { return (v.x * v.x + v.y * v.y) / kA2 + v.z * v.z / kB2; }

double bilinear_form(const Vec3& v, const Vec3& w) { return (v.x * w.x + v.y * w.y) / kA2 + v.z * w.z / kB2; }

// The generator line at a wrapped azimuth and its intersection terms.
struct GeneratorLine {
    double theta = 0.0;  // wrapped azimuth
    Vec3 base;           // B
    Vec3 direction;      // D
    double qd = 0.0;     // Q(D)
    double beta = 0.0;   // Q(B, D)
    double delta = 0.0;  // squared half-chord in s
};

GeneratorLine generator_line(const PenumbralGeometry& g, double theta) {
    GeneratorLine line;
    line.theta = wrap_azimuth(theta);
    const double c = std::cos(line.theta);
    const double s = std::sin(line.theta);
    const Vec3 e_r = g.basis_u * c + g.basis_v * s;
    line.base = g.shadow.plane_point + e_r * g.shadow.cone_radius_km;
    line.direction = g.shadow.axis + e_r * g.shadow.cone_slope;
    line.qd = quadratic_form(line.direction);
    if (!(line.qd > 0.0) || !std::isfinite(line.qd)) {
        numerical_failure("ellipsoid-intersection line has no finite direction");
    }
    line.beta = bilinear_form(line.base, line.direction);
    line.delta = std::fma(-line.qd, quadratic_form(line.base) - 1.0, line.beta * line.beta) / (line.qd * line.qd);
    return line;
}

double squared_length(const Vec3& d) { return d.z * d.z + (d.x * d.x + d.y * d.y); }

// Golden-section search for the largest F on [lo, hi]: 56 iterations of one
// new evaluation each after the two interior points; a tie keeps the left
// point. Returns the midpoint of the final bracket.
template <typename F>
double golden_section_maximum(F&& f, double lo, double hi) {
    double x1 = hi - kGolden * (hi - lo);
    double x2 = lo + kGolden * (hi - lo);
    double f1 = f(x1);
    double f2 = f(x2);
    for (int i = 0; i < 56; ++i) {
        if (f1 >= f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - kGolden * (hi - lo);
            f1 = f(x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + kGolden * (hi - lo);
            f2 = f(x2);
        }
    }
    return (lo + hi) / 2.0;
}

void check_basis_vector(const Vec3& b, const Vec3& axis) {
    if (!is_finite(b)) {
        throw std::invalid_argument("penumbral shadow basis must be finite");
    }
    if (!(std::fabs(dot(b, b) - 1.0) <= 1e-12)) {
        throw std::invalid_argument("penumbral shadow basis must be unit length");
    }
    if (!(std::fabs(dot(b, axis)) <= 1e-12)) {
        throw std::invalid_argument("penumbral shadow basis must be axis-orthogonal");
    }
}

}  // namespace

void validate_penumbral_geometry(const PenumbralGeometry& g) {
    validate_shadow_row(g.shadow);
    if (!std::isfinite(g.axis_projection_km)) {
        throw std::invalid_argument("penumbral shadow axis projection must be finite");
    }
    check_basis_vector(g.basis_u, g.shadow.axis);
    check_basis_vector(g.basis_v, g.shadow.axis);
    if (!(std::fabs(dot(g.basis_u, g.basis_v)) <= 1e-12)) {
        throw std::invalid_argument("penumbral shadow basis must be orthogonal");
    }
}

double half_chord_objective(const PenumbralGeometry& g, double theta) {
    const GeneratorLine line = generator_line(g, theta);
    return squared_length(line.direction) * line.delta;
}

std::optional<PenumbralEnvelopeCandidate> generator_intersection(const PenumbralGeometry& g, double theta,
                                                                 GeneratorPoint mode) {
    const GeneratorLine line = generator_line(g, theta);
    if (line.delta < -1e-6) {
        return std::nullopt;
    }
    const double s_moon = g.axis_projection_km;
    const double u = -line.beta / line.qd;  // midpoint of the chord
    double s = u;
    if (mode == GeneratorPoint::near) {
        const double v = std::sqrt(std::max(line.delta, 0.0));
        const double r1 = u - v;
        const double r2 = u + v;
        if (s_moon <= r1) {
            s = r1;
        } else if (s_moon <= r2) {
            s = r2;
        } else {
            return std::nullopt;
        }
    } else if (s_moon > u) {
        return std::nullopt;
    }
    if (s - s_moon <= kMoonRadiusKm) {
        numerical_failure("penumbral generator has no physical Earth intersection beyond the Moon");
    }
    const Vec3 x = line.base + line.direction * s;
    PenumbralEnvelopeCandidate c;
    c.azimuth_rad = line.theta;
    c.xyz_itrf_km = {x.x, x.y, x.z};
    const double p = std::hypot(x.x, x.y);
    c.longitude_deg = p == 0.0 ? 0.0 : wrap_360(std::atan2(x.y, x.x) * kRadToDeg + 180.0) - 180.0;
    // The ellipsoid normal at X is the gradient of Q: (x/a^2, y/a^2, z/b^2).
    c.latitude_deg = std::atan2(x.z / kB2, p / kA2) * kRadToDeg;
    c.signed_half_chord_sq_km2 = squared_length(line.direction) * line.delta;
    return c;
}

std::pair<double, double> azimuth_extreme(const PenumbralGeometry& g, bool find_max) {
    int best = 0;
    double best_value = 0.0;
    for (int i = 0; i < 360; ++i) {
        const double f = half_chord_objective(g, static_cast<double>(i) * kDegree);
        if (!std::isfinite(f)) {
            numerical_failure("penumbral azimuth objective must remain finite");
        }
        if (i == 0 || (find_max ? f > best_value : f < best_value)) {
            best = i;
            best_value = f;
        }
    }
    const double sign = find_max ? 1.0 : -1.0;
    const double mid = golden_section_maximum([&](double t) { return sign * half_chord_objective(g, t); },
                                              static_cast<double>(best - 1) * kDegree,
                                              static_cast<double>(best + 1) * kDegree);
    const double theta = wrap_azimuth(mid);
    return {theta, half_chord_objective(g, theta)};
}

double azimuth_limb_root(const PenumbralGeometry& g, double theta0, int direction) {
    double end = theta0;
    bool found = false;
    for (int i = 1; i <= 360; ++i) {
        end = theta0 + static_cast<double>(direction * i) * kDegree;
        if (half_chord_objective(g, end) <= 0.0) {
            found = true;
            break;
        }
    }
    if (!found) {
        numerical_failure("partial penumbral cone arc has no limb endpoint");
    }
    double lower = std::min(theta0, end);
    double upper = std::max(theta0, end);
    double f_lower = half_chord_objective(g, lower);
    const double f_upper = half_chord_objective(g, upper);
    double root = 0.0;
    if (f_lower == 0.0) {
        root = lower;
    } else if (f_upper == 0.0) {
        root = upper;
    } else {
        if (f_upper * f_lower > 0.0) {
            numerical_failure("periodic azimuth root requires a sign-changing bracket");
        }
        bool exact = false;
        for (int i = 0; i < 52; ++i) {
            const double mid = (upper + lower) / 2.0;
            const double f_mid = half_chord_objective(g, mid);
            if (f_mid == 0.0) {
                root = mid;
                exact = true;
                break;
            }
            if (f_lower * f_mid <= 0.0) {
                upper = mid;
            } else {
                lower = mid;
                f_lower = f_mid;
            }
        }
        if (!exact) {
            root = (upper + lower) / 2.0;
        }
    }
    // The root on the side `direction` of theta0, within one turn.
    double delta = wrap_azimuth(root - theta0 + kPi) - kPi;
    if (direction < 0 && delta > 0.0) {
        delta -= kTwoPi;
    }
    if (direction > 0 && delta < 0.0) {
        delta += kTwoPi;
    }
    return theta0 + delta;
}

namespace {

// The lawful arc of a validated geometry.
std::array<double, 3> lawful_arc(const PenumbralGeometry& g) {
    const auto [theta_max, f_max] = azimuth_extreme(g, true);
    const double f_min = azimuth_extreme(g, false).second;
    if (!(f_max > 0.0)) {
        numerical_failure("penumbral cone has no strict WGS-84 intersection");
    }
    if (f_min >= 0.0) {
        return {theta_max, theta_max + kTwoPi, 1.0};
    }
    const double left = azimuth_limb_root(g, theta_max, -1);
    const double right = azimuth_limb_root(g, theta_max, +1);
    if (!(left < theta_max && theta_max < right)) {
        numerical_failure("lawful penumbral arc does not contain its maximum");
    }
    return {left, right, 0.0};
}

}  // namespace

std::array<double, 3> penumbral_lawful_azimuth_interval(const PenumbralGeometry& g) {
    validate_penumbral_geometry(g);
    return lawful_arc(g);
}

std::size_t envelope_sample_count(double width, bool full_circle) {
    if (full_circle) {
        return 360;
    }
    return std::max<std::size_t>(static_cast<std::size_t>(std::ceil(width / kDegree)), 1);
}

std::vector<double> cluster_azimuths(const std::vector<double>& azimuths, double tau) {
    std::vector<double> sorted;
    sorted.reserve(azimuths.size());
    for (const double a : azimuths) {
        sorted.push_back(wrap_azimuth(a));
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> kept;
    for (const double a : sorted) {
        if (kept.empty() || a - kept.back() > tau) {
            kept.push_back(a);
        }
    }
    // The two ends are neighbours across 0.
    if (kept.size() > 1 && std::min(kept.back() - kept.front(), kTwoPi + kept.front() - kept.back()) <= tau) {
        kept.pop_back();
    }
    return kept;
}

namespace {

// Roots in azimuth of clearance(after, X) - clearance(before, X) for X the
// Earth point of the generator, over one call's lawful arc.
class EnvelopeSearch {
public:
    EnvelopeSearch(const PenumbralGeometry& g, const ShadowRow& before, const ShadowRow& after)
        : g_(g), before_(before), after_(after) {}

    // Memoised on the unwrapped azimuth rounded to 1e-15 rad.
    double objective(double theta) {
        const double key = std::rint(theta * 1e15) / 1e15;
        const auto hit = memo_.find(key);
        if (hit != memo_.end()) {
            return hit->second;
        }
        // One evaluation is a few hundred nanoseconds: a point where a
        // caller's installed check may stop the search.
        cancellation_point_every(memo_.size());
        if (memo_.size() >= kMaxObjectiveEvaluations) {
            numerical_failure("penumbral envelope objective is flat: its roots are not isolated");
        }
        std::optional<PenumbralEnvelopeCandidate> c = generator_intersection(g_, theta, GeneratorPoint::near);
        if (!c) {
            c = generator_intersection(g_, theta, GeneratorPoint::midpoint);
        }
        if (!c) {
            numerical_failure("penumbral envelope root escaped its cone arc");
        }
        const Vec3 x{c->xyz_itrf_km[0], c->xyz_itrf_km[1], c->xyz_itrf_km[2]};
        const double value = penumbral_clearance(after_, x) - penumbral_clearance(before_, x);
        if (!std::isfinite(value)) {
            numerical_failure("azimuth root objective must remain finite");
        }
        memo_.emplace(key, value);
        return value;
    }

    // Bisection of a sign change on [x, y]: at most 56 midpoints, stopping
    // at one whose value counts as zero.
    double bisect(double x, double y) {
        double fx = objective(x);
        for (int i = 0; i < 56; ++i) {
            const double mid = (x + y) / 2.0;
            const double fm = objective(mid);
            if (std::fabs(fm) <= kRootTolerance) {
                return mid;
            }
            if (fm * fx <= 0.0) {
                y = mid;
            } else {
                x = mid;
                fx = fm;
            }
        }
        return (x + y) / 2.0;
    }

    // Root of a sign change between (x, fx) and (y, fy): an end counted as
    // zero, else the bisection.
    double crossing(double x, double fx, double y, double fy) {
        if (std::fabs(fx) <= kRootTolerance) {
            return x;
        }
        if (std::fabs(fy) <= kRootTolerance) {
            return y;
        }
        return bisect(x, y);
    }

    void subdivide_roots(double a, double b, double fa, double fb, int depth) {
        const double m = (a + b) / 2.0;
        const double fm = objective(m);
        const bool zero_a = std::fabs(fa) <= kRootTolerance;
        const bool zero_m = std::fabs(fm) <= kRootTolerance;
        const bool zero_b = std::fabs(fb) <= kRootTolerance;
        const bool suspicious = 0.8 * std::min(std::fabs(fa), std::fabs(fb)) >= std::fabs(fm) || zero_a ||
                                zero_m || zero_b || (fm - fa) * (fb - fm) <= 0.0 || fa * fm < 0.0 ||
                                fm * fb < 0.0;
        // Three equal non-zero values: the objective is flat here and away
        // from 0 (a cone moving along its own axis). Subdividing such a
        // stretch, which only the "not monotone" test flags, would run to
        // the width floor without finding anything.
        const bool flat_nonzero = fa == fm && fm == fb && !zero_m;
        if (!suspicious || flat_nonzero) {
            return;
        }
        if (depth < kMaxSubdivisionDepth && b - a > kWidthFloor) {
            subdivide_roots(a, m, fa, fm, depth + 1);
            subdivide_roots(m, b, fm, fb, depth + 1);
            return;
        }
        if (fa * fm < 0.0) {
            roots_.push_back(crossing(a, fa, m, fm));
        } else if (zero_a) {
            roots_.push_back(a);
        }
        if (fm * fb < 0.0) {
            roots_.push_back(crossing(m, fm, b, fb));
        } else if (zero_m) {
            roots_.push_back(m);
        }
        if (zero_b) {
            roots_.push_back(b);
        }
    }

    std::vector<PenumbralEnvelopeCandidate> run(double lo, double hi, bool full_circle) {
        const double width = hi - lo;
        const std::size_t n = envelope_sample_count(width, full_circle);
        const double step = width / static_cast<double>(n);
        std::vector<double> theta(n + 1);
        std::vector<double> value(n + 1);
        for (std::size_t k = 0; k <= n; ++k) {
            theta[k] = lo + static_cast<double>(k) * step;
            value[k] = objective(theta[k]);
        }
        // An objective that vanishes at every sample (the two cones coincide)
        // makes every azimuth a root: there is no envelope to report.
        if (std::all_of(value.begin(), value.end(), [](double v) { return std::fabs(v) <= kRootTolerance; })) {
            numerical_failure("penumbral envelope objective is flat: its roots are not isolated");
        }

        // Stage 1: sign changes and near-zeros between samples.
        for (std::size_t k = 0; k < n; ++k) {
            subdivide_roots(theta[k], theta[k + 1], value[k], value[k + 1], 0);
        }

        // Stage 2: a pair of roots hidden between samples around a sampled
        // extremum that touches or crosses zero.
        for (std::size_t k = 1; k < n; ++k) {
            const double g0 = value[k - 1];
            const double g1 = value[k];
            const double g2 = value[k + 1];
            const bool maximum = g1 >= g0 && g1 >= g2;
            const bool minimum = !maximum && g1 <= g0 && g1 <= g2;
            if (!maximum && !minimum) {
                continue;
            }
            const double sign = maximum ? 1.0 : -1.0;
            const double peak =
                golden_section_maximum([&](double t) { return sign * objective(t); }, theta[k - 1], theta[k + 1]);
            const double g_peak = objective(peak);
            if (maximum ? !(g_peak >= -1e-12) : !(g_peak <= 1e-12)) {
                continue;
            }
            if (g0 * g_peak <= 0.0) {
                roots_.push_back(crossing(theta[k - 1], g0, peak, g_peak));
            }
            if (g_peak * g2 <= 0.0) {
                roots_.push_back(crossing(peak, g_peak, theta[k + 1], g2));
            }
        }

        // Stage 3: roots crowding the arc ends, on offsets halving down to
        // 2^-44 of h.
        const double h = std::min(width / 2.0, kDegree);
        std::vector<double> offsets{0.0, h};
        for (int j = 1; j <= 44; ++j) {
            offsets.push_back(std::ldexp(h, -j));
        }
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        for (const auto& [end, direction] : {std::pair<double, double>{lo, 1.0}, {hi, -1.0}}) {
            std::vector<double> at;
            std::vector<double> f;
            for (const double offset : offsets) {
                at.push_back(end + direction * offset);
                f.push_back(objective(at.back()));
            }
            for (std::size_t j = 0; j + 1 < at.size(); ++j) {
                // The pair in increasing azimuth.
                const std::size_t ix = direction > 0.0 ? j : j + 1;
                const std::size_t iy = direction > 0.0 ? j + 1 : j;
                const double x = at[ix], fx = f[ix], y = at[iy], fy = f[iy];
                if (fx * fy >= 0.0) {
                    if (std::fabs(fx) <= kRootTolerance) {
                        roots_.push_back(x);
                    } else if (std::fabs(fy) <= kRootTolerance) {
                        roots_.push_back(y);
                    }
                } else {
                    roots_.push_back(crossing(x, fx, y, fy));
                }
            }
        }

        const std::vector<double> azimuths = cluster_azimuths(cluster_azimuths(roots_, kWidthFloor), 1e-9);
        // More distinct roots than one-degree sample intervals: sign changes
        // of rounding noise (a cone that barely moves), not envelope points.
        // An arc of one to three intervals (a grazing cone) may still hold a
        // pair of genuine roots at each end, hence at least four.
        if (azimuths.size() > std::max<std::size_t>(n, 4)) {
            numerical_failure("penumbral envelope objective is flat: its roots are not isolated");
        }
        std::vector<PenumbralEnvelopeCandidate> out;
        out.reserve(azimuths.size());
        for (const double a : azimuths) {
            if (auto c = generator_intersection(g_, a, GeneratorPoint::near)) {
                out.push_back(*c);
            }
        }
        return out;
    }

private:
    const PenumbralGeometry& g_;
    const ShadowRow& before_;
    const ShadowRow& after_;
    std::map<double, double> memo_;
    std::vector<double> roots_;
};

}  // namespace

std::vector<PenumbralEnvelopeCandidate> penumbral_envelope_candidates(const PenumbralGeometry& g,
                                                                      const ShadowRow& before,
                                                                      const ShadowRow& after) {
    validate_penumbral_geometry(g);
    validate_shadow_row(before);
    validate_shadow_row(after);
    const std::array<double, 3> arc = lawful_arc(g);
    const double lo = arc[0];
    const double hi = arc[1];
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) {
        numerical_failure("azimuth root domain must be finite and ordered");
    }
    EnvelopeSearch search(g, before, after);
    return search.run(lo, hi, arc[2] != 0.0);
}

}  // namespace zerin::native
