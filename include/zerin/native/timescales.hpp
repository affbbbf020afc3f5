// Time scales and Earth orientation: calendar, leap seconds, UTC to TDB,
// TT to TDB, Earth rotation angle, sidereal time, IAU 2006 obliquity and
// precession, IAU 2000A nutation, frame bias and aberration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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
//
// Units: Julian dates as doubles, T = (JD - 2451545.0) / 36525 Julian
// centuries; angles handed to Python in degrees; nutation angles inside the
// library in radians. References: IERS Conventions (2010) chapter 5; SOFA
// documentation of the IAU 2006/2000A models; Vondrak, Capitaine and Wallace
// (2011) for the long-term precession.

// Earth rotation angle (IERS 2010 eq. 5.15) in degrees in [0, 360).
double earth_rotation_angle(double jd_ut);

// Greenwich mean sidereal time (IAU 2006), degrees in [0, 360); the same
// epoch serves as UT1 and TT.
double greenwich_mean_sidereal_time(double jd_ut);

// Greenwich apparent sidereal time in degrees in [0, 360): the mean sidereal
// time plus the equation of the equinoxes, nutation_longitude_deg * cos(eps)
// plus the leading complementary terms.
double apparent_sidereal_time(double jd_ut, double nutation_longitude_deg, double obliquity_deg);

// IAU 2006 (P03) mean obliquity of the ecliptic in degrees.
double mean_obliquity_p03(double jd_tt);

// One row of a nutation series: coefficient * sin(arg) + coefficient * cos(arg)
// in microarcseconds, arg = sum of multipliers[j] * argument[j] over
// j < argument_count, the arguments in the column order of IERS 2010 tables
// 5.3a/b (l, l', F, D, Om, L_Me, L_Ve, L_E, L_Ma, L_J, L_Sa, L_U, L_Ne, p_A).
struct NutationTerm {
    double sin_coefficient = 0.0;
    double cos_coefficient = 0.0;
    std::array<std::int32_t, 14> multipliers{};
    std::uint64_t argument_count = 0;
};

// The two series of IAU 2000A nutation. The first *_j0_count rows of each are
// constant; the remaining rows are multiplied by T.
struct NutationTables {
    std::vector<NutationTerm> longitude_terms;
    std::vector<NutationTerm> obliquity_terms;
    std::uint64_t longitude_j0_count = 0;
    std::uint64_t obliquity_j0_count = 0;
};

// Nutation in longitude and obliquity, radians.
struct NutationAngles {
    double dpsi = 0.0;
    double deps = 0.0;
};

// Validates the tables (longitude first: empty table, j=0 count, argument
// counts; std::invalid_argument on failure) and publishes them for every
// thread; advances the generation. A failure leaves the tables in force.
void set_nutation_2000a_tables(NutationTables tables);

// True once tables have been registered.
bool nutation_2000r06_series_ready() noexcept;

// Number of successful registrations so far.
std::uint64_t nutation_tables_generation() noexcept;

// IAU 2000A nutation at a TT Julian date from the registered tables, through
// this thread's 8-slot cache (keyed by exact epoch and table generation).
// Throws std::runtime_error when no tables are registered. Lock-free.
NutationAngles nutation_2000a(double jd_tt);

// Caller-owned map from exact TT epoch to nutation. Entries are never
// invalidated, also not by a later registration. get() never holds the
// mutex while it computes.
class NutationEpochCache {
public:
    NutationEpochCache() = default;
    NutationEpochCache(const NutationEpochCache&) = delete;
    NutationEpochCache& operator=(const NutationEpochCache&) = delete;

    NutationAngles get(double jd_tt);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<double, NutationAngles> entries_;
};

// Frame bias B (IERS 2010 eq. 5.21, first order): takes ICRS vectors to the
// mean equator and equinox of J2000.0 (dynamical frame).
Mat3 frame_bias_matrix();

// PB: ICRS to the mean equator and equinox of date. IAU 2006
// Fukushima-Williams angles for |T| <= 50 centuries, otherwise the long-term
// precession of Vondrak et al. (2011) times B.
Mat3 precession_bias_matrix(double jd_tt);

// N = R1(-(eps_a + deps)) R3(-dpsi) R1(eps_a): mean to true equator and
// equinox of date. All angles in radians.
Mat3 nutation_matrix(double eps_a, double dpsi, double deps);

// Ecliptic longitude of date (true equinox, true obliquity) of an ICRS vector,
// degrees in (-180, 180]. Nutation in radians; no light time or aberration.
double true_ecliptic_longitude_of_date(const Vec3& p, double jd_tt, double dpsi, double deps);

// Relativistic annual aberration of position p (km) seen by an observer with
// barycentric velocity v (km per day); keeps the length of p. Positions
// shorter than 1e-10 km are returned unchanged.
Vec3 apply_aberration(const Vec3& p, const Vec3& v);

// B p: the ICRS vector p expressed in the mean J2000 dynamical frame.
Vec3 apply_frame_bias(const Vec3& p);


}  // namespace zerin::native
