// The angle between two directions and between two targets seen from an
// observer.
#include "zerin/native/search/angular_separation.hpp"

#include <algorithm>
#include <cmath>

#include "zerin/native/geometry/angles.hpp"

namespace zerin::native {

// Both vectors are taken as they are, and the result is their angle in degrees, in [0, 180].
double angular_separation(const Vec3& u, const Vec3& v) {
    const double n = v.norm() * u.norm();
    // A zero vector has no direction, so the angle is reported as 0 instead of dividing by zero.
    if (n == 0.0) return 0.0;
    double c = dot(u, v) / n;
    // Rounding can push the cosine of nearly parallel or opposite vectors just past ±1, where acos
    // would give NaN.
    c = std::min(c, 1.0);
    c = std::max(c, -1.0);
    return std::acos(c) * kRadToDeg;
}

double angular_separation(IEvaluator& target1, IEvaluator& target2, IEvaluator& observer,
                          double t) {
    // All three evaluators are asked for the same epoch t, and each direction is measured from the
    // observer's position.
    const StateVector s1 = target1.evaluate(t);
    const StateVector s2 = target2.evaluate(t);
    const StateVector so = observer.evaluate(t);
    const Vec3 u = position_of(s1) - position_of(so);
    const Vec3 v = position_of(s2) - position_of(so);
    return angular_separation(u, v);
}

}  // namespace zerin::native
