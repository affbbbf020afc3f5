// Evaluators without an ephemeris file: an observing site on the rotating
// Earth (TopocentricEvaluator) and a catalogue star with linear space motion
// (FixedStarEvaluator). Positions in km, velocities in km per day, in the
// frame of the ephemerides.
#pragma once

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

// State of a body relative to a site on the WGS-84 ellipsoid, from the state
// of the body relative to the geocentre. The site is turned into the
// celestial axes by the Greenwich mean sidereal time taken at the evaluator's
// epoch used as UT (no Delta T, precession, nutation or polar motion: the
// site is misplaced by about 0.29 degrees of rotation for Delta T = 69 s).
class TopocentricEvaluator final : public IEvaluator {
public:
    // Throws std::invalid_argument "TopocentricEvaluator requires an inner
    // evaluator" for an empty pointer and "TopocentricEvaluator: latitude must
    // be in [-90, 90] degrees" past a pole.
    TopocentricEvaluator(EvaluatorPtr inner, double latitude_deg, double longitude_deg,
                         double elevation_m);
    ~TopocentricEvaluator() override;

protected:
    StateVector compute(double t) override;

private:
    EvaluatorPtr inner_;
    double latitude_deg_;
    double longitude_deg_;
    double elevation_m_;
};

// A star placed from J2000 astrometry (epoch J2000.0) with linear space
// motion. The velocity component of the state is always zero.
class FixedStarEvaluator final : public IEvaluator {
public:
    // Degrees, milliarcseconds per Julian year (pmra includes cos dec),
    // milliarcseconds, km/s. Throws std::invalid_argument "FixedStarEvaluator:
    // parallax must be finite" for a parallax of +infinity.
    FixedStarEvaluator(double ra_deg, double dec_deg, double pmra_mas, double pmdec_mas,
                       double parallax_mas, double rv_km_s);

protected:
    StateVector compute(double t) override;

private:
    double ra_rad_;
    double dec_rad_;
    double pmra_rad_;
    double pmdec_rad_;
    double parallax_mas_;
    double rv_km_s_;
    double u_[3];
    double e_ra_[3];
    double e_dec_[3];
};

}  // namespace zerin::native
