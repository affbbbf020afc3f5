// Occultations and transits: one disk passing over another as seen by an
// observer.
//
// All geometry is geometric (no light time or aberration): directions are
// differences of the evaluators' positions at the same epoch; radii are in the
// evaluators' length unit; angles in degrees.
#pragma once

#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

struct OccultationEvent {
    double t_mid = 0.0;           // epoch of minimum separation
    double separation_min = 0.0;  // separation at t_mid, degrees
    double t_start = 0.0;         // first contact, or t_mid when none was found
    double t_end = 0.0;           // last contact, or t_mid when none was found
    bool is_total = false;        // one disk wholly within the other at t_mid
};

// asin(min(r / d, 1)) in degrees when r / d > 0, else 0: the angular radius of
// a sphere of radius r at distance d.
double occultation_angular_radius(double r, double d);

// Minima of the separation of target1 and target2 seen from observer (found
// by find_extrema with step dt) where the two disks overlap, with contacts
// refined within min(dt, 0.1) of each minimum. Time order.
std::vector<OccultationEvent> find_occultations(IEvaluator& target1, double r1, IEvaluator& target2,
                                                double r2, IEvaluator& observer, double a, double b,
                                                double dt);

}  // namespace zerin::native
