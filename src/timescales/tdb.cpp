// TT to TDB with the one-term periodic model of the NAIF leap-seconds kernel,
// and the evaluator adapter that accepts TT epochs.
//
// TDB - TT = K sin(M + EB sin M), M = M0 + M1 * (seconds past J2000), with
// the NAIF values K = 1.657e-3 s, EB = 0.01671, M0 = 6.239996 rad,
// M1 = 1.99096871e-7 rad/s. The model is a function of TDB, so the TDB epoch
// is found by fixed-point iteration from TT.
#include "zerin/native/timescales/tdb.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/julian_dates.hpp"

namespace zerin::native {

namespace {

// TDB - TT in seconds at the Julian date jd. M is reduced with the IEEE
// remainder to [-pi, pi] before the sines.
double tdb_minus_tt_seconds(double jd) {
    const double m = std::remainder(jd_to_seconds_past_j2000(jd) * kNaifTdbM1 + kNaifTdbM0, kTwoPi);
    return kNaifTdbK * std::sin(m + kNaifTdbEb * std::sin(m));
}

}  // namespace

double tt_to_tdb_jd(double jd_tt) {
    if (!std::isfinite(jd_tt)) {
        throw std::invalid_argument("TT evaluator epoch must be finite");
    }
    double previous = tdb_minus_tt_seconds(jd_tt);
    for (int n = 1; n <= 7; ++n) {
        const double current = tdb_minus_tt_seconds(jd_tt + previous / kSecondsPerDay);
        if (std::fabs(current - previous) <= 1e-15) {
            return jd_tt + current / kSecondsPerDay;
        }
        previous = current;
    }
    throw std::runtime_error("NAIF LSK TT-to-TDB fixed-point iteration did not converge");
}

TtToTdbEvaluator::TtToTdbEvaluator(EvaluatorPtr raw_tdb_evaluator) : raw_(std::move(raw_tdb_evaluator)) {
    if (!raw_) {
        throw std::invalid_argument("TtToTdbEvaluator requires a raw evaluator");
    }
}

TtToTdbEvaluator::~TtToTdbEvaluator() = default;

StateVector TtToTdbEvaluator::compute(double t) { return raw_->evaluate(tt_to_tdb_jd(t)); }

}  // namespace zerin::native
