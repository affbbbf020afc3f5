// TT to TDB with the one-term periodic model of the NAIF leap-seconds
// kernel, and the evaluator adapter that accepts TT epochs.
#pragma once

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

// The one-term periodic TDB - TT model of the NAIF leap-seconds kernel (NAIF
// "Time" required reading): TDB - TT = K sin(M + EB sin M), M = M0 + M1 * ET.
// These are the values NAIF publishes; the LSK model starts from them.
constexpr double kNaifTdbK = 0.001657;          // amplitude, s
constexpr double kNaifTdbEb = 0.01671;          // eccentricity of the Earth-Moon barycentre orbit
constexpr double kNaifTdbM0 = 6.239996;         // mean anomaly at J2000, rad
constexpr double kNaifTdbM1 = 1.99096871e-7;    // mean anomaly rate, rad/s
constexpr double kNaifDeltaTA = 32.184;         // TT - TAI, s

// TDB Julian date of a TT Julian date by fixed-point iteration of the
// one-term periodic TDB - TT model (fixed constants; no kernel needed).
// Throws std::invalid_argument for a non-finite jd_tt and std::runtime_error
// if the iteration does not settle.
double tt_to_tdb_jd(double jd_tt);

// Accepts TT epochs and evaluates an evaluator whose epochs are TDB Julian
// dates at the converted epoch; the state is passed on unchanged.
class TtToTdbEvaluator final : public IEvaluator {
public:
    explicit TtToTdbEvaluator(EvaluatorPtr raw_tdb_evaluator);
    ~TtToTdbEvaluator() override;

protected:
    StateVector compute(double t) override;

private:
    EvaluatorPtr raw_;
};

}  // namespace zerin::native
