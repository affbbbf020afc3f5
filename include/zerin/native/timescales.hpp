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
