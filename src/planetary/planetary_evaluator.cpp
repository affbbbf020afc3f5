// Apparent geocentric ecliptic positions of the ten major bodies.
//
// Pipeline per epoch: barycentric states from fourteen public SPK routes,
// geometric geocentric states, light time by fixed-point iteration (at most
// three passes), relativistic light deflection by the Sun, Jupiter and Saturn
// (the first-order formula of the IERS Conventions 2010, ch. 7 / Klioner
// 2003, applied to the unit vector), annual aberration (relativistic form),
// the caller's precession-nutation matrix, and the rotation about x into the
// ecliptic of date.
#include "zerin/native/planetary/planetary_evaluator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/timescales/earth_rotation.hpp"
#include "zerin/native/timescales/frames.hpp"
#include "zerin/native/timescales/precession.hpp"

namespace zerin::native {

namespace {

constexpr double kSpeedOfLightKmPerDay = 25902068371.199997;  // 299792.458 km/s * 86400
constexpr int kPublicRouteCount = 14;

// 2 GM / c^2 of the deflecting bodies, km.
constexpr double kSunDeflection = 2.95325008;
constexpr double kJupiterDeflection = 0.00282;
constexpr double kSaturnDeflection = 0.000838;

enum BodyIndex { kSun = 0, kMoon, kMercury, kVenus, kMars, kJupiter, kSaturn, kUranus, kNeptune, kPluto, kBodyCount };

constexpr const char* kBodyNames[kBodyCount] = {"Sun",     "Moon",   "Mercury", "Venus",   "Mars",
                                                "Jupiter", "Saturn", "Uranus",  "Neptune", "Pluto"};

int body_index(const std::string& name) {
    for (int i = 0; i < kBodyCount; ++i) {
        if (name == kBodyNames[i]) return i;
    }
    return -1;
}

struct State {
    Vec3 p;
    Vec3 v;
};

State operator+(const State& a, const State& b) { return State{a.p + b.p, a.v + b.v}; }
State operator-(const State& a, const State& b) { return State{a.p - b.p, a.v - b.v}; }

State segment_state(const SpkSegmentEvaluator& segment, double t) {
    const PositionVelocity pv = segment.position_and_velocity(t, 0.0);
    return State{Vec3{pv.position[0], pv.position[1], pv.position[2]},
                 Vec3{pv.velocity[0], pv.velocity[1], pv.velocity[2]}};
}

Vec3 segment_position(const SpkSegmentEvaluator& segment, double t) {
    const auto p = segment.position(t, 0.0);
    return Vec3{p[0], p[1], p[2]};
}

// A deflector seen from the geocentre: position q (km), distance g = |q| and
// the unit vector e = -q / g towards the observer; computed once per epoch
// for all the bodies it deflects.
struct Deflector {
    Vec3 q;
    double g = 0.0;
    Vec3 e;
};

Deflector deflector_at(const Vec3& q) {
    const double g = q.norm();
    return Deflector{q, g, (Vec3{-q.x, -q.y, -q.z}) / g};
}

// Deflection of the apparent direction of a body at geocentric position p
// by the Sun, Jupiter and Saturn (2GM/c^2 in kSunDeflection etc., km).
Vec3 deflect(const Vec3& p, int body, const Deflector deflectors[3]) {
    const double r = p.norm();
    if (r < 1e-10) return p;
    Vec3 u = p / r;
    static constexpr double radii[3] = {kSunDeflection, kJupiterDeflection, kSaturnDeflection};
    for (int k = 0; k < 3; ++k) {
        if ((k == 1 && body == kJupiter) || (k == 2 && body == kSaturn)) continue;
        const Deflector& deflector = deflectors[k];
        if (deflector.g < 1e-10) continue;
        const Vec3 d = u * r - deflector.q;  // deflector to body
        const double o = d.norm();
        if (o < 1e-10) continue;
        const Vec3& e = deflector.e;  // deflector to observer
        const Vec3 n = d / o;         // deflector to body, unit
        const double w = radii[k] / (std::max(1e-8, dot(n, e) + 1.0) * deflector.g);
        u = u + cross(u, cross(e, n)) * w;
        u = u / u.norm();
    }
    return u * r;
}

}  // namespace

struct NativePlanetaryEvaluator::Geometry {
    State earth;
    State bodies[kBodyCount];  // barycentric
};

// Segment evaluators of one call, resolved under a single lock. Entries of
// segment_cache_ are never removed while the evaluator lives, so the raw
// pointers stay valid for the call and no reference counts are touched (with
// several threads, shared reference-count updates would bounce one cache line
// between cores on every segment).
struct NativePlanetaryEvaluator::Routes {
    const SpkSegmentEvaluator* public_routes[kPublicRouteCount] = {};
    std::vector<std::vector<const SpkSegmentEvaluator*>> body_routes;  // in body_specs order
};

std::size_t PlanetarySegmentKeyHash::operator()(const SegmentKey& key) const noexcept {
    const auto h = static_cast<std::uint32_t>(key.start_i) ^ (static_cast<std::uint32_t>(key.end_i) << 1) ^
                   (static_cast<std::uint32_t>(key.data_type) << 2);
    return static_cast<std::size_t>(h);
}

NativePlanetaryEvaluator::NativePlanetaryEvaluator(std::shared_ptr<NativeSpkKernelHandle> handle)
    : handle_(std::move(handle)) {
    if (!handle_) {
        throw std::runtime_error("NativePlanetaryEvaluator requires a live NativeSpkKernelHandle");
    }
}

void NativePlanetaryEvaluator::ensure_segment(const SegmentKey& spec) {
    {
        std::lock_guard<std::mutex> lock(segment_cache_mutex_);
        if (segment_cache_.find(spec) != segment_cache_.end()) return;
    }
    // Loading may read the file; the map's mutex is not held meanwhile.
    SegmentPtr segment = handle_->segment_evaluator(spec.start_i, spec.end_i, spec.data_type);
    std::lock_guard<std::mutex> lock(segment_cache_mutex_);
    segment_cache_.emplace(spec, std::move(segment));
}

NativePlanetaryEvaluator::Routes NativePlanetaryEvaluator::prepare(const std::vector<SegmentKey>& public_specs,
                                                                   const BodyRoutes& body_specs) {
    if (public_specs.size() != kPublicRouteCount) {
        throw std::runtime_error("admitted planetary evaluator requires 14 public route specs");
    }
    // A body's position is the sum of its route's segments: an empty route
    // has no position (summing nothing would place the body at the origin).
    for (const auto& route : body_specs) {
        if (route.second.empty()) {
            throw std::invalid_argument("empty admitted route specs for body: " + route.first);
        }
    }
    // Public specs in order, then every body route in map order. Specs already
    // present are found under one lock; only the missing ones go through
    // ensure_segment, in the same order.
    std::vector<SegmentKey> missing;
    {
        std::lock_guard<std::mutex> lock(segment_cache_mutex_);
        const auto note = [&](const SegmentKey& spec) {
            if (segment_cache_.find(spec) == segment_cache_.end()) missing.push_back(spec);
        };
        for (const SegmentKey& spec : public_specs) note(spec);
        for (const auto& route : body_specs) {
            for (const SegmentKey& spec : route.second) note(spec);
        }
    }
    for (const SegmentKey& spec : missing) ensure_segment(spec);

    Routes routes;
    routes.body_routes.resize(body_specs.size());
    std::lock_guard<std::mutex> lock(segment_cache_mutex_);
    for (int i = 0; i < kPublicRouteCount; ++i) {
        routes.public_routes[i] = segment_cache_.at(public_specs[i]).get();
    }
    for (std::size_t b = 0; b < body_specs.size(); ++b) {
        for (const SegmentKey& spec : body_specs[b].second) {
            routes.body_routes[b].push_back(segment_cache_.at(spec).get());
        }
    }
    return routes;
}

NativePlanetaryEvaluator::Geometry NativePlanetaryEvaluator::geometric_states(const Routes& routes, double t) {
    State r[kPublicRouteCount];
    for (int i = 0; i < kPublicRouteCount; ++i) {
        r[i] = segment_state(*routes.public_routes[i], t);
    }
    Geometry g;
    g.earth = r[1] + r[2];
    g.bodies[kSun] = r[0];
    g.bodies[kMoon] = r[1] + r[3];
    g.bodies[kMercury] = r[4] + r[5];
    g.bodies[kVenus] = r[6] + r[7];
    g.bodies[kMars] = r[8];
    g.bodies[kJupiter] = r[9];
    g.bodies[kSaturn] = r[10];
    g.bodies[kUranus] = r[11];
    g.bodies[kNeptune] = r[12];
    g.bodies[kPluto] = r[13];
    return g;
}

// The bodies of one call, resolved on the first epoch and reused: body
// indices (all checked first), then each body's route on its first light-time
// pass, in body order, as a single-epoch call finds them (so the same errors
// come first). Also the per-epoch light-time working arrays.
struct NativePlanetaryEvaluator::BodyPlan {
    static constexpr std::size_t kUnresolved = static_cast<std::size_t>(-1);
    bool indexed = false;
    std::vector<int> index;
    std::vector<std::size_t> route_index;
    std::vector<double> tau;
    std::vector<Vec3> rho;                    // light-time corrected geocentric position, km
    std::vector<double> light_epoch;          // the TDB epoch at which rho's body position was taken
    std::vector<ApparentEcliptic> apparent;   // the epoch's result
};

std::vector<ApparentEcliptic> NativePlanetaryEvaluator::apparent_ecliptic_positions(
    const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
    const BodyRoutes& body_specs, double t, double obliquity_deg, const Mat3& m, bool longitude_only) {
    const Routes routes = prepare(public_specs, body_specs);
    BodyPlan plan;
    apparent_with_geometry(bodies, body_specs, routes, t, obliquity_deg, m, longitude_only, nullptr, plan);
    return std::move(plan.apparent);
}

void NativePlanetaryEvaluator::apparent_with_geometry(const std::vector<std::string>& bodies,
                                                      const BodyRoutes& body_specs, const Routes& routes, double t,
                                                      double obliquity_deg, const Mat3& m, bool longitude_only,
                                                      Geometry* geometry_out, BodyPlan& plan) {
    const Geometry geo = geometric_states(routes, t);
    if (geometry_out != nullptr) *geometry_out = geo;
    const std::size_t count = bodies.size();

    if (!plan.indexed) {
        plan.index.assign(count, -1);
        for (std::size_t i = 0; i < count; ++i) {
            plan.index[i] = body_index(bodies[i]);
            if (plan.index[i] < 0) {
                throw std::runtime_error("admitted evaluator received unsupported body: " + bodies[i]);
            }
        }
        plan.route_index.assign(count, BodyPlan::kUnresolved);
        plan.tau.resize(count);
        plan.rho.resize(count);
        plan.light_epoch.resize(count);
        plan.apparent.resize(count);
        plan.indexed = true;
    }

    // Geometric geocentric states and first light-time guesses.
    State geocentric[kBodyCount];
    for (int b = 0; b < kBodyCount; ++b) geocentric[b] = geo.bodies[b] - geo.earth;
    std::vector<double>& tau = plan.tau;
    std::vector<Vec3>& rho = plan.rho;
    for (std::size_t i = 0; i < count; ++i) {
        tau[i] = geocentric[plan.index[i]].p.norm() / kSpeedOfLightKmPerDay;
        rho[i] = geocentric[plan.index[i]].p;
    }

    // The body route of each requested body, found on first use.
    const auto route_of = [&](std::size_t i) -> const std::vector<const SpkSegmentEvaluator*>& {
        if (plan.route_index[i] == BodyPlan::kUnresolved) {
            const auto it = std::find_if(body_specs.begin(), body_specs.end(),
                                         [&](const auto& entry) { return entry.first == bodies[i]; });
            if (it == body_specs.end()) {
                throw std::runtime_error("missing admitted route specs for body: " + bodies[i]);
            }
            plan.route_index[i] = static_cast<std::size_t>(it - body_specs.begin());
        }
        return routes.body_routes[plan.route_index[i]];
    };

    // Light time: at most three passes; the last vectors are used either way.
    for (int pass = 0; pass < 3; ++pass) {
        bool all_settled = true;
        for (std::size_t i = 0; i < count; ++i) {
            const std::vector<const SpkSegmentEvaluator*>& route = route_of(i);
            const double epoch = t - tau[i];
            Vec3 position{};
            for (std::size_t k = 0; k < route.size(); ++k) {
                const Vec3 piece = segment_position(*route[k], epoch);
                position = (k == 0) ? piece : position + piece;
            }
            rho[i] = position - geo.earth.p;
            plan.light_epoch[i] = epoch;
            const double tau_new = rho[i].norm() / kSpeedOfLightKmPerDay;
            if (!(std::fabs(tau_new - tau[i]) < 1e-14)) all_settled = false;
            tau[i] = tau_new;
        }
        if (all_settled) break;
    }

    const Deflector deflectors[3] = {deflector_at(geocentric[kSun].p), deflector_at(geocentric[kJupiter].p),
                                     deflector_at(geocentric[kSaturn].p)};
    const double eps = obliquity_deg * kDegToRad;
    const double ce = std::cos(eps);
    const double se = std::sin(eps);

    std::vector<ApparentEcliptic>& out = plan.apparent;
    for (std::size_t i = 0; i < count; ++i) {
        Vec3 p = rho[i];
        if (plan.index[i] != kSun && plan.index[i] != kMoon) p = deflect(p, plan.index[i], deflectors);
        p = apply_aberration(p, geo.earth.v);
        const Vec3 q = Mat3::mul_vec(m, p);
        const double y_e = q.y * ce + q.z * se;
        const double z_e = q.z * ce - q.y * se;
        out[i] = ApparentEcliptic{};
        out[i].longitude = reduce_degrees_strict(std::atan2(y_e, q.x) * kRadToDeg);
        if (longitude_only) continue;
        const double r2 = z_e * z_e + (q.x * q.x + y_e * y_e);
        if (r2 == 0.0) {
            throw std::runtime_error("native planetary evaluator received a zero-magnitude equatorial vector");
        }
        const double distance = std::sqrt(r2);
        out[i].distance = distance;
        out[i].latitude = std::asin(std::clamp(z_e / distance, -1.0, 1.0)) * kRadToDeg;
    }
}

namespace {

// Ecliptic longitude rate of a geometric geocentric state, rotated about x by
// the obliquity only: d/dt atan2(y_e, x) in degrees per day.
double geometric_longitude_rate(const State& g, double ce, double se) {
    const double x = g.p.x;
    const double y_e = g.p.y * ce + g.p.z * se;
    const double den = x * x + y_e * y_e;
    if (den <= 1e-18) return 0.0;
    const double vy_e = g.v.y * ce + g.v.z * se;
    return (x * vy_e - y_e * g.v.x) / den * kRadToDeg;
}

// geometric_longitude_rate of each body index, into speeds.
void geometric_longitude_rates(const State bodies[], const State& earth, const std::vector<int>& index,
                               double obliquity_deg, double* speeds) {
    const double eps = obliquity_deg * kDegToRad;
    const double ce = std::cos(eps);
    const double se = std::sin(eps);
    for (std::size_t i = 0; i < index.size(); ++i) {
        speeds[i] = geometric_longitude_rate(bodies[index[i]] - earth, ce, se);
    }
}

// Half the span of the difference quotient of the apparent longitude rate,
// days: 2^-13 (about 10.5 s), so that t -+ kRateStep are exact for Julian dates
// below 2^22 and the rounding of the longitudes (some 1e-16 rad) stays below
// 1e-9 degrees per day in the quotient.
constexpr double kRateStep = 1.0 / 8192.0;
constexpr double kRateSides[2] = {-kRateStep, kRateStep};

}  // namespace

// The frames of date and the Earth's velocity at t - kRateStep and t + kRateStep.
struct NativePlanetaryEvaluator::RateSides {
    Mat3 matrix[2];
    double ce[2] = {};
    double se[2] = {};
    Vec3 earth_velocity[2];
};

NativePlanetaryEvaluator::RateSides NativePlanetaryEvaluator::rate_sides(const Routes& routes, double t,
                                                                         const NutationAngles& nutation,
                                                                         const NutationAngles& nutation_rate) {
    RateSides sides;
    for (int side = 0; side < 2; ++side) {
        const double step = kRateSides[side];
        const double ts = t + step;
        const NutationAngles n{nutation.dpsi + step * nutation_rate.dpsi, nutation.deps + step * nutation_rate.deps};
        const TrueOfDateFrame frame = true_of_date_frame(ts, n);
        const double eps = frame.obliquity_deg * kDegToRad;
        sides.matrix[side] = frame.matrix;
        sides.ce[side] = std::cos(eps);
        sides.se[side] = std::sin(eps);
        sides.earth_velocity[side] =
            segment_state(*routes.public_routes[1], ts).v + segment_state(*routes.public_routes[2], ts).v;
    }
    return sides;
}

// The time derivative of each body's apparent longitude at t, degrees per day.
//
// Every time-dependent input of the pipeline moves along its tangent: the
// light-time corrected position rho by
//   rho' = v_B (1 - tau') - v_E,  tau' = u . (v_B - v_E) / (c + u . v_B),
// (u = rho / |rho|, v_B the body's barycentric velocity at the light-time
// epoch, v_E the Earth's), the deflectors' geocentric positions by their
// geocentric velocities, the Earth's velocity (aberration) and the frame of
// date (IAU 2006 precession, nutation moved by its series rate) as taken at
// t -+ h. The rate is the central quotient of the angle between the two
// ecliptic projections, atan2(cross, dot) / 2h with h = kRateStep: the
// derivative of the pipeline up to h^2/6 times the third derivative of the
// longitude along those lines (below 1e-8 degrees per day for the Moon).
void NativePlanetaryEvaluator::apparent_rates(const Routes& routes, const Geometry& geo, const BodyPlan& plan,
                                              const RateSides& sides, double* speeds) {
    const Vec3& v_earth = geo.earth.v;
    const int deflector_body[3] = {kSun, kJupiter, kSaturn};
    Vec3 q[3];
    Vec3 q_rate[3];
    for (int k = 0; k < 3; ++k) {
        const State g = geo.bodies[deflector_body[k]] - geo.earth;
        q[k] = g.p;
        q_rate[k] = g.v;
    }
    Deflector moved[2][3];
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 3; ++k) moved[side][k] = deflector_at(q[k] + q_rate[k] * kRateSides[side]);
    }
    for (std::size_t i = 0; i < plan.index.size(); ++i) {
        const std::vector<const SpkSegmentEvaluator*>& route = routes.body_routes[plan.route_index[i]];
        Vec3 v_body{};
        for (std::size_t k = 0; k < route.size(); ++k) {
            const Vec3 piece = segment_state(*route[k], plan.light_epoch[i]).v;
            v_body = (k == 0) ? piece : v_body + piece;
        }
        const Vec3& rho = plan.rho[i];
        const Vec3 u = rho / rho.norm();
        const double tau_rate = dot(u, v_body - v_earth) / (kSpeedOfLightKmPerDay + dot(u, v_body));
        const Vec3 rho_rate = v_body * (1.0 - tau_rate) - v_earth;
        double x[2];
        double y[2];
        for (int side = 0; side < 2; ++side) {
            Vec3 p = rho + rho_rate * kRateSides[side];
            if (plan.index[i] != kSun && plan.index[i] != kMoon) p = deflect(p, plan.index[i], moved[side]);
            p = apply_aberration(p, sides.earth_velocity[side]);
            const Vec3 e = Mat3::mul_vec(sides.matrix[side], p);
            x[side] = e.x;
            y[side] = e.y * sides.ce[side] + e.z * sides.se[side];
        }
        const double angle = std::atan2(x[0] * y[1] - y[0] * x[1], x[0] * x[1] + y[0] * y[1]);
        speeds[i] = angle / (2.0 * kRateStep) * kRadToDeg;
    }
}

