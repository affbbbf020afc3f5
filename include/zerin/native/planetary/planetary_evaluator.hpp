// Apparent geocentric ecliptic positions of the major bodies from an open SPK
// kernel: light time, gravitational deflection by the Sun, Jupiter and
// Saturn, annual aberration, a caller-supplied precession-nutation matrix and
// the rotation into the ecliptic of date by a caller-supplied obliquity.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/kernels/segment_cache.hpp"
#include "zerin/native/kernels/spk_handle.hpp"
#include "zerin/native/kernels/spk_segment.hpp"
#include "zerin/native/timescales/nutation.hpp"

namespace zerin::native {

// Hash of a segment key: start_i ^ (end_i << 1) ^ (data_type << 2).
struct PlanetarySegmentKeyHash {
    std::size_t operator()(const SegmentKey& key) const noexcept;
};

// Body routes in the caller's (dictionary) order: body name -> the segments
// whose positions, summed, give the body's barycentric position.
using BodyRoutes = std::vector<std::pair<std::string, std::vector<SegmentKey>>>;

struct PlanetaryPosition {
    std::string name;
    double longitude = 0.0;  // degrees, [0, 360)
    double latitude = 0.0;   // degrees, [-90, 90]
    double distance = 0.0;   // km
    double speed = 0.0;      // degrees per day
    bool retrograde = false;
};

// One epoch's apparent ecliptic coordinates of one body (degrees, degrees, km).
struct ApparentEcliptic {
    double longitude = 0.0;
    double latitude = 0.0;
    double distance = 0.0;
};

// Values per body in a row of evaluate_apparent_batch: longitude, latitude,
// distance, speed, retrograde (1.0 or 0.0).
constexpr std::size_t kPlanetaryRowWidth = 5;

// The frame of date of the batch pipeline: the rotation from the ICRS to the
// true equator and equinox of date, N(eps_A, dpsi, deps) PB, and the true
// obliquity eps_A + deps in degrees (IAU 2006 precession, IAU 2000A nutation).
struct TrueOfDateFrame {
    Mat3 matrix;
    double obliquity_deg = 0.0;
};

// The frame at a TT Julian date from the nutation there (radians).
TrueOfDateFrame true_of_date_frame(double jd_tt, const NutationAngles& nutation);

class NativePlanetaryEvaluator {
public:
    // Throws std::runtime_error "NativePlanetaryEvaluator requires a live
    // NativeSpkKernelHandle" for an empty handle.
    explicit NativePlanetaryEvaluator(std::shared_ptr<NativeSpkKernelHandle> handle);

    // The fourteen public routes are, in order: Sun, Earth-Moon barycentre,
    // Earth and Moon relative to it, Mercury barycentre and Mercury relative to
    // it, Venus likewise, then the Mars, Jupiter, Saturn, Uranus, Neptune and
    // Pluto system barycentres. Epoch: TDB Julian date; obliquity in degrees;
    // matrix: row-major rotation from the ephemeris frame to the equator and
    // equinox of date. Speed from the geometric state.
    std::vector<PlanetaryPosition> evaluate_all_planets_apparent_geocentric_ecliptic(
        const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
        const BodyRoutes& body_specs, double epoch_tdb, double obliquity_deg, const Mat3& rotation_matrix);

    // As above; the speed is the wrapped longitude difference between the
    // evaluations at the two given epochs over 2 * rate_step_days.
    std::vector<PlanetaryPosition> evaluate_all_planets_apparent_with_speed(
        const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
        const BodyRoutes& body_specs, double epoch_tdb, double obliquity_deg, const Mat3& rotation_matrix,
        double rate_step_days, double rate_minus_epoch_tdb, double rate_minus_obliquity_deg,
        const Mat3& rate_minus_rotation_matrix, double rate_plus_epoch_tdb, double rate_plus_obliquity_deg,
        const Mat3& rate_plus_rotation_matrix);

    // The whole apparent-place pipeline at each of count TDB epochs, the
    // epoch also taken as TT for the frame of date (TT - TDB < 2 ms): the
    // nutation of all epochs together (nutation_2000a_many), then per epoch
    // true_of_date_frame and the rows of
    // evaluate_all_planets_apparent_geocentric_ecliptic with that matrix and
    // obliquity, bit for bit. rows receives count * bodies.size() *
    // kPlanetaryRowWidth doubles (epoch-major); frames, when not null, the
    // count frames used. Segments are loaded and routes resolved once.
    // With apparent_speed, the speed (and the retrograde flag) is instead the
    // time derivative of the apparent longitude itself, light time,
    // deflection, aberration and the turning frame of date included
    // (planetary_evaluator.cpp, apparent_rates); the other values keep their
    // bits. A cancellation point (geometry/cancellation.hpp) before each epoch.
    void evaluate_apparent_batch(const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
                                 const BodyRoutes& body_specs, const double* epochs_tdb, std::size_t count,
                                 double* rows, TrueOfDateFrame* frames, bool apparent_speed = false);

    // Loads the segment from the handle into this evaluator's map unless present.
    void ensure_segment(const SegmentKey& spec);

    // Apparent (longitude, latitude, distance) per body at epoch t; with
    // longitude_only, latitude and distance are left at 0.
    std::vector<ApparentEcliptic> apparent_ecliptic_positions(
        const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
        const BodyRoutes& body_specs, double t, double obliquity_deg, const Mat3& m, bool longitude_only);

private:
    using SegmentPtr = std::shared_ptr<SpkSegmentEvaluator>;
    struct Geometry;
    struct Routes;

    // Checks the public route count (std::runtime_error "admitted planetary
    // evaluator requires 14 public route specs") and that no body route is
    // empty (std::invalid_argument "empty admitted route specs for body: "
    // followed by the name), ensures every segment (public routes in
    // order, then the body routes in map order) and resolves them for one call.
    Routes prepare(const std::vector<SegmentKey>& public_specs, const BodyRoutes& body_specs);
    struct BodyPlan;
    struct RateSides;
    static Geometry geometric_states(const Routes& routes, double t);
    // The epoch's apparent values into plan.apparent (bodies resolved into
    // plan on its first use) and, when geometry_out is given, the geometric
    // states there.
    void apparent_with_geometry(const std::vector<std::string>& bodies, const BodyRoutes& body_specs,
                                const Routes& routes, double t, double obliquity_deg, const Mat3& m,
                                bool longitude_only, Geometry* geometry_out, BodyPlan& plan);
    static RateSides rate_sides(const Routes& routes, double t, const NutationAngles& nutation,
                                const NutationAngles& nutation_rate);
    static void apparent_rates(const Routes& routes, const Geometry& geo, const BodyPlan& plan,
                               const RateSides& sides, double* speeds);

    std::shared_ptr<NativeSpkKernelHandle> handle_;
    std::unordered_map<SegmentKey, SegmentPtr, PlanetarySegmentKeyHash> segment_cache_;
    std::mutex segment_cache_mutex_;
};

}  // namespace zerin::native
