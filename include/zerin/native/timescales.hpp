// Time scales and Earth orientation: calendar, leap seconds, UTC to TDB,
// TT to TDB, Earth rotation angle, sidereal time, IAU 2006 obliquity and
// precession, IAU 2000A nutation, frame bias and aberration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zerin/native/evaluators.hpp"
#include "zerin/native/geometry.hpp"

namespace zerin::native {

// ---- Calendar, leap seconds and time scales ----

// A calendar date in the proleptic Gregorian calendar with astronomical year
// numbering (year 0 = 1 BC). The day is whole; the time of day is in hour.
struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    double hour = 0.0;
};

// Julian date of a Gregorian calendar date, also before 1582 (no switch to the
// Julian calendar). Days outside the month roll over linearly (day 0 is the
// last day of the previous month). Throws std::invalid_argument unless
// 1 <= month <= 12.
double julian_day(int year, int month, int day, double hour = 0.0);

// Inverse of julian_day. Throws std::invalid_argument for a non-finite jd or
// one whose year would not fit an int.
CalendarDate calendar_from_jd(double jd);

// One row of DELTET/DELTA_AT: from 0h UTC of jd_utc on, TAI - UTC = delta_at.
struct DeltaAtEntry {
    double jd_utc = 0.0;
    double delta_at = 0.0;
};

// The DELTET variables of a NAIF leap-seconds kernel (NAIF "Time" required
// reading), with the values NAIF publishes as defaults.
struct NaifLskModel {
    double delta_t_a = 32.184;     // TT - TAI, s
    double k = 0.001657;           // amplitude of TDB - TT, s
    double eb = 0.01671;           // eccentricity of the Earth-Moon barycentre orbit
    double m0 = 6.239996;          // mean anomaly at J2000, rad
    double m1 = 1.99096871e-7;     // mean anomaly rate, rad/s
    std::vector<DeltaAtEntry> entries;  // file order (strictly ascending dates)
    bool loaded = false;
    std::string path;
};

// Parses an LSK text file into a fresh model without installing it. Throws
// std::runtime_error for unreadable files and malformed DELTET/DELTA_AT
// content, std::invalid_argument / std::out_of_range for numbers that do
// not parse or do not fit; every message ends with the offending text.
NaifLskModel parse_naif_lsk(const std::string& path);

// Parses the file and, only if that succeeded, replaces the process-wide
// leap-second model under its mutex.
void load_naif_lsk(const std::string& path);

// TDB seconds past J2000 TDB of a UTC Julian date, under the model's mutex.
// Throws std::runtime_error before any load or before the first row's date.
double jd_utc_to_et_seconds_past_j2000(double jd_utc);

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


// ---- Earth rotation, nutation and frames ----


}  // namespace zerin::native
