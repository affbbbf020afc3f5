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

// Deflection of the apparent direction of a body at geocentric position p
// by the deflectors at geocentric positions q with 2GM/c^2 = s (km).
Vec3 deflect(const Vec3& p, int body, const Vec3 deflector_positions[3]) {
    const double r = p.norm();
    if (r < 1e-10) return p;
    Vec3 u = p / r;
    static constexpr double radii[3] = {kSunDeflection, kJupiterDeflection, kSaturnDeflection};
    for (int k = 0; k < 3; ++k) {
        if ((k == 1 && body == kJupiter) || (k == 2 && body == kSaturn)) continue;
        const Vec3& q = deflector_positions[k];
        const double g = q.norm();
        if (g < 1e-10) continue;
        const Vec3 d = u * r - q;  // deflector to body
        const double o = d.norm();
        if (o < 1e-10) continue;
        const Vec3 e = (Vec3{-q.x, -q.y, -q.z}) / g;  // deflector to observer
        const Vec3 n = d / o;                           // deflector to body, unit
        const double w = radii[k] / (std::max(1e-8, dot(n, e) + 1.0) * g);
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

std::vector<ApparentEcliptic> NativePlanetaryEvaluator::apparent_ecliptic_positions(
    const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
    const BodyRoutes& body_specs, double t, double obliquity_deg, const Mat3& m, bool longitude_only) {
    const Routes routes = prepare(public_specs, body_specs);
    return apparent_with_geometry(bodies, body_specs, routes, t, obliquity_deg, m, longitude_only, nullptr);
}

std::vector<ApparentEcliptic> NativePlanetaryEvaluator::apparent_with_geometry(
    const std::vector<std::string>& bodies, const BodyRoutes& body_specs, const Routes& routes, double t,
    double obliquity_deg, const Mat3& m, bool longitude_only, Geometry* geometry_out) {
    const Geometry geo = geometric_states(routes, t);
    if (geometry_out != nullptr) *geometry_out = geo;
    const std::size_t count = bodies.size();

    // Geometric geocentric states and first light-time guesses.
    std::vector<int> index(count);
    std::vector<double> tau(count);
    std::vector<Vec3> rho(count);
    State geocentric[kBodyCount];
    for (int b = 0; b < kBodyCount; ++b) geocentric[b] = geo.bodies[b] - geo.earth;
    for (std::size_t i = 0; i < count; ++i) {
        index[i] = body_index(bodies[i]);
        if (index[i] < 0) {
            throw std::runtime_error("admitted evaluator received unsupported body: " + bodies[i]);
        }
        tau[i] = geocentric[index[i]].p.norm() / kSpeedOfLightKmPerDay;
        rho[i] = geocentric[index[i]].p;
    }

    // The body route of each requested body, found on first use.
    constexpr std::size_t kUnresolved = static_cast<std::size_t>(-1);
    std::vector<std::size_t> route_index(count, kUnresolved);
    const auto route_of = [&](std::size_t i) -> const std::vector<const SpkSegmentEvaluator*>& {
        if (route_index[i] == kUnresolved) {
            const auto it = std::find_if(body_specs.begin(), body_specs.end(),
                                         [&](const auto& entry) { return entry.first == bodies[i]; });
            if (it == body_specs.end()) {
                throw std::runtime_error("missing admitted route specs for body: " + bodies[i]);
            }
            route_index[i] = static_cast<std::size_t>(it - body_specs.begin());
        }
        return routes.body_routes[route_index[i]];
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
            const double tau_new = rho[i].norm() / kSpeedOfLightKmPerDay;
            if (!(std::fabs(tau_new - tau[i]) < 1e-14)) all_settled = false;
            tau[i] = tau_new;
        }
        if (all_settled) break;
    }

    const Vec3 deflectors[3] = {geocentric[kSun].p, geocentric[kJupiter].p, geocentric[kSaturn].p};
    const double eps = obliquity_deg * kDegToRad;
    const double ce = std::cos(eps);
    const double se = std::sin(eps);

    std::vector<ApparentEcliptic> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        Vec3 p = rho[i];
        if (index[i] != kSun && index[i] != kMoon) p = deflect(p, index[i], deflectors);
        p = apply_aberration(p, geo.earth.v);
        const Vec3 q = Mat3::mul_vec(m, p);
        const double y_e = q.y * ce + q.z * se;
        const double z_e = q.z * ce - q.y * se;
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
    return out;
}

std::vector<PlanetaryPosition> NativePlanetaryEvaluator::evaluate_all_planets_apparent_geocentric_ecliptic(
    const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
    const BodyRoutes& body_specs, double epoch_tdb, double obliquity_deg, const Mat3& rotation_matrix) {
    const Routes routes = prepare(public_specs, body_specs);
    return positions_with_rates(bodies, body_specs, routes, epoch_tdb, obliquity_deg, rotation_matrix);
}

std::vector<PlanetaryPosition> NativePlanetaryEvaluator::positions_with_rates(
    const std::vector<std::string>& bodies, const BodyRoutes& body_specs, const Routes& routes, double epoch_tdb,
    double obliquity_deg, const Mat3& rotation_matrix) {
    Geometry geo;
    const std::vector<ApparentEcliptic> apparent = apparent_with_geometry(
        bodies, body_specs, routes, epoch_tdb, obliquity_deg, rotation_matrix, false, &geo);

    // Ecliptic longitude rate of the geometric geocentric state, rotated about
    // x by the obliquity only: d/dt atan2(y_e, x) in degrees per day.
    const double eps = obliquity_deg * kDegToRad;
    const double ce = std::cos(eps);
    const double se = std::sin(eps);
    std::vector<PlanetaryPosition> out(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const State g = geo.bodies[body_index(bodies[i])] - geo.earth;
        const double x = g.p.x;
        const double y_e = g.p.y * ce + g.p.z * se;
        const double den = x * x + y_e * y_e;
        double speed = 0.0;
        if (!(den <= 1e-18)) {
            const double vy_e = g.v.y * ce + g.v.z * se;
            speed = (x * vy_e - y_e * g.v.x) / den * kRadToDeg;
        }
        out[i] = PlanetaryPosition{bodies[i], apparent[i].longitude, apparent[i].latitude, apparent[i].distance,
                                   speed, speed < 0.0};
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
                                                       std::size_t count, double* rows, TrueOfDateFrame* frames) {
    const Routes routes = prepare(public_specs, body_specs);
    std::vector<NutationAngles> nutation(count);
    nutation_2000a_many(epochs_tdb, count, nutation.data());
    const std::size_t width = bodies.size() * kPlanetaryRowWidth;
    for (std::size_t e = 0; e < count; ++e) {
        cancellation_point();
        const TrueOfDateFrame frame = true_of_date_frame(epochs_tdb[e], nutation[e]);
        if (frames != nullptr) frames[e] = frame;
        const std::vector<PlanetaryPosition> positions =
            positions_with_rates(bodies, body_specs, routes, epochs_tdb[e], frame.obliquity_deg, frame.matrix);
        double* row = rows + e * width;
        for (const PlanetaryPosition& p : positions) {
            row[0] = p.longitude;
            row[1] = p.latitude;
            row[2] = p.distance;
            row[3] = p.speed;
            row[4] = p.retrograde ? 1.0 : 0.0;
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
    const std::vector<ApparentEcliptic> apparent = apparent_with_geometry(
        bodies, body_specs, routes, epoch_tdb, obliquity_deg, rotation_matrix, false, nullptr);
    const std::vector<ApparentEcliptic> minus =
        apparent_with_geometry(bodies, body_specs, routes, rate_minus_epoch_tdb, rate_minus_obliquity_deg,
                               rate_minus_rotation_matrix, true, nullptr);
    const std::vector<ApparentEcliptic> plus =
        apparent_with_geometry(bodies, body_specs, routes, rate_plus_epoch_tdb, rate_plus_obliquity_deg,
                               rate_plus_rotation_matrix, true, nullptr);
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
