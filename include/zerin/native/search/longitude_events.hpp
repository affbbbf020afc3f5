// Longitude and declination of a body seen from an observer, and the epochs
// of longitude events: conjunctions, aspects, aspects to a fixed ecliptic
// longitude, stations and sign ingresses.
//
// Every measure starts from d = body - observer (positions of the two
// evaluators' states at the same epoch, in their own frame and units). Two
// longitudes are used:
//   - the frame longitude: atan2(d.y, d.x) in the evaluators' frame, degrees in
//     [0, 360) (right ascension when the evaluators are ICRS);
//   - the true ecliptic longitude of date: d taken as ICRS and rotated by
//     frame bias, IAU 2006 precession and IAU 2000A nutation (IERS
//     Conventions 2010, ch. 5), the epoch read as TT; no light time or
//     aberration.
// Epochs are the evaluators' own Julian dates; angles are degrees.
//
// The searches scan with find_roots (tolerance 1e-12 day). The wrapped
// functions jump at their folds (+180 to -180, or +15 to -15 for ingresses),
// and each fold epoch is listed among the roots; its function value is near
// the fold instead of near 0.
#pragma once

#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/timescales/nutation.hpp"

namespace zerin::native {

// x - 360 k for the integer k that puts the result in (-180, 180]: the same
// bits as subtracting 360 while x > 180 and then adding 360 while x <= -180
// (every such step is exact), computed without the loop. NaN and infinities
// give NaN.
double wrap_longitude_difference(double x);

// atan2(d.y, d.x) in degrees reduced to [0, 360); 0 for a zero vector.
double frame_longitude(const Vec3& d);

// Rate of the frame longitude in degrees per unit of time of v (per day):
// (d.x v.y - d.y v.x) / (d.x^2 + d.y^2); 0 for a zero vector or when
// d.x^2 + d.y^2 < 1e-25.
double frame_longitude_rate(const Vec3& d, const Vec3& v);

// Signed offset of a frame longitude (degrees) from the nearest multiple of
// 30, in (-15, 15].
double sign_offset(double longitude);

// asin(d.z / |d|) in degrees (NaN for a zero vector).
double declination(const Vec3& d);

// Frame longitude of body1 - observer minus that of body2 - observer,
// wrapped to (-180, 180].
double longitude_difference(IEvaluator& body1, IEvaluator& body2, IEvaluator& observer,
                            double t);

std::vector<double> longitude_difference_batch(IEvaluator& body1, IEvaluator& body2,
                                               IEvaluator& observer,
                                               const std::vector<double>& epochs);

// True ecliptic longitude of date of body - observer at each epoch, degrees
// in [0, 360). Nutation comes from a NutationEpochCache private to the call.
std::vector<double> ecliptic_longitude_batch(IEvaluator& body, IEvaluator& observer,
                                             const std::vector<double>& epochs);

std::vector<double> declination_batch(IEvaluator& body, IEvaluator& observer,
                                      const std::vector<double>& epochs);

// Zeros of longitude_difference (conjunctions; the oppositions are its folds).
std::vector<double> find_conjunctions(IEvaluator& body1, IEvaluator& body2, IEvaluator& observer,
                                      double a, double b, double dt);

// Zeros of wrap(longitude_difference - aspect). Throws std::invalid_argument
// for a non-finite aspect.
std::vector<double> find_aspects(IEvaluator& body1, IEvaluator& body2, IEvaluator& observer,
                                 double aspect, double a, double b, double dt);

// Zeros of wrap(true ecliptic longitude of date - longitude - aspect), with
// IAU 2000A nutation at each epoch. Throws std::invalid_argument for a
// non-finite longitude or aspect.
std::vector<double> find_aspects_to_longitude(IEvaluator& body, IEvaluator& observer,
                                              double longitude, double aspect, double a,
                                              double b, double dt);

// Zeros of the rate of the frame longitude.
std::vector<double> find_stations(IEvaluator& body, IEvaluator& observer, double a, double b,
                                  double dt);

// Zeros of the sign offset of the frame longitude (ingresses into each 30
// degree sign; the folds lie halfway between two boundaries).
std::vector<double> find_ingresses(IEvaluator& body, IEvaluator& observer, double a, double b,
                                   double dt);

}  // namespace zerin::native
