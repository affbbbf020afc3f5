// Solar and lunar eclipses seen from the Earth's centre, and syzygy
// candidates (epochs of close approach of the Moon to the Sun or to the
// anti-Sun point).
//
// The Sun's and Moon's evaluators give geocentric positions (no parallax of a
// site; geometric, without light time or aberration). Radii are in the
// evaluators' length unit (km); angles in degrees.
//   solar separation  = angle(S, M),  contact radius = sd(Sun) + sd(Moon);
//   lunar separation  = angle(-S, M), contact radius = 1.01 hp(Moon) + hp(Sun)
//                       + sd(Sun) + sd(Moon): the penumbra at the Moon's
//                       distance (Danjon's 1 % enlargement on the lunar
//                       parallax only) plus the Moon's semi-diameter;
// with sd and hp semi-diameters and horizontal parallaxes asin(R / d).
#pragma once

#include <string>
#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

struct Event {
    std::string type;  // "Solar Eclipse" or "Lunar Eclipse"
    double t_mid = 0.0;
    double t_start = 0.0;
    double t_end = 0.0;
    double value = 0.0;  // separation at t_mid, degrees
    std::string description;
};

// Eclipses whose candidate (a frame-longitude conjunction for the Sun, an
// opposition for the Moon, found with step dt) leads to a minimum of the
// separation below the contact radius; contacts searched within 0.1 day
// (solar) or 0.2 day (lunar) of the minimum. Candidate order; nothing is
// merged. Throw std::invalid_argument for a missing evaluator.
std::vector<Event> find_solar_eclipses(const EvaluatorPtr& sun, const EvaluatorPtr& moon,
                                       double jd_start, double jd_end, double r_sun, double r_moon,
                                       double dt);
std::vector<Event> find_lunar_eclipses(const EvaluatorPtr& sun, const EvaluatorPtr& moon,
                                       double jd_start, double jd_end, double r_sun, double r_moon,
                                       double r_earth, double dt);

// Minima of the Sun-Moon (or anti-Sun-Moon when lunar) separation no larger
// than max_separation, at least `step` apart, found by find_extrema with that
// step.
std::vector<double> find_eclipse_syzygy_candidates(const EvaluatorPtr& sun, const EvaluatorPtr& moon,
                                                   double a, double b, bool lunar,
                                                   double max_separation, double step);

}  // namespace zerin::native
