// SPK type 13: payload checks, Hermite interpolation over a window of
// states, and the evaluator over caller-supplied type-13 data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

// Type-13 payload checks, in order, each std::invalid_argument with `name`
// followed by ": window must be in [1, epoch_count]", ": states must contain
// six rows per epoch", ": epochs must be finite and strictly increasing",
// ": states must be finite".
void validate_type13_payload(const std::string& name, const std::vector<double>& epochs_jd,
                             const std::vector<double>& states, std::uint64_t window_size);

// Which state an odd window is centred on. An even window always takes
// window_size / 2 states before t and as many at or after it.
enum class Type13Centre {
    // The first state at or after t (the caller-data evaluators).
    first_at_or_after,
    // The state nearest to t, the later one on a tie, as CSPICE's SPK reader
    // does (used for segments read from SPK files).
    nearest,
};

// Hermite interpolation over `window_size` consecutive states (each node
// doubled, position and velocity both matched) at the TDB Julian date t.
// states: 6 x state_count row by row (km, km/s). Result: km and km/day.
// The window is centred on the state `centre` chooses and kept inside the
// data. Throws std::invalid_argument when t is not finite or the window is
// not in [1, state_count].
StateVector interpolate_type13(const double* epochs_jd, const double* states,
                               std::size_t state_count, std::size_t window_size, double t,
                               Type13Centre centre = Type13Centre::first_at_or_after);

// The same interpolation over node epochs given in seconds past J2000 TDB,
// exactly as an SPK file stores them (t is still a TDB Julian date). Going
// through Julian dates would move each node by up to 2e-5 s, which the
// high-degree fits amplify to hundreds of metres near the ends of a segment.
StateVector interpolate_type13_seconds(const double* epoch_seconds, const double* states,
                                       std::size_t state_count, std::size_t window_size,
                                       double t,
                                       Type13Centre centre = Type13Centre::first_at_or_after);

// One interpolation over caller data: states given as state_rows rows of
// state_cols values must be 6 x epoch_count (std::invalid_argument "Type13
// states must have shape (6, epoch_count)"), then the type-13 checks with the
// name "spk_type13_record"; a negative window fails the window check.
StateVector spk_type13_record(const std::vector<double>& epochs_jd,
                              const std::vector<double>& states, std::size_t state_rows,
                              std::size_t state_cols, std::int64_t window_size, double jd);

// Type-13 data supplied by the caller; compute is interpolate_type13.
class Type13Evaluator final : public IEvaluator {
public:
    // Validates with the name "Type13Evaluator".
    Type13Evaluator(std::vector<double> epochs_jd, std::vector<double> states,
                    std::uint64_t window_size);

protected:
    StateVector compute(double t) override;

private:
    std::vector<double> epochs_jd_;
    std::vector<double> states_;
    std::uint64_t window_size_;
};

}  // namespace zerin::native