std::vector<PlanetaryPosition> NativePlanetaryEvaluator::evaluate_all_planets_apparent_geocentric_ecliptic(
    const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
    const BodyRoutes& body_specs, double epoch_tdb, double obliquity_deg, const Mat3& rotation_matrix) {
    const Routes routes = prepare(public_specs, body_specs);
    BodyPlan plan;
    Geometry geo;
    apparent_with_geometry(bodies, body_specs, routes, epoch_tdb, obliquity_deg, rotation_matrix, false, &geo, plan);
    std::vector<double> speeds(bodies.size());
    geometric_longitude_rates(geo.bodies, geo.earth, plan.index, obliquity_deg, speeds.data());
    std::vector<PlanetaryPosition> out(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const ApparentEcliptic& a = plan.apparent[i];
        out[i] = PlanetaryPosition{bodies[i], a.longitude, a.latitude, a.distance, speeds[i], speeds[i] < 0.0};
    }
    return out;
}

TrueOfDateFrame true_of_date_frame(double jd_tt, const NutationAngles& nutation) {
    const double eps_a = mean_obliquity_p03(jd_tt);  // degrees
    const Mat3 n = nutation_matrix(eps_a * kDegToRad, nutation.dpsi, nutation.deps);
    return TrueOfDateFrame{mul_mat(n, precession_bias_matrix(jd_tt)), eps_a + nutation.deps * kRadToDeg};
}

