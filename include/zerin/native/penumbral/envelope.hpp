// Generators of the penumbral cone against the WGS-84 ellipsoid: the arc of
// azimuths whose generators pierce the Earth, and the azimuths where the
// moving cone's envelope touches the Earth. ITRF kilometres, radians.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/penumbral/clearance.hpp"

namespace zerin::native {

// One epoch's cone (a ShadowRow: P, A, L, T) with the axial coordinate of
// the Moon's centre and an azimuth frame U (azimuth 0), V (azimuth pi/2),
// both unit and perpendicular to A. The generator at azimuth theta is
// X(s) = P + L e_r + s (A + T e_r), e_r = cos(theta) U + sin(theta) V.
struct PenumbralGeometry {
    ShadowRow shadow;
    double axis_projection_km = 0.0;
    Vec3 basis_u;
    Vec3 basis_v;
};

struct PenumbralEnvelopeCandidate {
    double azimuth_rad = 0.0;                  // [0, 2 pi)
    std::array<double, 3> xyz_itrf_km{};       // Earth point of the generator
    double latitude_deg = 0.0;                 // geodetic, WGS-84
    double longitude_deg = 0.0;                // [-180, 180)
    double signed_half_chord_sq_km2 = 0.0;     // < 0 when the line misses
};

enum class GeneratorPoint {
    near,      // the first crossing of the ellipsoid beyond the Moon
    midpoint,  // the chord's midpoint (closest approach of a grazing line)
};

// Validation of the shadow row, s_moon and the basis (std::invalid_argument).
void validate_penumbral_geometry(const PenumbralGeometry& g);

// Signed squared half-chord (km^2) of the generator at theta through the
// ellipsoid; positive when the line crosses it.
double half_chord_objective(const PenumbralGeometry& g, double theta);

std::optional<PenumbralEnvelopeCandidate> generator_intersection(const PenumbralGeometry& g, double theta,
                                                                 GeneratorPoint mode);

// (theta, objective) at the largest (find_max) or smallest objective.
std::pair<double, double> azimuth_extreme(const PenumbralGeometry& g, bool find_max);

// The limb root next to the maximum theta0 in direction +1 or -1, unwrapped
// relative to theta0.
double azimuth_limb_root(const PenumbralGeometry& g, double theta0, int direction);

// [start, end, full_circle]: the lawful arc (unwrapped bounds), or
// [theta_max, theta_max + 2 pi, 1] when every generator crosses. Numerical
// impossibilities are std::runtime_error.
std::array<double, 3> penumbral_lawful_azimuth_interval(const PenumbralGeometry& g);

// Azimuths on the lawful arc where the clearance against `after` equals the
// clearance against `before`, with their Earth points, ascending.
std::vector<PenumbralEnvelopeCandidate> penumbral_envelope_candidates(const PenumbralGeometry& g,
                                                                      const ShadowRow& before,
                                                                      const ShadowRow& after);

// Steps of penumbral_envelope_candidates, declared for tests.

// Number of sample intervals over an arc of `width` rad: ceil(width / 1 deg),
// at least 1, and 360 for the full circle (whose width hi - lo can round a
// little above 2 pi).
std::size_t envelope_sample_count(double width, bool full_circle);

// The azimuths wrapped to [0, 2 pi) and sorted; a value within tau of the last
// kept one is dropped, and the last is dropped when it lies within tau of the
// first across 0.
std::vector<double> cluster_azimuths(const std::vector<double>& azimuths, double tau);

}  // namespace zerin::native
