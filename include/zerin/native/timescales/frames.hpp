// Frame bias (IERS 2010 eq. 5.21) and relativistic annual aberration.
#pragma once

#include "zerin/native/geometry/vec3_mat3.hpp"

namespace zerin::native {

// Frame bias B (IERS 2010 eq. 5.21, first order): takes ICRS vectors to the
// mean equator and equinox of J2000.0 (dynamical frame).
Mat3 frame_bias_matrix();

// Relativistic annual aberration of position p (km) seen by an observer with
// barycentric velocity v (km per day); keeps the length of p. Positions
// shorter than 1e-10 km are returned unchanged.
Vec3 apply_aberration(const Vec3& p, const Vec3& v);

// The same relativistic aberration with the observer's velocity already given
// as beta = v / c (dimensionless); apply_aberration forms beta by dividing by
// c, callers whose formula multiplies by a 1/c literal pass their own beta.
Vec3 apply_aberration_beta(const Vec3& p, const Vec3& beta);

// B p: the ICRS vector p expressed in the mean J2000 dynamical frame.
Vec3 apply_frame_bias(const Vec3& p);

}  // namespace zerin::native
