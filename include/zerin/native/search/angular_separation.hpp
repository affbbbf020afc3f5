// The angle between two directions, and between two targets seen from an
// observer: the separation measured by the occultation and eclipse searches.
#pragma once

#include "zerin/native/evaluators/evaluator.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"

namespace zerin::native {

// Angle in degrees between u and v: acos of the normalised dot product,
// clamped to [-1, 1]; 0 when either is a zero vector.
double angular_separation(const Vec3& u, const Vec3& v);

// Angle in degrees between target1 - observer and target2 - observer at
// epoch t (positions of the cached evaluations); 0 when either is a zero
// vector.
double angular_separation(IEvaluator& target1, IEvaluator& target2, IEvaluator& observer,
                          double t);

}  // namespace zerin::native