void NativePlanetaryEvaluator::evaluate_apparent_batch(const std::vector<std::string>& bodies,
                                                       const std::vector<SegmentKey>& public_specs,
                                                       const BodyRoutes& body_specs, const double* epochs_tdb,
                                                       std::size_t count, double* rows, TrueOfDateFrame* frames,
                                                       bool apparent_speed) {
    const Routes routes = prepare(public_specs, body_specs);
    std::vector<NutationAngles> nutation(count);
    std::vector<NutationAngles> nutation_rate(apparent_speed ? count : 0);
    if (apparent_speed) {
        nutation_2000a_rates_many(epochs_tdb, count, nutation.data(), nutation_rate.data());
    } else {
        nutation_2000a_many(epochs_tdb, count, nutation.data());
    }
    const std::size_t width = bodies.size() * kPlanetaryRowWidth;
    BodyPlan plan;
    std::vector<double> speeds(bodies.size());
    for (std::size_t e = 0; e < count; ++e) {
        cancellation_point();
        const double t = epochs_tdb[e];
        const TrueOfDateFrame frame = true_of_date_frame(t, nutation[e]);
        if (frames != nullptr) frames[e] = frame;
        Geometry geo;
        apparent_with_geometry(bodies, body_specs, routes, t, frame.obliquity_deg, frame.matrix, false, &geo, plan);
        if (apparent_speed) {
            apparent_rates(routes, geo, plan, rate_sides(routes, t, nutation[e], nutation_rate[e]), speeds.data());
        } else {
            geometric_longitude_rates(geo.bodies, geo.earth, plan.index, frame.obliquity_deg, speeds.data());
        }
        double* row = rows + e * width;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const ApparentEcliptic& a = plan.apparent[i];
            row[0] = a.longitude;
            row[1] = a.latitude;
            row[2] = a.distance;
            row[3] = speeds[i];
            row[4] = speeds[i] < 0.0 ? 1.0 : 0.0;
            row += kPlanetaryRowWidth;
        }
    }
}

std::vector<PlanetaryPosition> NativePlanetaryEvaluator::evaluate_all_planets_apparent_with_speed(
    const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
    const BodyRoutes& body_specs, double epoch_tdb, double obliquity_deg, const Mat3& rotation_matrix,
    double rate_step_days, double rate_minus_epoch_tdb, double rate_minus_obliquity_deg,
    const Mat3& rate_minus_rotation_matrix, double rate_plus_epoch_tdb, double rate_plus_obliquity_deg,
    const Mat3& rate_plus_rotation_matrix) {
    const Routes routes = prepare(public_specs, body_specs);
    BodyPlan plan;
    apparent_with_geometry(bodies, body_specs, routes, epoch_tdb, obliquity_deg, rotation_matrix, false, nullptr,
                           plan);
    const std::vector<ApparentEcliptic> apparent = plan.apparent;
    apparent_with_geometry(bodies, body_specs, routes, rate_minus_epoch_tdb, rate_minus_obliquity_deg,
                           rate_minus_rotation_matrix, true, nullptr, plan);
    const std::vector<ApparentEcliptic> minus = plan.apparent;
    apparent_with_geometry(bodies, body_specs, routes, rate_plus_epoch_tdb, rate_plus_obliquity_deg,
                           rate_plus_rotation_matrix, true, nullptr, plan);
    const std::vector<ApparentEcliptic>& plus = plan.apparent;
    std::vector<PlanetaryPosition> out(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Wrapped difference in [-180, 180).
        double delta = std::fmod(plus[i].longitude - minus[i].longitude + 540.0, 360.0);
        if (delta < 0.0) delta += 360.0;
        delta -= 180.0;
        const double speed = delta / (2.0 * rate_step_days);
        out[i] = PlanetaryPosition{bodies[i], apparent[i].longitude, apparent[i].latitude, apparent[i].distance,
                                   speed, speed < 0.0};
    }
    return out;
}

}  // namespace zerin::native
